/*
 * Renders the preset popup menu into an offscreen image using four fixed rows and checks the pixel
 * colours of each region: the black panel, the highlight fill, the antique-white text, and where
 * the tick and the chevron land. The pixel helpers count pixels that match either an exact colour
 * or a predicate inside a rectangle. Other tests check that zero-sized rows paint nothing, and
 * that the combo box uses the embedded typeface at height 20, reuses it across calls, and leaves
 * its body transparent.
 */
#include "EditorTestHelpers.h"

#include <functional>

namespace
{
constexpr int menuWidth = 400;
// With four rows, the rendered popup is 400 by 120 pixels.
constexpr int rowHeight = 30;

struct Row
{
    const char* text;
    bool isActive, isHighlighted, isTicked, hasSubMenu;
};

// The popup rows the preset box shows: a highlighted preset, the ticked current
// one, the inactive empty-folder message and a sub-folder.
constexpr Row rows[] =
{
    { "Lead",                    true,  true,  false, false },
    { "Default",                 true,  false, true,  false },
    { "No Presets In Directory", false, false, false, false },
    { "Bass",                    true,  false, false, true },
};

// Evaluates to 4, and it sets the popup height in renderPopup.
constexpr int numRows = (int) std::size (rows);

juce::Rectangle<int> rowArea (int index)
{
    // Rows stack with no gap: row 2 covers y 60 up to 90, across the full width.
    return { 0, index * rowHeight, menuWidth, rowHeight };
}

juce::Image renderPopup (PresetLookAndFeel& lookAndFeel)
{
    // The image starts cleared to transparent, so any pixel the background and the items leave
    // alone keeps alpha 0.
    juce::Image image (juce::Image::ARGB, menuWidth, numRows * rowHeight, true);
    juce::Graphics g (image);

    lookAndFeel.drawPopupMenuBackground (g, image.getWidth(), image.getHeight());

    for (int i = 0; i < numRows; ++i)
    {
        const auto& row = rows[i];
        const auto unusedColour = juce::Colours::red;   // rows keep their own colours
        lookAndFeel.drawPopupMenuItem (g, rowArea (i), false, row.isActive, row.isHighlighted, row.isTicked,
                                       row.hasSubMenu, row.text, {}, nullptr, &unusedColour);
    }

    return image;
}

// The rectangle is half-open: right and bottom are excluded, so each pixel is tested once.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, std::function<bool (juce::Colour)> matches)
{
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += matches (image.getPixelAt (x, y)) ? 1 : 0;

    return n;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // Equality includes alpha, so anti-aliased edge pixels never match; the tests therefore use
    // "more than 10" thresholds rather than exact counts.
    return countPixels (image, area, [colour] (juce::Colour c) { return c == colour; });
}

// The panel's far edges come out a hair short of opaque from the path filler.
bool isPanelBlack (juce::Colour c)
{
    // Any alpha above 240 of 255 counts as black, which accepts those slightly translucent edges.
    return c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0 && c.getAlpha() > 0xf0;
}

int countNonBlack (const juce::Image& image, juce::Rectangle<int> area)
{
    // Counts everything that is not panel black, including fully transparent pixels.
    return area.getWidth() * area.getHeight() - countPixels (image, area, isPanelBlack);
}
} // namespace

TEST (PresetLookAndFeel, DrawsBlackPanelsWithAntiqueWhiteRows)
{
    PresetLookAndFeel lookAndFeel;
    const auto image = renderPopup (lookAndFeel);

    // When the environment variable names a path, the popup is saved there as a PNG for
    // inspection. The old file is deleted first because a JUCE FileOutputStream appends to an
    // existing file.
    if (const auto path = juce::SystemStats::getEnvironmentVariable ("QUILLON_POPUP_SNAPSHOT", {}); path.isNotEmpty())
    {
        juce::File (path).deleteFile();
        juce::FileOutputStream out (path);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    const auto antiqueWhite = juce::Colours::antiquewhite;
    const auto highlight = lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId);
    const auto highlightedText = lookAndFeel.findColour (juce::PopupMenu::highlightedTextColourId);

    // Row layout: 1 pixel border, 5 pixels margin, 40 pixels of icon column.
    const auto iconColumn = [] (int row) { return rowArea (row).reduced (1).withTrimmedLeft (5).withWidth (40); };
    // Runs from x 46 to 364, between the icon column and the chevron strip.
    const auto textColumn = [] (int row) { return rowArea (row).reduced (1).withTrimmedLeft (45).withTrimmedRight (5 + 30); };
    // After the 1-pixel border and the 5-pixel margin, this is the last 30 pixels, x 364 to 394.
    const auto chevronStrip = [] (int row) { return rowArea (row).reduced (1).withTrimmedRight (5).removeFromRight (30); };

    // The panel is black everywhere no row paints, including each row's border.
    EXPECT_EQ (image.getPixelAt (0, rowArea (1).getY()), juce::Colours::black);
    // This is the right edge of the inactive row, where the alpha can fall just short of opaque,
    // so the predicate is used instead of equality.
    EXPECT_TRUE (isPanelBlack (image.getPixelAt (menuWidth - 1, rowArea (2).getCentreY())));

    // Highlighted row: filled with the highlight colour, text in the highlighted text colour.
    EXPECT_EQ (image.getPixelAt (menuWidth - 4, rowArea (0).getCentreY()), highlight);
    // This point sits inside the border but left of the icon column, so the highlight must fill
    // the whole row.
    EXPECT_EQ (image.getPixelAt (3, rowArea (0).getY() + 2), highlight);
    EXPECT_GT (countPixels (image, textColumn (0), highlightedText), 10);
    // The border of a 400 by 30 row is 2·400 + 2·28 = 856 pixels; a larger count would mean the
    // fill missed interior pixels.
    EXPECT_EQ (countPixels (image, rowArea (0), isPanelBlack), 2 * menuWidth + 2 * (rowHeight - 2))
        << "only the one-pixel border around the highlight stays black";

    // Active and inactive rows alike: antique-white text on black.
    for (const auto row : { 1, 2, 3 })
        EXPECT_GT (countPixels (image, textColumn (row), antiqueWhite), 10) << rows[row].text;

    // The tick sits in the icon column of the ticked row only.
    EXPECT_GT (countPixels (image, iconColumn (1), antiqueWhite), 10);
    // The inactive row and the sub-folder row are unticked, so their icon columns must hold no ink
    // at all.
    EXPECT_EQ (countNonBlack (image, iconColumn (2)), 0);
    EXPECT_EQ (countNonBlack (image, iconColumn (3)), 0);

    // The chevron sits at the right of the sub-menu row only.
    EXPECT_GT (countNonBlack (image, chevronStrip (3)), 10);
    // Rows without a sub-menu must leave the chevron strip fully black.
    EXPECT_EQ (countNonBlack (image, chevronStrip (1)), 0);
    EXPECT_EQ (countNonBlack (image, chevronStrip (2)), 0);
}

TEST (PresetLookAndFeel, EmptyRowsDrawNothing)
{
    PresetLookAndFeel lookAndFeel;
    juce::Image image (juce::Image::ARGB, 50, 50, true);
    juce::Graphics g (image);

    // Covers zero width, zero height and both at once, each combined with every kind of row.
    for (const auto area : { juce::Rectangle<int> (10, 10, 0, 30), juce::Rectangle<int> (10, 10, 30, 0),
                             juce::Rectangle<int> (10, 10, 0, 0) })
        for (const auto& row : rows)
            lookAndFeel.drawPopupMenuItem (g, area, false, row.isActive, row.isHighlighted, row.isTicked,
                                           row.hasSubMenu, row.text, {}, nullptr, nullptr);

    // The result must match a freshly cleared image, so not even the border may be painted.
    EXPECT_TRUE (sameImages (image, juce::Image (juce::Image::ARGB, 50, 50, true)));
}

TEST (PresetLookAndFeel, BoxesUseThePresetFontAndATransparentBody)
{
    PresetLookAndFeel lookAndFeel;
    juce::ComboBox box;
    box.setLookAndFeel (&lookAndFeel);

    const auto embedded = juce::Typeface::createSystemTypefaceFor (BinaryData::temp_binary_data_23,
                                                                   (size_t) BinaryData::temp_binary_data_23Size);
    // ASSERT rather than EXPECT ends the test here, before the null typeface is dereferenced.
    ASSERT_NE (embedded, nullptr);

    const auto first = lookAndFeel.getComboBoxFont (box);
    const auto second = lookAndFeel.getComboBoxFont (box);
    EXPECT_EQ (first.getHeight(), 20.0f);
    EXPECT_EQ (first.getTypefaceName(), embedded->getName());
    // Identical typeface pointers show the second call reused the first typeface rather than
    // building a new one.
    EXPECT_EQ (first.getTypefacePtr(), second.getTypefacePtr()) << "the typeface is made once";

    // Only the text and the arrow are drawn: the body and its outline stay clear.
    box.addItem ("Default", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    // The origin is moved to zero so the snapshot coordinates start at the box's own corner.
    box.setBounds (Layout::toRectangle (Layout::presetBox).withZeroOrigin());
    const auto image = snapshotOf (box);

    // Transparent corners and a transparent top-middle pixel show that no body fill or outline was
    // drawn.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, 1).getAlpha(), 0);

    int inked = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth() / 2; ++x)
            inked += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;

    EXPECT_GT (inked, 20) << "the preset name is drawn";

    // Detaches the box so it no longer points at the local look-and-feel.
    box.setLookAndFeel (nullptr);
}

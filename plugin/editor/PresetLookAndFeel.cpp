/*
 * Styles combo boxes and their popup menus in the embedded preset font. The constructor builds the
 * typeface and font once and makes the closed box transparent. Each menu row gets a tick column on
 * the left, an optional chevron on the right and one line of text between them. getComboBoxFont
 * hands out the same font, so a closed box matches its menu.
 */
#include "PresetLookAndFeel.h"

PresetLookAndFeel::PresetLookAndFeel()
    : presetTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::temp_binary_data_23,
                                                               (size_t) BinaryData::temp_binary_data_23Size))
{
    // If the embedded data gives no typeface, the pointer is null and the default font is used,
    // still at presetFontHeight (20).
    presetFont = (presetTypeface != nullptr ? juce::Font (presetTypeface) : juce::Font())
                     .withHeight (presetFontHeight);

    // Alpha 00 makes these transparent, so a box shows only its text over the picture behind it.
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff3e4042));
}

PresetLookAndFeel::~PresetLookAndFeel() = default;

void PresetLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colours::black);
    // cornerSize starts at 0, so corners are square unless a user of this class sets it.
    g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, width, height).toFloat(), cornerSize);
}

void PresetLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                           bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                           bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    // The chevron does not scale with the row, so an empty row must stop here.
    if (area.isEmpty())
        return;

    // Our menus have no separators; should one appear, the standard look is fine.
    if (isSeparator)
    {
        LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked,
                                           hasSubMenu, text, shortcutKeyText, icon, textColourToUse);
        return;
    }

    // One pixel in from each edge, so highlighted rows keep a gap between them.
    auto r = area.reduced (1);

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (r.toFloat(), cornerSize);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        // Inactive rows (the empty-folder message) stay as readable as the others.
        g.setColour (juce::Colours::antiquewhite);
    }

    // Side margins of 5 pixels, less on rows narrower than 100: a 60-wide row gets 60 / 20 = 3.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
    g.setFont (presetFont);

    // The column is taken on every row, ticked or not, so all rows' text lines up.
    const auto iconArea = r.removeFromLeft (juce::jmin (iconColumnWidth, r.getWidth())).toFloat();

    if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        // Scaled to fit the column less a fifth of its width on each side, keeping its
        // proportions.
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5.0f, 0.0f), true));
    }

    if (hasSubMenu)
    {
        // Sized from the standard popup font, like the framework's own chevron.
        const auto arrowHeight = 0.6f * getPopupMenuFont().getAscent();
        // The strip is as wide as the chevron is tall, and the chevron is only 60% of that wide,
        // leaving a gap before the text.
        const auto x = (float) r.removeFromRight ((int) arrowHeight).getX();
        const auto centreY = (float) r.getCentreY();

        juce::Path chevron;
        chevron.startNewSubPath (x, centreY - arrowHeight * 0.5f);
        chevron.lineTo (x + arrowHeight * 0.6f, centreY);
        chevron.lineTo (x, centreY + arrowHeight * 0.5f);

        g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Three more pixels keep the text off the chevron or the row's edge.
    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1, 0.0f);
}

juce::Font PresetLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return presetFont;
}

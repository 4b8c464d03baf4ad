#include "PluginEditor.h"

#include <cmath>

namespace
{
    // Two-state pictures keep their frames one above the other; an odd last row
    // belongs to neither frame.
    juce::Rectangle<int> twoStateFrame (const juce::Image& picture, bool lowerFrame)
    {
        const auto half = picture.getHeight() / 2;
        return { 0, lowerFrame ? half : 0, picture.getWidth(), half };
    }

    void drawImageRegion (juce::Graphics& g, const juce::Image& image,
                          juce::Rectangle<int> destination, juce::Rectangle<int> source)
    {
        if (image.isNull() || source.isEmpty() || destination.isEmpty())
            return;

        g.drawImage (image,
                     destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                     source.getX(), source.getY(), source.getWidth(), source.getHeight());
    }
}

//==============================================================================
FilmStripKnobLookAndFeel::FilmStripKnobLookAndFeel (const void* stripData, int stripSize,
                                                    int frameWidthToUse, int frameHeightToUse,
                                                    Mapping mappingToUse)
    : filmStrip (juce::ImageCache::getFromMemory (stripData, stripSize)),
      stripFrameWidth (frameWidthToUse),
      stripFrameHeight (frameHeightToUse),
      mapping (mappingToUse)
{
}

FilmStripKnobLookAndFeel::~FilmStripKnobLookAndFeel() = default;

int FilmStripKnobLookAndFeel::frameForValue (double value, double minimum, double maximum, Mapping mappingToUse) noexcept
{
    constexpr auto lastFrame = frameCount - 1;
    const auto span = maximum - minimum;

    if (! (span > 0.0))
        return 0;

    auto proportion = (value - minimum) / span;

    if (std::isnan (proportion))
        return 0;

    proportion = juce::jlimit (0.0, 1.0, proportion);

    // The exponent is defined only where twice the minimum lies inside the
    // range; other ranges fall back to the linear mapping.
    if (mappingToUse == Mapping::skewed && minimum > 0.0 && 2.0 * minimum < maximum)
    {
        constexpr double logOfOneFifth = -1.6094379124341003;
        const auto exponent = (float) (logOfOneFifth / std::log (minimum / span));
        proportion = std::pow (proportion, (double) exponent);
    }

    return juce::jlimit (0, lastFrame, (int) std::ceil (proportion * lastFrame));
}

void FilmStripKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                 float, float, float, juce::Slider& slider)
{
    if (filmStrip.isNull())
        return;

    const auto frame = frameForValue (slider.getValue(), slider.getMinimum(), slider.getMaximum(), mapping);

    g.drawImage (filmStrip,
                 x, y, width, height,
                 0, frame * stripFrameHeight, stripFrameWidth, stripFrameHeight);
}

CustomLookAndFeel::CustomLookAndFeel()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_0, BinaryData::temp_binary_data_0Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

CustomLookAndFeelb::CustomLookAndFeelb()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_1, BinaryData::temp_binary_data_1Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

CustomLookAndFeel2::CustomLookAndFeel2()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_2, BinaryData::temp_binary_data_2Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

CustomLookAndFeel2b::CustomLookAndFeel2b()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_3, BinaryData::temp_binary_data_3Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

CustomLookAndFeel2c::CustomLookAndFeel2c()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_4, BinaryData::temp_binary_data_4Size,
                                frameWidth, frameHeight, Mapping::skewed)
{
}

CustomLookAndFeel2d::CustomLookAndFeel2d()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size,
                                frameWidth, frameHeight, Mapping::skewed)
{
}

CustomLookAndFeel3::CustomLookAndFeel3()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_6, BinaryData::temp_binary_data_6Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

//==============================================================================
RozizEdododoSimpleButton::RozizEdododoSimpleButton (const juce::String& buttonName)
    : juce::Button (buttonName)
{
}

RozizEdododoSimpleButton::~RozizEdododoSimpleButton() = default;

void RozizEdododoSimpleButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    drawImageRegion (g, buttonImage,
                     { 0, 0, getWidth(), getHeight() / 2 },
                     twoStateFrame (buttonImage, shouldDrawButtonAsDown));
}

//==============================================================================
Retrotogglebutton::Retrotogglebutton (const juce::String& buttonName)
    : juce::ToggleButton (buttonName)
{
}

Retrotogglebutton::~Retrotogglebutton() = default;

void Retrotogglebutton::paintButton (juce::Graphics& g, bool, bool)
{
    drawImageRegion (g, buttonImage, getLocalBounds(), twoStateFrame (buttonImage, getToggleState()));
}

//==============================================================================
PresetLookAndFeel::PresetLookAndFeel()
    : presetTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::temp_binary_data_23,
                                                               (size_t) BinaryData::temp_binary_data_23Size))
{
    presetFont = (presetTypeface != nullptr ? juce::Font (presetTypeface) : juce::Font())
                     .withHeight (presetFontHeight);

    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff3e4042));
}

PresetLookAndFeel::~PresetLookAndFeel() = default;

void PresetLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colours::black);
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

    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
    g.setFont (presetFont);

    const auto iconArea = r.removeFromLeft (juce::jmin (iconColumnWidth, r.getWidth())).toFloat();

    if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5.0f, 0.0f), true));
    }

    if (hasSubMenu)
    {
        // Sized from the standard popup font, like the framework's own chevron.
        const auto arrowHeight = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowHeight).getX();
        const auto centreY = (float) r.getCentreY();

        juce::Path chevron;
        chevron.startNewSubPath (x, centreY - arrowHeight * 0.5f);
        chevron.lineTo (x + arrowHeight * 0.6f, centreY);
        chevron.lineTo (x, centreY + arrowHeight * 0.5f);

        g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1, 0.0f);
}

juce::Font PresetLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return presetFont;
}

#pragma once

#include <JuceHeader.h>

#include "FilmStripComponent.h"
#include "PluginProcessor.h"
#include "PresetBox.h"

//==============================================================================
// Knob look-and-feels: each draws one frame of its 129-frame strip, stretched
// to the slider's bounds. They differ only in strip, frame size and in how the
// slider's value maps to the frame.
class FilmStripKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    enum class Mapping
    {
        linear,
        skewed   // puts twice the minimum at a fifth of the travel, for frequency ranges
    };

    static constexpr int frameCount = 129;

    ~FilmStripKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;

    juce::Image filmStrip;

protected:
    FilmStripKnobLookAndFeel (const void* stripData, int stripSize,
                              int frameWidthToUse, int frameHeightToUse, Mapping mappingToUse);

private:
    // Frame 0 only at exactly the minimum: the index is rounded up.
    static int frameForValue (double value, double minimum, double maximum, Mapping mapping) noexcept;

    const int stripFrameWidth, stripFrameHeight;
    const Mapping mapping;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripKnobLookAndFeel)
};

// "Knob1"
class CustomLookAndFeel : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 182, frameHeight = 175;
    CustomLookAndFeel();
};

// "Knob2"
class CustomLookAndFeelb : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 180, frameHeight = 179;
    CustomLookAndFeelb();
};

// "Knob3"
class CustomLookAndFeel2 : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 79, frameHeight = 77;
    CustomLookAndFeel2();
};

// "Knob4"
class CustomLookAndFeel2b : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 80, frameHeight = 81;
    CustomLookAndFeel2b();
};

// "Knob6"
class CustomLookAndFeel2c : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 80, frameHeight = 79;
    CustomLookAndFeel2c();
};

// "Knob5"
class CustomLookAndFeel2d : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 80, frameHeight = 78;
    CustomLookAndFeel2d();
};

// "Knob7" and "Knob8"
class CustomLookAndFeel3 : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 53, frameHeight = 54;
    CustomLookAndFeel3();
};

//==============================================================================
// Momentary push button drawn from a two-state picture (released above, pressed
// below) into the upper half of its bounds; the lower half stays clear but
// still takes clicks.
class RozizEdododoSimpleButton : public juce::Button
{
public:
    explicit RozizEdododoSimpleButton (const juce::String& buttonName);
    ~RozizEdododoSimpleButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Image buttonImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RozizEdododoSimpleButton)
};

// On/off switch drawn from a two-state picture (off above, on below) over its
// whole bounds.
class Retrotogglebutton : public juce::ToggleButton
{
public:
    explicit Retrotogglebutton (const juce::String& buttonName);
    ~Retrotogglebutton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Image buttonImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Retrotogglebutton)
};

//==============================================================================
// The drop-down boxes and their popups: black panels, antique-white rows, all
// in the embedded preset font.
class PresetLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PresetLookAndFeel();
    ~PresetLookAndFeel() override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;

    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                            bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColourToUse) override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    static constexpr float presetFontHeight = 20.0f;
    static constexpr int iconColumnWidth = 40;

    float cornerSize = 0.0f;

private:
    // Made once from the embedded font data; every box and row shares it.
    juce::Typeface::Ptr presetTypeface;
    juce::Font presetFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLookAndFeel)
};

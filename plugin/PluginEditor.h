#pragma once

#include <JuceHeader.h>

#include "EditorLayout.h"
#include "FilmStripComponent.h"
#include "PluginProcessor.h"
#include "PresetBox.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

//==============================================================================
// The plug-in window: the background picture with every control placed at its
// base rectangle (EditorLayout.h) and drawn through one scale transform that
// follows the window width. The scale is remembered in the editor's own small
// settings file, under "sizeRatio".
class GuipluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      private juce::Timer
{
public:
    explicit GuipluginAudioProcessorEditor (GuipluginAudioProcessor&);
    ~GuipluginAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr double defaultSizeRatio = 0.75;

    // A stored ratio above this cannot have come from a window the user sized:
    // it would open wider than any screen, so the file is taken as damaged.
    static constexpr double largestStoredSizeRatio = 4.0;

    static constexpr int minimumWidth = Layout::baseWidth / 2,      minimumHeight = Layout::baseHeight / 2;
    static constexpr int maximumWidth = Layout::baseWidth * 3 / 2,  maximumHeight = Layout::baseHeight * 3 / 2;

    // The window size for a stored ratio: rounded, so that the size a window
    // had comes back from the ratio stored for it; inside usableArea (when it
    // is not empty), keeping the aspect ratio.
    static juce::Point<int> sizeToOpenAt (double sizeRatio, juce::Rectangle<int> usableArea);

    // The screen area a new window must fit in; empty when unknown. Replaceable
    // so that tests can give any screen.
    static std::function<juce::Rectangle<int>()> usableScreenArea;

    // Shrinks the editor, keeping its proportions, until it fits inside area (for
    // a window whose frame leaves less of the screen than usableScreenArea). As
    // when it opens fitted to a small screen, the size stored for the user stays.
    void fitInside (juce::Rectangle<int> area);

    // The needle goes back to rest when no block has come for this long.
    static constexpr int needleIdleMs = 100;

private:
    // The settings file that holds "sizeRatio"; null when none is available.
    juce::PropertiesFile* getSizeSettings();

    // The controls in the order resized() places them, each with its base rectangle.
    std::vector<std::pair<juce::Component*, Layout::Rect>> getPlacements();

    // A click on a Type switch: that type on, the others off.
    void selectType (size_t index);

    void timerCallback() override;

    //==============================================================================
    // Declaration order matters: members go in reverse, the settings first.
    // The preset box outlives the look-and-feels and the knobs do not, so the
    // destructor detaches every look-and-feel before anything goes.
    juce::Image backgroundImage;
    GuipluginAudioProcessor& audioProcessor;
    PresetBox presetBox;

    CustomLookAndFeel customLookAndFeel;
    CustomLookAndFeelb customLookAndFeelb;
    CustomLookAndFeel2 customLookAndFeel2;
    CustomLookAndFeel2b customLookAndFeel2b;
    CustomLookAndFeel2c customLookAndFeel2c;
    CustomLookAndFeel2d customLookAndFeel2d;
    CustomLookAndFeel3 customLookAndFeel3;
    PresetLookAndFeel presetLookAndFeel;

    RozizEdododoSimpleButton saveButton, deleteButton, previousPresetButton, nextPresetButton;
    Retrotogglebutton attackButton, powerButton, phaseButton, typeAButton, typeBButton, typeCButton, typeDButton;
    const std::array<Retrotogglebutton*, 4> typeButtons { &typeAButton, &typeBButton, &typeCButton, &typeDButton };
    juce::ComboBox oversamplingBox;

    // "Knob1" to "Knob8" at index 0 to 7.
    std::array<std::unique_ptr<juce::Slider>, 8> knobs;

    // Knobs in knob order; "AttacK", "poweR", "phasE"; TypeA to TypeD.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 8> knobAttachments;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 3> switchAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> oversamplingAttachment;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 4> typeAttachments;

    FilmStripComponent gainReductionMeter;
    juce::ApplicationProperties editorSettings;

    // Shows the controls' tooltips (the preset box's file path) inside the
    // plug-in's own window, as hosts expect of a plug-in.
    juce::TooltipWindow tooltipWindow { this };

    // False while the window opens at a size made to fit the screen, which is
    // not the user's choice and is not stored.
    bool storesSize = true;
    std::uint32_t lastNeedleUpdates = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuipluginAudioProcessorEditor)
};

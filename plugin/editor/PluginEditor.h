#pragma once

#include <JuceHeader.h>

#include "EditorLayout.h"
#include "FilmStripComponent.h"
#include "CustomLookAndFeel.h"
#include "CustomLookAndFeelb.h"
#include "CustomLookAndFeel2.h"
#include "CustomLookAndFeel2b.h"
#include "CustomLookAndFeel2c.h"
#include "CustomLookAndFeel2d.h"
#include "CustomLookAndFeel3.h"
#include "PresetLookAndFeel.h"
#include "Retrotogglebutton.h"
#include "RozizEdododoSimpleButton.h"
#include "PluginProcessor.h"
#include "presets/PresetBox.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

#pragma once

#include <JuceHeader.h>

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

#pragma once

#include <JuceHeader.h>

#include <atomic>

//==============================================================================
// Draws one frame of a vertical film strip, chosen by a value in 0..1 that
// another thread may write at any time. The owner assigns the strip and its
// frame count and starts the timer.
class FilmStripComponent : public juce::Component,
                           public juce::Timer
{
public:
    FilmStripComponent (std::atomic<float>& valueToShow, float opacityToUse);
    ~FilmStripComponent() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    std::atomic<float>& value;
    juce::Image filmStrip;
    int frameCount = 0;
    float opacity;

private:
    // The frame the current value selects; -1 when there is nothing to draw.
    int getFrameIndex() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripComponent)
};

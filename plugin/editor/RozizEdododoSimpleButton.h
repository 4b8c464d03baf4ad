#pragma once

#include <JuceHeader.h>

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

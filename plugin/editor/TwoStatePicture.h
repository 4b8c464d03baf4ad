#pragma once

#include <JuceHeader.h>

namespace TwoStatePicture
{
    // Two-state pictures keep their frames one above the other; an odd last row
    // belongs to neither frame.
    inline juce::Rectangle<int> frame (const juce::Image& picture, bool lowerFrame)
    {
        const auto half = picture.getHeight() / 2;
        return { 0, lowerFrame ? half : 0, picture.getWidth(), half };
    }

    inline void drawRegion (juce::Graphics& g, const juce::Image& image,
                            juce::Rectangle<int> destination, juce::Rectangle<int> source)
    {
        if (image.isNull() || source.isEmpty() || destination.isEmpty())
            return;

        g.drawImage (image,
                     destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                     source.getX(), source.getY(), source.getWidth(), source.getHeight());
    }
} // namespace TwoStatePicture

#pragma once

#include <JuceHeader.h>

// The demo signal of quillon-render --make-demo, on which the factory presets'
// targets are stated: kick- and snare-like bursts over a quiet bed, 6 seconds
// of stereo. Loud, sharp transients make compression easy to hear and measure.
namespace DemoSignal
{
    inline constexpr double seconds = 6.0;

    juce::AudioBuffer<float> make (double sampleRate);
}

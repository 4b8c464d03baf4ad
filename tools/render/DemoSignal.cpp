/*
 * Builds the test signal in stereo: kicks and snares alternate every quarter second over a quiet
 * 220 Hz tone. The length is seconds × rate samples; 48000 Hz gives 288000.
 */
#include "DemoSignal.h"

#include <cmath>

namespace DemoSignal
{
juce::AudioBuffer<float> make (double rate)
{
    const int numSamples = (int) (rate * seconds);
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (20261212);
    // One step lasts a quarter second, 12000 samples at 48000 Hz; steps 0 and 2 of every four are
    // kicks, 1 and 3 are snares.
    const double beat = rate * 0.25;

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / rate;
        const auto step = (int) (i / beat);
        const double sinceBeat = (i - step * beat) / rate;
        double kick = 0.0, snare = 0.0;

        if (step % 4 == 0 || step % 4 == 2)
            kick = 0.9 * std::exp (-sinceBeat * 18.0) * std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 + 80.0 * std::exp (-sinceBeat * 40.0)) * sinceBeat);

        if (step % 4 == 1 || step % 4 == 3)
            snare = 0.6 * std::exp (-sinceBeat * 25.0) * (random.nextDouble() * 2.0 - 1.0);

        const double bed = 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
        buffer.setSample (0, i, (float) (kick + snare + bed));
        // The right channel takes the snare at 0.8, so the channels differ only in snare level.
        buffer.setSample (1, i, (float) (kick + 0.8 * snare + bed));
    }

    return buffer;
}
}

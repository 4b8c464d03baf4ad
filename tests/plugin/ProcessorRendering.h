/*
 * Builds test signals and plays them through a processor in host-sized blocks. makeProcessor sets
 * a mono layout when asked, applies plain-value settings in order (a later entry for the same id
 * wins) and then prepares. render processes a copy of the input in place, block by block, and
 * renderWith combines the two with a fresh processor for each call.
 */
#pragma once

// Test signals and an in-process render through the processor, shared by the
// tests that play audio through it.

#include "TestHelpers.h"

#include <utility>
#include <vector>

using Settings = std::vector<std::pair<const char*, float>>;

inline juce::AudioBuffer<float> sine (double rate, double hz, float amplitude, double seconds, int channels)
{
    // The length is truncated: 48000 Hz for 0.5 s gives 24000 samples. Every channel gets the same
    // sine.
    juce::AudioBuffer<float> b (channels, (int) (rate * seconds));

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));

    return b;
}

inline juce::AudioBuffer<float> noise (double rate, double seconds, int channels, int seed = 7)
{
    // The fixed default seed gives the same noise on each run. The generator keeps running across
    // channels, so channels differ, and every sample lies in [-0.5, 0.5).
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, (int) (rate * seconds));

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    return b;
}

inline std::unique_ptr<GuipluginAudioProcessor> makeProcessor (double rate, int block, int channels, const Settings& settings)
{
    auto p = std::make_unique<GuipluginAudioProcessor>();

    // Only a count of 1 changes the layout; any other count keeps the processor's default layout.
    // A rejected layout is reported but the processor is still returned.
    if (channels == 1)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        EXPECT_TRUE (p->setBusesLayout (layout));
    }

    for (const auto& [id, value] : settings)
        setPlain (*p, id, value);

    p->setRateAndBufferSizeDetails (rate, block);
    p->prepareToPlay (rate, block);
    return p;
}

inline juce::AudioBuffer<float> render (GuipluginAudioProcessor& p, const juce::AudioBuffer<float>& in, int block)
{
    juce::AudioBuffer<float> out (in);
    juce::MidiBuffer midi;

    // The last block is shortened: 1200 samples at block 512 give 512, 512 and 176. Each view
    // aliases out, so processing writes into it, and the same empty MIDI buffer is reused.
    for (int start = 0; start < out.getNumSamples(); start += block)
    {
        const auto n = std::min (block, out.getNumSamples() - start);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }

    return out;
}

inline juce::AudioBuffer<float> renderWith (double rate, int channels, const Settings& settings, const juce::AudioBuffer<float>& in, int block = 512)
{
    auto p = makeProcessor (rate, block, channels, settings);
    return render (*p, in, block);
}

#pragma once

// Renders stored by an earlier build of the plug-in, and what every later
// build must match: optimising the chain may change how it computes, never
// what it outputs. With QUILLON_UPDATE_SOUND_FIXTURES=1 in the environment
// the tests write the references instead (only ever on purpose, from a build
// whose sound is the one to keep).

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace SoundFixtures
{
// Largest allowed peak difference from a reference: -100 dBFS.
inline constexpr float tolerance = 1.0e-5f;

inline juce::File folder()
{
    return juce::File (QUILLON_SOUND_FIXTURES);
}

inline bool updating()
{
    const auto* v = std::getenv ("QUILLON_UPDATE_SOUND_FIXTURES");
    return v != nullptr && juce::String (v) == "1";
}

inline juce::AudioBuffer<float> readWav (const juce::File& f, double* rate = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);

    if (rate != nullptr)
        *rate = reader->sampleRate;

    return b;
}

// 32-bit float WAV: the references keep every bit the chain produced.
inline bool writeWav (const juce::File& f, const juce::AudioBuffer<float>& b, double rate = 48000.0)
{
    f.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = f.createOutputStream();

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) b.getNumChannels(),
                                                                          32, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release(); // owned by the writer now
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

// Seeded programme-like test signal: noise bursts under note envelopes (fast
// rise, 60 ms decay, peaks from -30 to +3 dBFS) over a low sine, the channels
// partly correlated, so that the compressor moves in and out of reduction and
// the filters and curves all have something to work on.
inline juce::AudioBuffer<float> testSignal (int channels, double rate = 48000.0, double seconds = 0.5)
{
    juce::Random random (1414);
    const auto n = (int) (rate * seconds);
    juce::AudioBuffer<float> b (channels, n);
    const auto noteLength = (int) (0.07 * rate);
    const auto decay = std::exp (-1.0 / (0.06 * rate));
    double peak = 0.0, envelope = 0.0;

    for (int i = 0; i < n; ++i)
    {
        if (i % noteLength == 0)
            peak = std::pow (10.0, (random.nextDouble() * 33.0 - 30.0) / 20.0);

        peak *= decay;
        envelope += (peak - envelope) * 0.05;
        const auto common = random.nextDouble() * 2.0 - 1.0;
        const auto low = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * i / rate);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto own = random.nextDouble() * 2.0 - 1.0;
            b.setSample (ch, i, (float) (envelope * (0.7 * common + 0.3 * own) + low));
        }
    }

    return b;
}

// Peak of |a - b| over every channel and sample; infinite when the shapes differ.
inline float peakDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    float worst = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const auto d = std::abs (a.getSample (ch, i) - b.getSample (ch, i));

            // NaN never passes.
            if (! (d <= worst))
                worst = std::isnan (d) ? std::numeric_limits<float>::infinity() : d;
        }

    return worst;
}

// Compares with the stored reference of this name, or stores it when updating.
inline void expectMatchesReference (const juce::String& name, const juce::AudioBuffer<float>& out)
{
    const auto reference = folder().getChildFile (name + ".wav");

    if (updating())
    {
        ASSERT_TRUE (writeWav (reference, out)) << reference.getFullPathName();
        return;
    }

    ASSERT_TRUE (reference.existsAsFile()) << reference.getFullPathName();
    const auto expected = readWav (reference);
    const auto difference = peakDifference (out, expected);
    EXPECT_LE (difference, tolerance) << name << ": peak difference " << 20.0 * std::log10 ((double) difference) << " dBFS";
}
} // namespace SoundFixtures

// The chain's own building blocks against the framework blocks whose
// arithmetic they repeat.

#include "engine/HalfBandOversampler.h"
#include "ProcessorRendering.h"

#include <cmath>

namespace
{
double gainAt (SideChainLadder& ladder, double rate, double hz)
{
    ladder.reset();
    const auto length = (int) (rate * 0.5);
    double in = 0.0, out = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto x = (float) (0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        const auto y = ladder.processSample (x);

        if (i >= length / 2)
        {
            in += (double) x * x;
            out += (double) y * y;
        }
    }

    return 10.0 * std::log10 (out / in);
}
} // namespace

TEST (SideChainLadderTest, ComputesWhatTheFrameworksLadderComputes)
{
    // The framework's filter, set up as the chain sets its own: HPF24 at the
    // side chain's corner and resonance, default drive, prepared at the rate.
    // Ours takes a shorter path through the feedback, so the two round
    // differently; the output is a difference of the five stages weighted
    // 1.2 x (1, -4, 6, -4, 1), which turns an ulp of a stage into about 1e-7,
    // and that is all that may differ (measured: at most 4.2e-7). A filter
    // with another resonance (the feedback) fails by far.
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 384000.0 })
        for (const float level : { 0.01f, 1.0f, 12.0f })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, level " + std::to_string (level));

            const auto frameworkOutput = [&] (const juce::AudioBuffer<float>& in, float resonance)
            {
                juce::dsp::LadderFilter<float> framework;
                framework.setMode (juce::dsp::LadderFilter<float>::Mode::HPF24);
                framework.setCutoffFrequencyHz (Voicing::sideChainCutoffHz);
                framework.setResonance (resonance);
                framework.prepare ({ rate, 4096, 1 });
                juce::AudioBuffer<float> b (in);
                juce::dsp::AudioBlock<float> block (b);
                framework.process (juce::dsp::ProcessContextReplacing<float> (block));
                return b;
            };

            // At 12 loud enough to reach the saturation table's ends.
            auto signal = noise (rate, 0.1, 1);
            signal.applyGain (level);
            const auto expected = frameworkOutput (signal, Voicing::sideChainResonance);
            const auto otherResonance = frameworkOutput (signal, Voicing::sideChainResonance + 0.3f);

            SideChainLadder plain (Voicing::sideChainCutoffHz, Voicing::sideChainResonance);
            SideChainLadder fused (Voicing::sideChainCutoffHz, Voicing::sideChainResonance);
            plain.setSampleRate (rate);
            fused.setSampleRate (rate);
            float worstPlain = 0.0f, worstFused = 0.0f, control = 0.0f;

            for (int i = 0; i < signal.getNumSamples(); ++i)
            {
                const auto x = signal.getSample (0, i), want = expected.getSample (0, i);
                worstPlain = std::max (worstPlain, std::abs (plain.processSample<false> (x) - want));
                worstFused = std::max (worstFused, std::abs (fused.processSample<true> (x) - want));
                control = std::max (control, std::abs (otherResonance.getSample (0, i) - want));
            }

            EXPECT_LE (worstPlain, 1.0e-6f);
            EXPECT_LE (worstFused, 1.0e-6f);
            EXPECT_GT (control, 1.0e-5f);
        }
}

TEST (SideChainLadderTest, CornerStaysAtItsFrequencyAtEveryRate)
{
    // The same band at every "os" choice: within 0.1 dB at and around the
    // corner; a corner that followed the ratio would be 24 dB/octave away.
    SideChainLadder ladder (Voicing::sideChainCutoffHz, Voicing::sideChainResonance);

    for (const auto hz : { 20.0, 40.0, 80.0, 400.0 })
    {
        ladder.setSampleRate (48000.0);
        const auto reference = gainAt (ladder, 48000.0, hz);

        for (const auto ratio : { 2, 4, 8 })
        {
            ladder.setSampleRate (48000.0 * ratio);
            EXPECT_NEAR (gainAt (ladder, 48000.0 * ratio, hz), reference, 0.1) << hz << " Hz at " << ratio << "x";
        }
    }
}

TEST (CutoffGlideTest, ValueDependsOnlyOnTheSampleAndEndsExactly)
{
    CutoffGlide glide;
    glide.snap (20000.0f);
    glide.setTarget (200.0f, 1000, 960);

    EXPECT_EQ (glide.valueAt (1000), 20000.0f);
    // Half way on the logarithmic path: the geometric mean.
    EXPECT_NEAR (glide.valueAt (1480), 2000.0f, 0.01f);
    EXPECT_EQ (glide.valueAt (1960), 200.0f);
    EXPECT_FALSE (glide.isGlidingAt (1960));

    // A new setting mid-way starts from where the glide is.
    const auto there = glide.valueAt (1240);
    glide.setTarget (10000.0f, 1240, 960);
    EXPECT_EQ (glide.valueAt (1240), there);
    EXPECT_EQ (glide.valueAt (5000), 10000.0f);

    // The same setting again changes nothing.
    glide.setTarget (10000.0f, 1300, 960);
    EXPECT_EQ (glide.valueAt (1240), there);
}

//==============================================================================
namespace
{
// Programme-like input for the oversamplers: noise and a tone, with a
// stretch of silence long enough for the filter states to decay past the
// framework's snap-to-zero threshold.
juce::AudioBuffer<float> oversamplerInput (int channels, double rate)
{
    auto in = noise (rate, 0.15, channels, 3);
    const auto tone = sine (rate, 3000.0, 0.5f, 0.15, channels);

    for (int ch = 0; ch < channels; ++ch)
    {
        in.addFrom (ch, 0, tone, ch, 0, in.getNumSamples());
        in.clear (ch, in.getNumSamples() / 2, in.getNumSamples() / 4);
    }

    return in;
}

// Up, a non-linear change at the high rate (as the chain makes one), down:
// block after block of the given sizes, cycling, with a reset part way.
template <typename Oversampler>
juce::AudioBuffer<float> runOversampler (Oversampler& os, juce::AudioBuffer<float> signal, const std::vector<int>& blockSizes)
{
    os.reset();
    const auto resetAt = signal.getNumSamples() * 3 / 4;
    bool wasReset = false;

    for (int start = 0, b = 0; start < signal.getNumSamples(); ++b)
    {
        if (! wasReset && start >= resetAt)
        {
            os.reset();
            wasReset = true;
        }

        const auto n = std::min (blockSizes[(size_t) b % blockSizes.size()], signal.getNumSamples() - start);
        juce::dsp::AudioBlock<float> block (signal.getArrayOfWritePointers(), (size_t) signal.getNumChannels(), (size_t) start, (size_t) n);
        auto up = os.processSamplesUp (block);

        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                up.setSample ((int) ch, (int) i, std::tanh (3.0f * up.getSample ((int) ch, (int) i)) - 0.25f * up.getSample ((int) ch, (int) i));

        os.processSamplesDown (block);
        start += n;
    }

    return signal;
}
} // namespace

TEST (HalfBandOversamplerTest, ComputesExactlyWhatTheFrameworksOversamplerComputes)
{
    // The same samples bit for bit, up and down, at every factor, for mono,
    // stereo and three channels, at steady and changing block sizes, through
    // a reset and a stretch of silence (where the states are snapped to
    // zero once per call).
    const std::vector<std::vector<int>> blockSchedules { { 1 }, { 64 }, { 512 }, { 1024 }, { 7, 333, 1, 1024, 50 } };

    for (const auto rate : { 44100.0, 96000.0 })
        for (size_t factorIndex = 0; factorIndex <= 4; ++factorIndex)
            for (const int channels : { 1, 2, 3 })
                for (const auto& blocks : blockSchedules)
                {
                    SCOPED_TRACE (juce::String (rate) + " Hz, factor index " + juce::String (factorIndex) + ", " + juce::String (channels)
                                  + " channels, first block " + juce::String (blocks.front()));
                    juce::dsp::Oversampling<float> framework ((size_t) channels, factorIndex,
                                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
                    HalfBandOversampler ours ((size_t) channels, factorIndex);
                    framework.initProcessing (1024);
                    ours.initProcessing (1024);

                    ASSERT_EQ (ours.getOversamplingFactor(), framework.getOversamplingFactor());
                    ASSERT_EQ (ours.getLatencyInSamples(), framework.getLatencyInSamples());

                    const auto in = oversamplerInput (channels, rate);
                    const auto expected = runOversampler (framework, in, blocks);
                    const auto actual = runOversampler (ours, in, blocks);

                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < in.getNumSamples(); ++i)
                            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
                }
}

// The chain's own building blocks against the framework blocks whose
// arithmetic they repeat.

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

TEST (SideChainLadderTest, ComputesExactlyWhatTheFrameworksLadderComputes)
{
    // The framework's filter, set up as the chain sets its own: HPF24 at the
    // side chain's corner and resonance, default drive, prepared at the rate.
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        juce::dsp::LadderFilter<float> framework;
        framework.setMode (juce::dsp::LadderFilter<float>::Mode::HPF24);
        framework.setCutoffFrequencyHz (Voicing::sideChainCutoffHz);
        framework.setResonance (Voicing::sideChainResonance);
        framework.prepare ({ rate, 4096, 1 });

        SideChainLadder ours (Voicing::sideChainCutoffHz, Voicing::sideChainResonance);
        ours.setSampleRate (rate);

        // Loud enough to reach the saturation table's ends.
        auto signal = noise (rate, 0.1, 1);
        signal.applyGain (12.0f);
        const auto expected = [&]
        {
            juce::AudioBuffer<float> b (signal);
            juce::dsp::AudioBlock<float> block (b);
            framework.process (juce::dsp::ProcessContextReplacing<float> (block));
            return b;
        }();

        for (int i = 0; i < signal.getNumSamples(); ++i)
            ASSERT_EQ (ours.processSample (signal.getSample (0, i)), expected.getSample (0, i)) << "sample " << i;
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

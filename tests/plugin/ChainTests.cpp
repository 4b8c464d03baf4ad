#include "AllocationCounter.h"
#include "LatencyReporter.h"
#include "ProcessorRendering.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <tuple>
#include <vector>

namespace
{
double rms (const juce::AudioBuffer<float>& b, int start, int end = -1)
{
    end = end < 0 ? b.getNumSamples() : end;
    double sum = 0.0;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);

    return std::sqrt (sum / ((end - start) * b.getNumChannels()));
}

double db (double ratio) { return 20.0 * std::log10 (ratio); }

// Largest absolute difference between out[i + delay] and in[i], from out[from] on.
float maxDelayedDifference (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int delay, int from = 0)
{
    float worst = 0.0f;

    for (int ch = 0; ch < in.getNumChannels(); ++ch)
    {
        for (int i = from; i < delay; ++i)
            worst = std::max (worst, std::abs (out.getSample (ch, i)));

        for (int i = std::max (0, from - delay); i + delay < in.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (out.getSample (ch, i + delay) - in.getSample (ch, i)));
    }

    return worst;
}

const char* osNames[] = { "off", "2x", "4x", "8x" };
// At 48 kHz.
const int expectedLatency[] = { 0, 4, 5, 5 };
} // namespace

//==============================================================================
class ChainTest : public ProcessorTest {};

TEST_F (ChainTest, ReportedLatencyIsTheDelayHeardAgainstOversamplingOff)
{
    // The oversampled paths are not linear-phase, so their delay depends on
    // the frequency; the host is told the one that aligns them with "os" off
    // from 1 to 6 kHz, rounded. Measured here by other means than the
    // processor's own: the shift of the energy centroid of a short 3.5 kHz
    // burst (most of its energy lies between 1.3 and 5.7 kHz).
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto centre = 0.1 * rate, width = 0.0001 * rate;
        juce::AudioBuffer<float> burst (2, (int) (0.2 * rate));

        for (int i = 0; i < burst.getNumSamples(); ++i)
        {
            const auto t = (i - centre) / width;
            const auto x = 0.1 * std::exp (-0.5 * t * t) * std::sin (2.0 * juce::MathConstants<double>::pi * 3500.0 * i / rate);
            burst.setSample (0, i, (float) x);
            burst.setSample (1, i, (float) x);
        }

        const auto centroid = [&] (const juce::AudioBuffer<float>& b)
        {
            double moment = 0.0, energy = 0.0;

            for (int i = (int) (centre - 0.005 * rate); i < (int) (centre + 0.005 * rate); ++i)
            {
                const auto e = (double) b.getSample (0, i) * b.getSample (0, i);
                moment += i * e;
                energy += e;
            }

            return moment / energy;
        };

        const auto plain = centroid (renderWith (rate, 2, {}, burst));

        for (int os = 0; os < 4; ++os)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + osNames[os]);
            auto p = makeProcessor (rate, 512, 2, { { "os", (float) os } });
            const auto lag = centroid (render (*p, burst, 512)) - plain;
            EXPECT_NEAR (p->getLatencySamples(), lag, 0.5);
            EXPECT_NEAR (p->chain.getExactLatencySamples(), lag, 0.1);

            if (rate == 48000.0)
            {
                EXPECT_EQ (p->getLatencySamples(), expectedLatency[os]);
            }
        }
    }
}

TEST_F (ChainTest, MainPowerOffPassesTheInputDelayedByTheReportedLatency)
{
    // Exactly so from the first sample, switched off or bypassed by the host
    // from the first block: nothing fades in, nothing was heard to fade from.
    for (const auto rate : { 44100.0, 48000.0 })
        for (int os = 0; os < 4; ++os)
        {
            SCOPED_TRACE (juce::String (rate) + " " + osNames[os]);
            const auto in = noise (rate, 0.2, 2);
            auto p = makeProcessor (rate, 256, 2, { { "os", (float) os }, { "poweR power", 0.0f }, { "knob2", 20.0f },
                                                    { "knob1", 6.0f }, { "TypeD power", 1.0f } });
            const auto out = render (*p, in, 256);
            EXPECT_EQ (maxDelayedDifference (in, out, p->getLatencySamples()), 0.0f);

            auto q = makeProcessor (rate, 256, 2, { { "os", (float) os } });
            juce::AudioBuffer<float> bypassed (in);
            juce::MidiBuffer midi;

            for (int start = 0; start < in.getNumSamples(); start += 256)
            {
                juce::AudioBuffer<float> view (bypassed.getArrayOfWritePointers(), 2, start, std::min (256, in.getNumSamples() - start));
                q->processBlockBypassed (view, midi);
            }

            EXPECT_EQ (maxDelayedDifference (in, bypassed, q->getLatencySamples()), 0.0f);
        }
}

TEST_F (ChainTest, DefaultsGiveTheInputOneDecibelQuieter)
{
    for (const auto rate : { 44100.0, 48000.0 })
        for (int os = 0; os < 4; ++os)
        {
            SCOPED_TRACE (juce::String (rate) + " " + osNames[os]);
            const auto in = sine (rate, 1000.0, 0.25f, 0.5, 2);
            const auto out = renderWith (rate, 2, { { "os", (float) os } }, in);
            const auto skip = (int) (rate * 0.1); // past the gain stages' start-up ramps

            // The first-order 20 Hz high-pass and 20 kHz low-pass at the
            // oversampled rate take a little of 1 kHz too.
            const auto fsR = rate * (1 << os);
            const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * 1000.0 / fsR);
            const auto response = [z] (double b0, double b1, double a0, double a1) { return std::abs ((b0 + b1 * z) / (a0 + a1 * z)); };
            const auto nLow = std::tan (juce::MathConstants<double>::pi * 20000.0 / fsR);
            const auto nHigh = std::tan (juce::MathConstants<double>::pi * 20.0 / fsR);
            const auto filters = response (nLow, nLow, nLow + 1, nLow - 1) * response (1, -1, nHigh + 1, nHigh - 1);

            EXPECT_NEAR (db (rms (out, skip) / rms (in, skip)), -1.0 + 2.0 * db (filters), 0.005);
        }
}

TEST_F (ChainTest, DryOnlyIgnoresEverythingOnTheWetSide)
{
    const auto in = noise (48000.0, 0.3, 2);

    for (int os = 0; os < 4; ++os)
    {
        SCOPED_TRACE (osNames[os]);
        const Settings plain { { "os", (float) os }, { "knob7", 0.0f } };
        const Settings busy { { "os", (float) os }, { "knob7", 0.0f }, { "knob1", 8.0f }, { "knob2", 22.0f },
                              { "knob3", 180.0f }, { "knob4", 11000.0f }, { "phasE power", 1.0f },
                              { "TypeB power", 1.0f }, { "TypeD power", 1.0f }, { "AttacK power", 0.0f } };
        const auto a = renderWith (48000.0, 2, plain, in);
        const auto b = renderWith (48000.0, 2, busy, in);
        const auto skip = 4800;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = skip; i < in.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;

        // Output Gain -10 dB is unity: the dry signal comes back at its own level
        // (less the top of the band that the oversampling filters remove).
        EXPECT_NEAR (db (rms (a, skip) / rms (in, skip)), 0.0, 0.1);
    }
}

TEST_F (ChainTest, PhaseInvertsOnlyTheProcessedHalf)
{
    const auto in = sine (48000.0, 1000.0, 0.25f, 0.3, 2);
    const auto skip = 4800;
    const auto normal = renderWith (48000.0, 2, { { "knob7", 50.0f } }, in);
    const auto inverted = renderWith (48000.0, 2, { { "knob7", 50.0f }, { "phasE power", 1.0f } }, in);

    // Half the input (dry) plus half of it 1 dB down, added or subtracted.
    const auto wet = std::pow (10.0, -1.0 / 20.0);
    EXPECT_NEAR (rms (normal, skip) / rms (in, skip), 0.5 * (1.0 + wet), 0.01);
    EXPECT_NEAR (rms (inverted, skip) / rms (in, skip), 0.5 * (1.0 - wet), 0.01);
}

TEST_F (ChainTest, OutputGainRangeEnds)
{
    const auto in = sine (48000.0, 1000.0, 0.25f, 0.3, 2);
    const auto skip = 4800;
    const auto unity = rms (renderWith (48000.0, 2, {}, in), skip);

    struct Case { float knob8; double expectedDb; };

    for (const auto c : { Case { -81.0f, -71.0 }, Case { 0.0f, 10.0 } })
    {
        SCOPED_TRACE (c.knob8);
        const auto out = renderWith (48000.0, 2, { { "knob8", c.knob8 } }, in);
        EXPECT_NEAR (db (rms (out, skip) / unity), c.expectedDb, 0.02);
    }
}

TEST_F (ChainTest, CharacterCurveValues)
{
    struct Case { bool b, c, d; float atOne; };
    const Case cases[] = { { false, false, false, 1.0f }, { true, false, false, 0.7048f },
                           { false, true, false, 0.4372f }, { false, false, true, 0.4683f } };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (GuipluginAudioProcessor::applyCharacterCurves (1.0f, c.b, c.c, c.d), c.atOne, 1e-4);
        EXPECT_NEAR (GuipluginAudioProcessor::applyCharacterCurves (-1.0f, c.b, c.c, c.d), -c.atOne, 1e-4);
    }

    // Several switches cascade in order II, III, IV.
    const auto cascaded = GuipluginAudioProcessor::applyCharacterCurves (1.0f, true, true, false);
    EXPECT_NEAR (cascaded, 0.5f * 0.63661975f * std::atan (5.0f * 0.70483276f), 1e-6);
}

TEST_F (ChainTest, TypeSwitchesShapeMonoAsWellAsStereo)
{
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const auto in = sine (48000.0, 1000.0, 0.9f, 0.3, channels);
        const auto clean = renderWith (48000.0, channels, {}, in);
        const auto shaped = renderWith (48000.0, channels, { { "TypeC power", 1.0f } }, in);
        // atan(5x)/pi of a 0.9 sine is about 0.42 peak: clearly quieter.
        EXPECT_LT (rms (shaped, 4800) / rms (clean, 4800), 0.6);
    }
}

TEST_F (ChainTest, MeterValueTable)
{
    struct Case { float reductionDb; float needle; int frame; };
    const Case cases[] = { { 0.0f, 0.742f, 95 }, { -1.0f, 0.629f, 81 }, { -3.0f, 0.453f, 58 },
                           { -6.0f, 0.284f, 36 }, { -10.0f, 0.158f, 20 }, { -20.0f, 0.039f, 5 },
                           { -96.0f, 0.0003f, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reductionDb);
        const auto v = GuipluginAudioProcessor::needlePositionFor (c.reductionDb);
        EXPECT_NEAR (v, c.needle, 0.0006);
        EXPECT_EQ (juce::roundToInt (v * 128.0f), c.frame);
    }

    // Outside the polynomial's useful range the value is held to 0..1.
    for (const float g : { 3.0f, 10.0f, 40.0f, -200.0f })
    {
        const auto v = GuipluginAudioProcessor::needlePositionFor (g);
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << g;
    }

    EXPECT_TRUE (std::isnan (GuipluginAudioProcessor::needlePositionFor (std::numeric_limits<float>::quiet_NaN())));
}

TEST_F (ChainTest, MeterRestsWithoutReductionAndWhenSwitchedOffOrBypassed)
{
    auto p = makeProcessor (48000.0, 512, 2, {});
    EXPECT_NEAR (p->gainReductionValue.load(), 0.742f, 0.001f) << "before any audio the needle rests at 0 dB";
    render (*p, sine (48000.0, 1000.0, 0.5f, 0.1, 2), 512);
    EXPECT_NEAR (p->gainReductionValue.load(), 0.742f, 0.001f);

    setPlain (*p, "knob2", 20.0f);
    render (*p, sine (48000.0, 1000.0, 0.5f, 0.3, 2), 512);
    const auto squeezed = p->gainReductionValue.load();
    EXPECT_LT (squeezed, 0.5f);

    setPlain (*p, "poweR power", 0.0f);
    render (*p, juce::AudioBuffer<float> (2, 4800), 512);
    EXPECT_NEAR (p->gainReductionValue.load(), 0.742f, 0.001f) << "switched off";

    setPlain (*p, "poweR power", 1.0f);
    render (*p, sine (48000.0, 1000.0, 0.5f, 0.3, 2), 512);
    ASSERT_LT (p->gainReductionValue.load(), 0.5f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    p->processBlockBypassed (buffer, midi);
    EXPECT_NEAR (p->gainReductionValue.load(), 0.742f, 0.001f) << "bypassed by the host";
}

namespace
{
// How a tone burst is compressed: "Smash" 10, "AttacK power" on (the
// detector listens to the side chain), read every 16 host samples.
//   mean reduction: the compressor's reduction per sample over the burst's
//                   last 200 ms;
//   release:        from the burst's end until the reduction falls below
//                   1/e of that mean (interpolated between readings);
//   overshoot:      the output's peak in the first 5 ms of the burst over
//                   its peak in the last 200 ms, in dB.
struct Dynamics
{
    double meanReductionDb = 0.0, releaseMs = 0.0, overshootDb = 0.0;
};

Dynamics measureDynamics (double rate, int os, double hz, float amplitude)
{
    constexpr int block = 16;
    const auto toneStart = 4 * 512, toneLength = (int) std::lround (0.4 * rate / block) * block;
    const auto steadyStart = toneStart + toneLength - (int) std::lround (0.2 * rate / block) * block;
    juce::AudioBuffer<float> out (2, toneStart + toneLength + (int) (0.3 * rate));
    out.clear();

    for (int i = 0; i < toneLength; ++i)
        for (int ch = 0; ch < 2; ++ch)
            out.setSample (ch, toneStart + i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));

    auto p = makeProcessor (rate, block, 2, { { "os", (float) os }, { "knob2", 10.0f } });
    juce::MidiBuffer midi;
    std::vector<float> reductionAtEnd;
    double steadySum = 0.0;

    for (int start = 0; start < out.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, block);
        p->processBlock (view, midi);
        reductionAtEnd.push_back (p->getBlockReadout().lastReductionDb);

        if (start >= steadyStart && start < toneStart + toneLength)
            steadySum += p->getBlockReadout().reductionSumDb;
    }

    Dynamics d;
    d.meanReductionDb = steadySum / (toneStart + toneLength - steadyStart);

    const auto threshold = d.meanReductionDb / std::exp (1.0);

    for (auto b = (size_t) ((toneStart + toneLength) / block); b < reductionAtEnd.size(); ++b)
    {
        if (reductionAtEnd[b] < threshold)
        {
            const auto before = reductionAtEnd[b - 1], after = reductionAtEnd[b];
            const auto crossing = (double) b - (threshold - after) / (before - after);
            d.releaseMs = ((crossing + 1.0) * block - (toneStart + toneLength)) * 1000.0 / rate;
            break;
        }
    }

    const auto latency = p->getLatencyInEffect();
    const auto peakOf = [&] (int from, int to)
    {
        float peak = 0.0f;

        for (int i = from + latency; i < to + latency; ++i)
            peak = std::max (peak, std::abs (out.getSample (0, i)));

        return peak;
    };

    d.overshootDb = db (peakOf (toneStart, toneStart + (int) (0.005 * rate)) / peakOf (steadyStart, toneStart + toneLength));
    return d;
}
} // namespace

TEST_F (ChainTest, OversamplingLeavesTheDynamicsAlone)
{
    // Oversampling trades CPU for aliasing; the compressor hears the same
    // band and reacts the same at every choice.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0 })
            for (const auto amplitude : { 0.4f, 0.8f })
            {
                const auto plain = measureDynamics (rate, 0, hz, amplitude);
                EXPECT_GT (plain.meanReductionDb, 1.0) << "the case must compress: " << rate << " Hz, " << hz << " Hz tone";

                for (int os = 1; os < 4; ++os)
                {
                    const auto d = measureDynamics (rate, os, hz, amplitude);
                    const auto where = juce::String (rate) + " Hz, os " + osNames[os] + ", " + juce::String (hz) + " Hz at "
                                     + juce::String (amplitude);
                    EXPECT_NEAR (d.meanReductionDb, plain.meanReductionDb, 0.5) << where;
                    EXPECT_NEAR (d.releaseMs / plain.releaseMs, 1.0, 0.05) << where << ": " << d.releaseMs << " ms against " << plain.releaseMs;
                    EXPECT_NEAR (d.overshootDb, plain.overshootDb, 1.0) << where;
                }
            }
}

TEST_F (ChainTest, BlockSizeDoesNotChangeTheSound)
{
    const auto in = noise (48000.0, 0.25, 2, 3);
    const Settings settings { { "os", 2.0f }, { "knob2", 15.0f }, { "TypeB power", 1.0f }, { "knob7", 70.0f } };

    auto reference = makeProcessor (48000.0, 64, 2, settings);
    const auto expected = render (*reference, in, 64);

    struct Case { int prepared, block; };

    for (const auto c : { Case { 1, 1 }, Case { 17, 17 }, Case { 512, 512 }, Case { 4096, 4096 }, Case { 256, 4096 }, Case { 64, 1000 } })
    {
        SCOPED_TRACE (juce::String (c.prepared) + "/" + juce::String (c.block));
        auto p = makeProcessor (48000.0, c.prepared, 2, settings);
        const auto out = render (*p, in, c.block);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (ch, i), expected.getSample (ch, i), 1e-6f) << "sample " << i;
    }
}

TEST_F (ChainTest, TheSideChainRestsAtSmashZero)
{
    // At "Smash" 0 (the default) the compressor has no side chain to hear,
    // so its ladder does no work and holds no state; a ladder that ran
    // answers silence with what it still rings with.
    const auto in = noise (48000.0, 0.1, 2, 5);

    for (const int os : { 0, 3 })
        for (const float smash : { 0.0f, 15.0f })
        {
            // The chain alone, as the processor drives it.
            SignalChain chain;
            ChainSettings settings;
            settings.oversamplingIndex = os;
            settings.smash = smash;
            chain.prepare (48000.0, 512, 2, settings);
            auto buffer = in;
            juce::dsp::AudioBlock<float> whole (buffer);

            for (size_t start = 0; start < whole.getNumSamples(); start += 512)
                chain.process (whole.getSubBlock (start, std::min<size_t> (512, whole.getNumSamples() - start)), settings);

            const auto ringing = chain.getSideChainFilter().processSample (0.0f);

            if (smash == 0.0f)
                EXPECT_EQ (ringing, 0.0f) << "os " << osNames[os];
            else
                EXPECT_NE (ringing, 0.0f) << "os " << osNames[os] << ", Smash " << smash;
        }
}

TEST_F (ChainTest, TheStagedPathsComputeTheGeneralLoopsSamples)
{
    // Steady chunks run four samples at a time where the processor has AVX2
    // and FMA; they must give the general loop's samples bit for bit, with
    // silence (the waveshaper's gain is NaN there), loud passages, short and
    // odd blocks, and settings that change (glides, fades) and settle again.
    auto in = noise (48000.0, 0.5, 2, 11);

    for (int i = 0; i < in.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto t = (double) i / 48000.0;
            const auto level = t < 0.1 ? 0.0f : t < 0.3 ? 1.5f : 0.05f;
            in.setSample (ch, i, level * in.getSample (ch, i));
        }

    struct Row
    {
        int os;
        float smash;
        bool attack, phase, typeB, typeC, typeD;
        float mix;
    };

    const Row rows[] = {
        { 0, 15.0f, true, false, true, false, false, 1.0f },
        { 0, 0.0f, true, false, false, false, false, 1.0f },
        { 0, 25.0f, false, true, true, true, true, 0.5f },
        { 0, 8.0f, true, true, false, true, false, 0.0f },
        { 1, 15.0f, true, false, true, false, false, 1.0f },
        { 1, 3.0f, false, false, false, false, true, 0.7f },
        { 3, 15.0f, true, false, true, true, false, 1.0f },
    };

    const auto renderWith = [&] (const Row& row, bool steady, int block, bool control)
    {
        SignalChain chain;
        chain.allowStagedPath (steady);
        ChainSettings settings;
        settings.oversamplingIndex = row.os;
        settings.smash = row.smash + (control ? 0.001f : 0.0f);
        settings.attackOn = row.attack;
        settings.phaseInverted = row.phase;
        settings.typeB = row.typeB;
        settings.typeC = row.typeC;
        settings.typeD = row.typeD;
        settings.mix = row.mix;
        settings.preLowCutHz = 60.0f;
        settings.postHighCutHz = 12000.0f;
        chain.prepare (48000.0, block, 2, settings);

        auto out = in;
        juce::dsp::AudioBlock<float> whole (out);
        float peak = 0.0f;
        double sum = 0.0;

        for (size_t start = 0; start < whole.getNumSamples(); start += (size_t) block)
        {
            // Halfway through, a change that glides and fades, then settles;
            // later, one that leaves the compressor as it is (the staged
            // path's moving case: curves, phase, gains and cut-offs).
            if (start >= whole.getNumSamples() / 2)
            {
                settings.smash = row.smash * 0.5f;
                settings.outputGainDb = -6.0f;
                settings.typeC = ! row.typeC;
                settings.preHighCutHz = 15000.0f;
            }

            // "AttacK power" switched (two compressors crossfaded), and
            // switched back while "Smash" glides.
            if (start >= whole.getNumSamples() * 5 / 8)
                settings.attackOn = ! row.attack;

            if (start >= whole.getNumSamples() * 7 / 8)
            {
                settings.attackOn = row.attack;
                settings.smash = row.smash;
            }

            if (start >= whole.getNumSamples() * 3 / 4)
            {
                settings.outputGainDb = -3.0f;
                settings.typeB = ! row.typeB;
                settings.phaseInverted = ! row.phase;
                settings.mix = 1.0f - 0.5f * row.mix;
                settings.preLowCutHz = 300.0f;
                settings.postHighCutHz = 3000.0f;
            }

            chain.process (whole.getSubBlock (start, std::min<size_t> ((size_t) block, whole.getNumSamples() - start)), settings);
            peak = std::max (peak, chain.getReadout().peakReductionDb);
            sum += chain.getReadout().reductionSumDb;
        }

        if (steady)
        {
            EXPECT_GT (chain.getPathCounts().moving, 0u);
            EXPECT_GT (chain.getPathCounts().steady, 0u);
        }

        return std::make_tuple (out, peak, sum);
    };

    const auto differing = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        int count = 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                count += std::memcmp (a.getReadPointer (ch) + i, b.getReadPointer (ch) + i, sizeof (float)) != 0;

        return count;
    };

    for (const auto& row : rows)
        for (const int block : { 512, 333, 7 })
        {
            const auto [general, generalPeak, generalSum] = renderWith (row, false, block, false);
            const auto [steady, steadyPeak, steadySum] = renderWith (row, true, block, false);
            const auto label = "os " + std::to_string (row.os) + ", Smash " + std::to_string (row.smash) + ", block " + std::to_string (block);
            EXPECT_EQ (differing (general, steady), 0) << label;
            EXPECT_EQ (generalPeak, steadyPeak) << label;
            EXPECT_EQ (generalSum, steadySum) << label;
        }

    // Control: the comparison sees a change of "Smash" by a thousandth of a dB.
    const auto [general, generalPeak, generalSum] = renderWith (rows[0], false, 512, false);
    const auto [changed, changedPeak, changedSum] = renderWith (rows[0], true, 512, true);
    EXPECT_GT (differing (general, changed), 1000);
}

TEST_F (ChainTest, LowAndHighSampleRatesStayStable)
{
    for (const auto rate : { 22050.0, 32000.0, 96000.0, 192000.0 })
        for (int os = 0; os < 4; ++os)
        {
            SCOPED_TRACE (juce::String (rate) + " " + osNames[os]);
            const auto in = noise (rate, 0.3, 2);
            const auto out = renderWith (rate, 2, { { "os", (float) os }, { "knob5", 20000.0f } }, in);
            const auto level = rms (out, out.getNumSamples() / 2);
            EXPECT_TRUE (std::isfinite (level));
            EXPECT_LT (level, 1.0);
        }
}

TEST_F (ChainTest, UnusableInputIsSilencedAndTheChainFadesBackIn)
{
    // A sample that is not a number, or far beyond any audio (+60 dBFS and
    // more), silences its block and clears every state; the next block fades
    // in from a clean chain instead of draining the fault for seconds.
    constexpr float huge = 1.0e30f;

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), huge, -2000.0f })
        for (int os = 0; os < 4; ++os)
        {
            SCOPED_TRACE (juce::String (bad) + " " + osNames[os]);
            const Settings settings { { "os", (float) os }, { "knob2", 10.0f } };
            auto p = makeProcessor (48000.0, 512, 2, settings);
            auto in = sine (48000.0, 1000.0, 0.1f, 0.5, 2);

            for (int i = 5000; i < 5010; ++i)
                in.setSample (0, i, bad);

            const auto out = render (*p, in, 512);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << i;

            // The block holding the bad samples is silent, the next one
            // starts from silence, and 10 ms on the sound is back at its level.
            EXPECT_EQ (rms (out, 4608, 5120), 0.0);
            EXPECT_LT (std::abs (out.getSample (0, 5120)), 0.001f);
            const auto clean = renderWith (48000.0, 2, settings, sine (48000.0, 1000.0, 0.1f, 0.5, 2));
            EXPECT_NEAR (db (rms (out, 5600, 6600) / rms (clean, 5600, 6600)), 0.0, 0.5);
        }
}

TEST_F (ChainTest, SwitchedOffOrBypassedTheInputPassesWhateverItHolds)
{
    juce::AudioBuffer<float> in (2, 2048);
    in.clear();
    in.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    in.setSample (1, 700, 1.0e30f);
    in.setSample (0, 1500, -std::numeric_limits<float>::infinity());

    for (const bool hostBypass : { false, true })
    {
        auto p = makeProcessor (48000.0, 512, 2, { { "poweR power", hostBypass ? 1.0f : 0.0f } });
        juce::AudioBuffer<float> out (in);
        juce::MidiBuffer midi;

        for (int start = 0; start < out.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, 512);

            if (hostBypass)
                p->processBlockBypassed (view, midi);
            else
                p->processBlock (view, midi);
        }

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (out.getReadPointer (ch), in.getReadPointer (ch), sizeof (float) * 2048), 0)
                << (hostBypass ? "bypassed" : "switched off") << ", channel " << ch;
    }
}

TEST_F (ChainTest, OversamplingChangeDuringPlaybackRetimesEverything)
{
    const auto in = sine (48000.0, 1000.0, 0.5f, 1.0, 2);
    const Settings strong { { "knob2", 18.0f }, { "AttacK power", 0.0f } };

    // Switched from "off" to "8x" while playing...
    auto switched = makeProcessor (48000.0, 512, 2, strong);
    juce::AudioBuffer<float> first (2, 4096);
    first.clear();
    render (*switched, first, 512);
    setPlain (*switched, "os", 3.0f);
    render (*switched, in, 512);

    // ...behaves like one prepared at "8x".
    Settings strong8x (strong);
    strong8x.push_back ({ "os", 3.0f });
    auto fresh = makeProcessor (48000.0, 512, 2, strong8x);
    render (*fresh, first, 512);
    render (*fresh, in, 512);

    // The audio thread only notes the new latency; the host hears of it from
    // the message thread.
    EXPECT_EQ (switched->getLatencyInEffect(), expectedLatency[3]);
    EXPECT_EQ (switched->getLatencySamples(), expectedLatency[0]);
    LatencyReporter::getInstance()->reportPendingChanges();
    EXPECT_EQ (switched->getLatencySamples(), expectedLatency[3]);
    EXPECT_NEAR (switched->getBlockReadout().lastReductionDb, fresh->getBlockReadout().lastReductionDb, 0.05);
    EXPECT_NEAR (switched->gainReductionValue.load(), fresh->gainReductionValue.load(), 0.005f);
}

TEST_F (ChainTest, AnOversamplingChangeDipsOnceEvenInALongBlock)
{
    // Out, switch, in: once, however much of the block follows (the host
    // sends more than the 512 it announced, so the block is done in parts).
    constexpr double rate = 48000.0;
    constexpr int block = 8192;
    const auto in = sine (rate, 1000.0, 0.5f, 4.0 * block / rate, 2);
    auto p = makeProcessor (rate, 512, 2, {});
    juce::AudioBuffer<float> out (in);
    juce::MidiBuffer midi;

    for (int b = 0; b < 4; ++b)
    {
        if (b == 2)
            setPlain (*p, "os", 2.0f);

        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, b * block, block);
        p->processBlock (view, midi);
    }

    const auto steady = rms (out, block, 2 * block);
    const auto window = (int) (0.005 * rate);
    const auto settled = 2 * block + (int) std::ceil (2.0 * SwitchFades::oversamplingSeconds * rate) + 64;

    for (int start = settled; start + window <= 4 * block; start += window)
        ASSERT_NEAR (db (rms (out, start, start + window) / steady), 0.0, 0.1) << (start - 2 * block) / rate << " s after the change";
}

TEST_F (ChainTest, AudioCallsNeverAllocate)
{
    if (! AllocationCounter::available)
        GTEST_SKIP() << "no allocation counter in this build";

    auto p = makeProcessor (48000.0, 512, 2, {});
    juce::MidiBuffer midi;
    juce::Random random (99);
    auto in = noise (48000.0, 0.05, 2);
    juce::AudioBuffer<float> buffer (2, 4096);

    AllocationCounter::count = 0;
    const int blockSizes[] = { 512, 1, 17, 4096, 333 };

    for (int round = 0; round < 40; ++round)
    {
        // Automate every parameter, "os" included, between blocks.
        for (const auto* id : ParameterIds::all)
            parameter (*p, id).setValueNotifyingHost (random.nextFloat());

        const auto n = blockSizes[round % 5];
        buffer.setSize (2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, in, ch, 0, std::min (n, in.getNumSamples()));

        if (round == 20)
            buffer.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());

        ScopedAllocationCount counting;

        if (round % 7 == 6)
            p->processBlockBypassed (buffer, midi);
        else
            p->processBlock (buffer, midi);
    }

    EXPECT_EQ (AllocationCounter::count.load(), 0);
}

TEST_F (ChainTest, PlaybackStartsAtFullLevel)
{
    // The first prepare and an offline bounce begin with the user's audio as
    // it is: no fade, and no gain stage gliding up from silence (dry only,
    // so nothing else shapes the start).
    const auto in = sine (48000.0, 1000.0, 0.25f, 0.1, 2);

    for (const bool offline : { false, true })
    {
        auto p = std::make_unique<GuipluginAudioProcessor>();
        setPlain (*p, "knob7", 0.0f);
        p->setNonRealtime (offline);
        p->setRateAndBufferSizeDetails (48000.0, 512);
        p->prepareToPlay (48000.0, 512);
        const auto out = render (*p, in, 512);

        for (int i = 0; i < 960; ++i)
            ASSERT_EQ (out.getSample (0, i), in.getSample (0, i)) << (offline ? "offline, " : "") << "sample " << i;
    }
}

TEST_F (ChainTest, APrepareFadesInOnlyRightAfterAudibleOutput)
{
    // A host that prepares again while playing (a VST3 host on a latency
    // change) gets a short fade instead of an edge; a prepare after silence,
    // or long after the last sound, does not.
    const auto in = sine (48000.0, 1000.0, 0.25f, 0.05, 2);
    const auto fade = (int) std::ceil (SwitchFades::startSeconds * 48000.0);

    // A clock that moves only when the test says, however loaded the machine.
    static double nowMs = 0.0;
    nowMs = 1.0e6;

    const auto startAfter = [&] (const juce::AudioBuffer<float>& before, double pauseSeconds)
    {
        auto p = makeProcessor (48000.0, 512, 2, { { "knob7", 0.0f } });
        p->setMillisecondClock ([] { return nowMs; });
        render (*p, before, 512);

        nowMs += pauseSeconds * 1000.0;
        p->prepareToPlay (48000.0, 512);
        return render (*p, in, 512);
    };

    for (const double pause : { 0.0, SwitchFades::restartWindowSeconds - 0.01 })
    {
        const auto restarted = startAfter (in, pause);
        EXPECT_LT (std::abs (restarted.getSample (0, 1)), 0.001f) << "pause " << pause;

        for (int i = 0; i < fade; ++i)
            ASSERT_LE (std::abs (restarted.getSample (0, i)), std::abs (in.getSample (0, i))) << i;

        for (int i = fade; i < 480 + fade; ++i)
            ASSERT_EQ (restarted.getSample (0, i), in.getSample (0, i)) << i;
    }

    juce::AudioBuffer<float> silence (2, 4800);
    silence.clear();

    struct Case
    {
        const juce::AudioBuffer<float>* before;
        double pauseSeconds;
        const char* what;
    };

    for (const auto& c : { Case { &silence, 0.0, "after silence" },
                           Case { &in, SwitchFades::restartWindowSeconds + 0.01, "after a pause" } })
    {
        const auto out = startAfter (*c.before, c.pauseSeconds);
        const auto* what = c.what;

        for (int i = 0; i < 480; ++i)
            ASSERT_EQ (out.getSample (0, i), in.getSample (0, i)) << what << ", sample " << i;
    }
}

// The transitions around the chain on their own: a stand-in chain that
// doubles its input and delays it by its "os" index, a sample rate of 1 kHz
// and fades a few samples long, so that every expected value can be written
// out. A raised-cosine fade of n samples gives the shares
// 0.5 - 0.5 cos (pi k / n), k = 1 .. n:
//   n = 2: 0.5, 1          n = 3: 0.25, 0.75, 1
//   n = 4: 0.1464, 0.5, 0.8536, 1

#include "engine/ChainTransitions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
struct FakeChain
{
    void process (juce::dsp::AudioBlock<float> block, const ChainSettings&) noexcept
    {
        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
            {
                auto& ring = rings[ch];
                ring[(size_t) position] = block.getSample ((int) ch, (int) i);
                block.setSample ((int) ch, (int) i, 2.0f * ring[(size_t) ((position - index + 8) % 8)]);
            }

            position = (position + 1) % 8;
        }

        readout = {};
        readout.peakReductionDb = 1.0f;
        readout.reductionSumDb = 0.5 * (double) block.getNumSamples();
        readout.lastReductionDb = 1.0f;
        readout.numSamples = (int) block.getNumSamples();
        processed += (int) block.getNumSamples();
    }

    void reset() noexcept
    {
        ++resets;

        for (auto& ring : rings)
            ring.fill (0.0f);
    }

    void switchOversampling (int i) noexcept { index = i; }
    int getOversamplingIndex() const noexcept { return index; }
    int getLatencySamples() const noexcept { return index; }
    int getMaxLatencySamples() const noexcept { return 3; }
    const ChainReadout& getReadout() const noexcept { return readout; }

    int index = 0, position = 0, resets = 0, processed = 0;
    std::array<std::array<float, 8>, 2> rings {};
    ChainReadout readout;
};

constexpr double rate = 1000.0;
const TransitionTimes shortTimes { 0.004, 0.002, 0.003 }; // power 4, "os" 2 and 2, restart 3 samples

struct Block
{
    std::vector<float> in;
    bool chainWanted = true;
    int os = 0;
};

// Runs the blocks through the transitions; the left channel's output.
std::vector<float> run (FakeChain& chain, ChainTransitions<FakeChain>& t, const std::vector<Block>& blocks)
{
    std::vector<float> out;

    for (const auto& b : blocks)
    {
        juce::AudioBuffer<float> buffer (2, (int) b.in.size());

        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < b.in.size(); ++i)
                buffer.setSample (ch, (int) i, b.in[i]);

        ChainSettings settings;
        settings.oversamplingIndex = b.os;
        t.process (buffer, 2, settings, b.chainWanted);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            EXPECT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << "both channels alike";
            out.push_back (buffer.getSample (0, i));
        }
    }

    (void) chain;
    return out;
}

void expectValues (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-4f) << "sample " << i;
}

const std::vector<float> ones (int n) { return std::vector<float> ((size_t) n, 1.0f); }
} // namespace

TEST (ChainTransitionsTest, PowerOffCrossfadesToTheDelayedInputAndBack)
{
    FakeChain chain;
    ChainTransitions<FakeChain> t (chain, shortTimes);
    t.prepare (rate, 8, 2, false);

    // On: 2; off from sample 4: 1 + (1 - share) (2 - 1); on again from 12.
    const auto out = run (chain, t, { { ones (4), true }, { ones (8), false }, { ones (8), true } });
    expectValues (out, { 2, 2, 2, 2,
                         1.8536f, 1.5f, 1.1464f, 1, 1, 1, 1, 1,
                         1.1464f, 1.5f, 1.8536f, 2, 2, 2, 2, 2 });

    // The chain ran unheard all the while.
    EXPECT_EQ (chain.processed, 20);
    EXPECT_EQ (chain.resets, 0);
}

TEST (ChainTransitionsTest, AnOversamplingChangeFadesOutSwitchesAndFadesIn)
{
    FakeChain chain;
    ChainTransitions<FakeChain> t (chain, shortTimes);
    t.prepare (rate, 8, 2, false);

    // 2 x (1 - share) over 2 samples, switch to a latency of 1, 2 x share.
    const auto out = run (chain, t, { { ones (4), true, 0 }, { ones (8), true, 1 } });
    expectValues (out, { 2, 2, 2, 2, 1, 0, 1, 2, 2, 2, 2, 2 });
    EXPECT_EQ (chain.index, 1);
    EXPECT_EQ (t.getLatencyInEffect(), 1);
}

TEST (ChainTransitionsTest, TheFirstBlockTakesItsStateAtOnce)
{
    // Bypassed from the first block with a latency of 2: the input delayed,
    // exactly, from the first sample; and on from the first block: the chain.
    for (const bool wanted : { false, true })
    {
        FakeChain chain;
        chain.switchOversampling (2);
        ChainTransitions<FakeChain> t (chain, shortTimes);
        t.prepare (rate, 8, 2, false);
        const auto out = run (chain, t, { { { 1, 2, 3, 4, 5, 6 }, wanted, 2 } });

        if (wanted)
            expectValues (out, { 0, 0, 2, 4, 6, 8 });
        else
            expectValues (out, { 0, 0, 1, 2, 3, 4 });
    }
}

TEST (ChainTransitionsTest, ARestartFadesInOnlyWhenAsked)
{
    for (const bool fadeIn : { false, true })
    {
        FakeChain chain;
        ChainTransitions<FakeChain> t (chain, shortTimes);
        t.prepare (rate, 8, 2, fadeIn);
        const auto out = run (chain, t, { { ones (5), true } });

        if (fadeIn)
            expectValues (out, { 0.5f, 1.5f, 2, 2, 2 });
        else
            expectValues (out, { 2, 2, 2, 2, 2 });
    }
}

TEST (ChainTransitionsTest, UnusableInputSilencesItsBlockWhileHeardAndPassesWhileNot)
{
    const auto bad = std::vector<float> { 1, 1, 2000, 1 };

    {
        FakeChain chain;
        ChainTransitions<FakeChain> t (chain, shortTimes);
        t.prepare (rate, 8, 2, false);
        const auto out = run (chain, t, { { ones (4), true }, { bad, true }, { ones (4), true } });

        // Silent block, then a clean chain (its ring cleared) fading in.
        expectValues (out, { 2, 2, 2, 2, 0, 0, 0, 0, 0.5f, 1.5f, 2, 2 });
        EXPECT_EQ (chain.resets, 1);
    }

    {
        FakeChain chain;
        ChainTransitions<FakeChain> t (chain, shortTimes);
        t.prepare (rate, 8, 2, false);
        const auto out = run (chain, t, { { ones (4), false }, { bad, false }, { ones (4), false } });

        // As it is, and the unheard chain neither takes it in nor is heard.
        expectValues (out, { 1, 1, 1, 1, 1, 1, 2000, 1, 1, 1, 1, 1 });
        EXPECT_EQ (chain.resets, 1);
        EXPECT_EQ (chain.processed, 8);
    }
}

TEST (SwitchFadeTest, LookedUpSharesAreTheComputedOnes)
{
    // Fades look their shares up when their length was prepared: the same
    // values, held or not, and a length not prepared still computes them.
    FadeShapes shapes;
    shapes.add (4);
    shapes.add (960);
    EXPECT_NEAR (shapes.find (4)[1], 0.1464466f, 1.0e-7f);
    EXPECT_EQ (shapes.find (5), nullptr);

    for (const auto& [length, hold] : { std::pair { 4, 0 }, { 960, 0 }, { 960, 3 }, { 7, 2 } })
    {
        SwitchFade computed, looked;
        computed.start (length, hold);
        looked.start (length, hold, &shapes);

        for (int i = 0; i < length + hold + 2; ++i)
        {
            const auto a = computed.next(), b = looked.next();
            ASSERT_EQ (std::memcmp (&a, &b, sizeof (float)), 0) << "length " << length << ", hold " << hold << ", sample " << i;
        }
    }

    // Control: a share one step on differs.
    EXPECT_NE (shapes.find (960)[480], FadeShapes::shareAt (481, 960));
}

#include "AllocationCounter.h"
#include "ClickMeasure.h"
#include "ProcessorRendering.h"

#include <algorithm>
#include <vector>

namespace
{
namespace Id = ParameterIds;

constexpr int hostBlock = 512;
constexpr double firstSwitchSeconds = 0.3117, secondSwitchSeconds = 0.5523; // both inside a block of 512
constexpr double renderSeconds = 0.9;
constexpr float toneAmplitude = 0.5f; // -6 dBFS
const char* const osNames[] = { "off", "2x", "4x", "8x" };

// One switch turned over and back, with settings where its two states sound
// clearly different.
struct Switch
{
    const char* name;
    const char* id;         // nullptr: no parameter (the control row, host bypass)
    float between, outside; // its value between the two switch times, and before and after them
    Settings settings;
    bool hostBypass = false;
};

const Settings strong { { Id::smash, 15.0f }, { Id::outputGain, -4.0f } };
const Settings curveDrive { { Id::smash, 5.0f }, { Id::crust, 10.0f }, { Id::outputGain, -20.0f } };

const Switch switches[] = {
    { "none",   nullptr,          0.0f, 0.0f, strong },
    { "power",  Id::mainPower,    0.0f, 1.0f, strong },
    { "bypass", nullptr,          0.0f, 0.0f, strong, true },
    { "phase",  Id::phasePower,   1.0f, 0.0f, { { Id::dryWet, 100.0f } } },
    // Driven hard, so that each curve changes the level clearly.
    { "TypeB",  Id::typeB,        1.0f, 0.0f, curveDrive },
    { "TypeC",  Id::typeC,        1.0f, 0.0f, curveDrive },
    { "TypeD",  Id::typeD,        1.0f, 0.0f, curveDrive },
    { "Attack", Id::attackPower,  0.0f, 1.0f, { { Id::smash, 12.0f } } },
    { "os",     Id::oversampling, 0.0f, 0.0f, {} }, // between the row's choice and the one two away
};

// A host with sample-accurate automation: blocks of 512, split where a change falls.
juce::AudioBuffer<float> renderSwitching (const Switch& s, double rate, int os, double toneHz)
{
    auto between = s.between, outside = s.outside;

    if (s.id == Id::oversampling)
    {
        outside = (float) os;
        between = (float) ((os + 2) % 4);
    }

    auto settings = s.settings;
    settings.push_back ({ Id::oversampling, (float) os });

    if (s.id != nullptr)
        settings.push_back ({ s.id, outside });

    auto p = makeProcessor (rate, hostBlock, 2, settings);
    auto out = sine (rate, toneHz, toneAmplitude, renderSeconds, 2);
    const int changes[] = { (int) std::lround (firstSwitchSeconds * rate), (int) std::lround (secondSwitchSeconds * rate) };
    bool bypassed = false;
    juce::MidiBuffer midi;

    for (int blockStart = 0; blockStart < out.getNumSamples(); blockStart += hostBlock)
    {
        const auto blockEnd = std::min (blockStart + hostBlock, out.getNumSamples());

        for (int start = blockStart; start < blockEnd;)
        {
            auto end = blockEnd;

            for (int c = 0; c < 2; ++c)
            {
                if (changes[c] == start)
                {
                    if (s.id != nullptr)
                        setPlain (*p, s.id, c == 0 ? between : outside);

                    bypassed = s.hostBypass && c == 0;
                }
                else if (changes[c] > start && changes[c] < end)
                {
                    end = changes[c];
                }
            }

            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, end - start);

            if (bypassed)
                p->processBlockBypassed (view, midi);
            else
                p->processBlock (view, midi);

            start = end;
        }
    }

    return out;
}

// One parameter change at a sample.
struct Change
{
    int sample;
    const char* id;
    float value;
};

// Renders through the processor as a host with sample-accurate automation
// does: blocks of `block`, split where a change falls.
juce::AudioBuffer<float> renderChanging (double rate, int block, const Settings& settings, juce::AudioBuffer<float> out,
                                         std::vector<Change> changes)
{
    auto p = makeProcessor (rate, block, out.getNumChannels(), settings);
    std::stable_sort (changes.begin(), changes.end(), [] (const Change& a, const Change& b) { return a.sample < b.sample; });
    size_t next = 0;
    juce::MidiBuffer midi;

    for (int start = 0; start < out.getNumSamples();)
    {
        for (; next < changes.size() && changes[next].sample <= start; ++next)
            setPlain (*p, changes[next].id, changes[next].value);

        auto end = std::min (start + block, out.getNumSamples());

        if (next < changes.size())
            end = std::min (end, changes[next].sample);

        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, end - start);
        p->processBlock (view, midi);
        start = end;
    }

    return out;
}

// A hard switch: `before` up to the sample, `after` from it.
juce::AudioBuffer<float> splice (const juce::AudioBuffer<float>& before, const juce::AudioBuffer<float>& after, int at)
{
    juce::AudioBuffer<float> out (before);

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        out.copyFrom (ch, at, after, ch, at, out.getNumSamples() - at);

    return out;
}

// A parameter moved at once from one value to another, as automation can.
// The control tone is one where the two settings differ enough that a hard
// switch between them fails the click measure.
struct Jump
{
    const char* name;
    const char* id;
    float from, to;
    double controlToneHz;
};

const Jump jumps[] = {
    { "Smash 10 to 12",           Id::smash,       10.0f,    12.0f,    100.0 },
    { "Smash 0 to 25",            Id::smash,       0.0f,     25.0f,    100.0 },
    { "Post HighCut 20k to 10k",  Id::postHighCut, 20000.0f, 10000.0f, 1000.0 },
    { "Post HighCut 20k to 200",  Id::postHighCut, 20000.0f, 200.0f,   1000.0 },
    { "Post LoCut 20 to 20k",     Id::postLowCut,  20.0f,    20000.0f, 1000.0 },
    { "Pre HiCut 20k to 10k",     Id::preHighCut,  20000.0f, 10000.0f, 5000.0 },
    { "Crust -24 to +10",         Id::crust,       -24.0f,   10.0f,    1000.0 },
    { "Output Gain -81 to 0",     Id::outputGain,  -81.0f,   0.0f,     1000.0 },
    { "Dry/Wet 0 to 100",         Id::dryWet,      0.0f,     100.0f,   1000.0 },
    { "Dry/Wet 100 to 0",         Id::dryWet,      100.0f,   0.0f,     1000.0 },
};
} // namespace

//==============================================================================
class SwitchClickTest : public ProcessorTest {};

TEST_F (SwitchClickTest, ParameterJumpsMakeNoClick)
{
    // Every continuous parameter glides: a jump in the automation is heard
    // as a quick, smooth move. The control, the two settings spliced at the
    // jump, is what a parameter without a glide would give; the measure must
    // fail it, or the row proves nothing.
    constexpr double rate = 48000.0;
    const auto at = (int) std::lround (firstSwitchSeconds * rate);

    for (const auto& j : jumps)
        for (const int os : { 0, 3 })
            for (const double toneHz : { 100.0, 1000.0, 5000.0 })
            {
                const bool control = toneHz == j.controlToneHz;

                if (toneHz == 5000.0 && ! control)
                    continue;

                const auto where = juce::String (j.name) + ", os " + osNames[os] + ", " + juce::String (toneHz) + " Hz tone";
                const Settings settings { { Id::oversampling, (float) os }, { j.id, j.from } };
                const auto in = sine (rate, toneHz, toneAmplitude, renderSeconds, 2);
                const auto out = renderChanging (rate, hostBlock, settings, in, { { at, j.id, j.to } });
                const auto f = ClickMeasure::Meter (out, rate, toneHz).around (at, at);
                EXPECT_TRUE (f.passes()) << where << ": " << f.describe();

                if (! control)
                    continue;

                const Settings after { { Id::oversampling, (float) os }, { j.id, j.to } };
                const auto hard = splice (renderWith (rate, 2, settings, in), renderWith (rate, 2, after, in), at);
                const auto c = ClickMeasure::Meter (hard, rate, toneHz).around (at, at);
                EXPECT_FALSE (c.passes()) << "control, " << where << ": " << c.describe();
            }
}

TEST_F (SwitchClickTest, AutomationSoundsTheSameAtEveryBlockSize)
{
    // Every jump of the table in one render, on two tones at once: all state
    // advances sample by sample, so where the host's blocks end changes
    // nothing.
    constexpr double rate = 48000.0;
    auto in = sine (rate, 100.0, 0.3f, 2.4, 2);
    const auto high = sine (rate, 1000.0, 0.2f, 2.4, 2);

    for (int ch = 0; ch < 2; ++ch)
        in.addFrom (ch, 0, high, ch, 0, in.getNumSamples());

    for (const int os : { 0, 3 })
    {
        Settings settings { { Id::oversampling, (float) os } };
        std::vector<Change> changes;
        int at = 4801;

        for (const auto& j : jumps)
        {
            settings.push_back ({ j.id, j.from });
            changes.push_back ({ at, j.id, j.to });
            changes.push_back ({ at + 3333, j.id, j.from });
            at += 9601;
        }

        const auto reference = renderChanging (rate, 512, settings, in, changes);

        for (const int block : { 1, 7, 33, 4096 })
        {
            const auto out = renderChanging (rate, block, settings, in, changes);
            float worst = 0.0f;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < in.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));

            EXPECT_LE (worst, 1.0e-6f) << "os " << osNames[os] << ", blocks of " << block;
        }
    }
}

TEST_F (SwitchClickTest, SwitchingMakesNoClick)
{
    for (const auto& s : switches)
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (int os = 0; os < 4; ++os)
                for (const double toneHz : { 1000.0, 100.0 })
                {
                    const auto out = renderSwitching (s, rate, os, toneHz);
                    const ClickMeasure::Meter meter (out, rate, toneHz);

                    for (const double seconds : { firstSwitchSeconds, secondSwitchSeconds })
                    {
                        const auto at = (int) std::lround (seconds * rate);
                        const auto f = meter.around (at, at);
                        EXPECT_TRUE (f.passes()) << s.name << " switched at " << juce::String (seconds, 4) << " s, " << rate << " Hz, os "
                                                 << osNames[os] << ", " << toneHz << " Hz tone: " << f.describe();
                    }
                }
}

TEST_F (SwitchClickTest, FilterSweepsMakeNoClick)
{
    // A host's automation: the cut-off set once per block of 512, linear in
    // the parameter's 0..1 value, from its minimum to its maximum. The
    // control steps the cut-off at each block instead of gliding (each
    // block taken from a steady render at that block's setting) and must
    // fail the measure: each row's tone and pace are chosen so that it does.
    constexpr double rate = 48000.0;
    const auto sweepStart = 30 * hostBlock; // 0.32 s: the start-up has settled

    struct Sweep
    {
        const char* id;
        double toneHz;
        int blocks;
    };

    const Sweep sweeps[] = { { Id::preLowCut, 100.0, 24 }, { Id::preHighCut, 2000.0, 3 },
                             { Id::postLowCut, 1000.0, 94 }, { Id::postHighCut, 1000.0, 94 } };

    for (const auto& sweep : sweeps)
        for (const int os : { 0, 2 })
        {
            const auto in = sine (rate, sweep.toneHz, toneAmplitude, (sweepStart + (sweep.blocks + 20) * hostBlock) / rate, 2);
            const auto valueAt = [&] (int step) { return (float) step / (float) (sweep.blocks - 1); };

            auto p = makeProcessor (rate, hostBlock, 2, { { Id::oversampling, (float) os } });
            parameter (*p, sweep.id).setValueNotifyingHost (0.0f);
            juce::AudioBuffer<float> out (in);
            juce::MidiBuffer midi;

            for (int block = 0; block * hostBlock < out.getNumSamples(); ++block)
            {
                const auto start = block * hostBlock;
                const auto step = (start - sweepStart) / hostBlock;

                if (step >= 0 && step < sweep.blocks)
                    parameter (*p, sweep.id).setValueNotifyingHost (valueAt (step));

                juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, std::min (hostBlock, out.getNumSamples() - start));
                p->processBlock (view, midi);
            }

            const auto lastStep = sweepStart + (sweep.blocks - 1) * hostBlock;
            const auto f = ClickMeasure::Meter (out, rate, sweep.toneHz).around (sweepStart, lastStep);
            EXPECT_TRUE (f.passes()) << sweep.id << " swept, os " << osNames[os] << ": " << f.describe();

            // The control: block by block, the output of a chain that has run
            // at that block's setting for a while (0.1 s is many times the
            // slowest filter's time constant).
            juce::AudioBuffer<float> stepped (out);
            constexpr int lead = 10 * hostBlock;

            for (int step = 0; step < sweep.blocks + 20; ++step)
            {
                const auto start = sweepStart + step * hostBlock;

                if (start + hostBlock > in.getNumSamples())
                    break;

                juce::AudioBuffer<float> piece (2, lead + hostBlock);

                for (int ch = 0; ch < 2; ++ch)
                    piece.copyFrom (ch, 0, in, ch, start - lead, lead + hostBlock);

                auto q = makeProcessor (rate, hostBlock, 2, { { Id::oversampling, (float) os } });
                parameter (*q, sweep.id).setValueNotifyingHost (valueAt (std::min (step, sweep.blocks - 1)));
                const auto steady = render (*q, piece, hostBlock);

                for (int ch = 0; ch < 2; ++ch)
                    stepped.copyFrom (ch, start, steady, ch, lead, hostBlock);
            }

            const auto c = ClickMeasure::Meter (stepped, rate, sweep.toneHz).around (sweepStart, lastStep);
            EXPECT_FALSE (c.passes()) << "control, " << sweep.id << " stepped, os " << osNames[os] << ": " << c.describe();
        }
}

TEST_F (SwitchClickTest, SwitchingDuringAFadeNeverAllocates)
{
    if (! AllocationCounter::available)
        GTEST_SKIP() << "no allocation counter in this build";

    constexpr double rate = 48000.0;
    const auto in = noise (rate, 0.05, 2);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;

    for (const auto& s : switches)
    {
        auto p = makeProcessor (rate, hostBlock, 2, s.settings);
        auto between = s.between, outside = s.outside;

        if (s.id == Id::oversampling)
            between = 2.0f;

        bool bypassed = false;
        AllocationCounter::count = 0;

        // Turned over, and again 2 ms (96 samples) later while the first fade
        // is still running, a few times in a stream of blocks.
        const int blockSizes[] = { 512, 200, 96, 216, 512, 96, 96, 512, 512, 512 };

        for (int round = 0; round < 30; ++round)
        {
            const auto n = blockSizes[round % 10];
            const bool toggle = round % 10 == 1 || round % 10 == 2 || round % 10 == 5 || round % 10 == 6;

            if (toggle)
            {
                if (s.id != nullptr)
                    setPlain (*p, s.id, plainValue (*p, s.id) == between ? outside : between);

                bypassed = s.hostBypass && ! bypassed;
            }

            buffer.setSize (2, n, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, in, ch, round * 64, n);

            ScopedAllocationCount counting;

            if (bypassed)
                p->processBlockBypassed (buffer, midi);
            else
                p->processBlock (buffer, midi);
        }

        EXPECT_EQ (AllocationCounter::count.load(), 0) << s.name;
    }
}

TEST_F (SwitchClickTest, TheMeasurePassesAFadeBetweenTheTwoStatesAndCatchesASplice)
{
    // Each switch's two states rendered whole, then joined at the switch
    // times. A 20 ms raised-cosine crossfade (an oversampling change: one
    // state dipping out over 10 ms and the other coming in over 10 ms) is
    // what a click-free switch does; the measure must pass it. Spliced from
    // one sample to the next, every switch must fail it: otherwise the row
    // could not tell a click-free switch from a hard one. (Linear ramps of
    // the same lengths fail at 100 Hz: their corners put the high band of a
    // pure tone's polarity flip or dip at -52 and -46 dB.)
    constexpr double rate = 48000.0;
    const auto fadeLength = (int) (0.02 * rate);
    const int changes[] = { (int) std::lround (firstSwitchSeconds * rate), (int) std::lround (secondSwitchSeconds * rate) };

    for (const auto& s : switches)
    {
        if (s.id == nullptr && ! s.hostBypass)
            continue;

        for (const double toneHz : { 1000.0, 100.0 })
        {
            const auto in = sine (rate, toneHz, toneAmplitude, renderSeconds, 2);

            // One state, held from the first block: the switch's value, the
            // host's bypass, or an "os" choice (each with its own latency:
            // off and 4x, five samples apart at 48 kHz).
            const auto whole = [&] (bool switched)
            {
                auto settings = s.settings;

                if (s.id == Id::oversampling)
                    settings.push_back ({ s.id, switched ? 2.0f : 0.0f });
                else if (s.id != nullptr)
                    settings.push_back ({ s.id, switched ? s.between : s.outside });

                auto p = makeProcessor (rate, hostBlock, 2, settings);
                juce::AudioBuffer<float> out (in);
                juce::MidiBuffer midi;

                for (int start = 0; start < out.getNumSamples(); start += hostBlock)
                {
                    juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, std::min (hostBlock, out.getNumSamples() - start));

                    if (s.hostBypass && switched)
                        p->processBlockBypassed (view, midi);
                    else
                        p->processBlock (view, midi);
                }

                return out;
            };

            // An oversampling change fades out, switches while silent and
            // fades in: no crossfade.
            const bool dip = s.id == Id::oversampling;
            const auto offState = whole (false), onState = whole (true);

            const auto join = [&] (int fade)
            {
                juce::AudioBuffer<float> out (offState);

                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    const auto ramp = [&] (int from, int length)
                    {
                        const auto x = length == 0 ? (i >= from ? 1.0 : 0.0) : juce::jlimit (0.0, 1.0, (i - from) / (double) length);
                        return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * x);
                    };
                    const auto half = fade / 2;
                    const auto share = dip ? (i >= changes[0] + half && i < changes[1] + half ? 1.0f : 0.0f)
                                           : (float) (ramp (changes[0], fade) - ramp (changes[1], fade));
                    const auto level = dip ? (float) (1.0 - ramp (changes[0], half) + ramp (changes[0] + half, half)
                                                      - ramp (changes[1], half) + ramp (changes[1] + half, half))
                                           : 1.0f;

                    for (int ch = 0; ch < 2; ++ch)
                        out.setSample (ch, i, level * ((1.0f - share) * offState.getSample (ch, i) + share * onState.getSample (ch, i)));
                }

                return out;
            };

            const auto faded = join (fadeLength), spliced = join (0);
            const ClickMeasure::Meter fadedMeter (faded, rate, toneHz), splicedMeter (spliced, rate, toneHz);

            for (const auto at : changes)
            {
                const auto f = fadedMeter.around (at, at);
                EXPECT_TRUE (f.passes()) << s.name << " faded at sample " << at << ", " << toneHz << " Hz tone: " << f.describe();

                const auto c = splicedMeter.around (at, at);
                EXPECT_FALSE (c.passes()) << s.name << " spliced at sample " << at << ", " << toneHz << " Hz tone: " << c.describe();
            }
        }
    }
}

#include "AllocationCounter.h"
#include "ClickMeasure.h"
#include "ProcessorRendering.h"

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

const Switch switches[] = {
    { "none",   nullptr,          0.0f, 0.0f, strong },
    { "power",  Id::mainPower,    0.0f, 1.0f, strong },
    { "bypass", nullptr,          0.0f, 0.0f, strong, true },
    { "phase",  Id::phasePower,   1.0f, 0.0f, { { Id::dryWet, 100.0f } } },
    { "TypeB",  Id::typeB,        1.0f, 0.0f, { { Id::smash, 5.0f } } },
    { "TypeC",  Id::typeC,        1.0f, 0.0f, { { Id::smash, 5.0f } } },
    { "TypeD",  Id::typeD,        1.0f, 0.0f, { { Id::smash, 5.0f } } },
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
} // namespace

//==============================================================================
class SwitchClickTest : public ProcessorTest {};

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
    // the parameter's 0..1 value, from its minimum to its maximum over 1 s.
    constexpr double rate = 48000.0, toneHz = 1000.0;
    const auto sweepStart = 30 * hostBlock; // 0.32 s: the start-up has settled
    const auto sweepBlocks = (int) std::ceil (rate / hostBlock);
    const auto in = sine (rate, toneHz, toneAmplitude, 1.5, 2);

    for (const auto* id : { Id::preLowCut, Id::preHighCut, Id::postLowCut, Id::postHighCut })
        for (const int os : { 0, 2 })
        {
            auto p = makeProcessor (rate, hostBlock, 2, { { Id::oversampling, (float) os } });
            parameter (*p, id).setValueNotifyingHost (0.0f);
            juce::AudioBuffer<float> out (in);
            juce::MidiBuffer midi;

            for (int block = 0; block * hostBlock < out.getNumSamples(); ++block)
            {
                const auto start = block * hostBlock;
                const auto step = (start - sweepStart) / hostBlock;

                if (step >= 0 && step < sweepBlocks)
                    parameter (*p, id).setValueNotifyingHost ((float) step / (float) (sweepBlocks - 1));

                juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, std::min (hostBlock, out.getNumSamples() - start));
                p->processBlock (view, midi);
            }

            const auto f = ClickMeasure::Meter (out, rate, toneHz).around (sweepStart, sweepStart + (sweepBlocks - 1) * hostBlock);
            EXPECT_TRUE (f.passes()) << id << " swept, os " << osNames[os] << ": " << f.describe();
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
    // times. A 20 ms raised-cosine crossfade (an oversampling change: the same
    // sound dipping out over 10 ms and back in over 10 ms) is what a click-free
    // switch does; the measure must pass it. Spliced from one sample to the
    // next, a switch that changes the sound clearly must fail it. (Linear
    // ramps of the same lengths fail at 100 Hz: their corners put the high
    // band of a pure tone's polarity flip or dip at -52 and -46 dB.)
    constexpr double rate = 48000.0;
    const auto fadeLength = (int) (0.02 * rate);

    for (const auto& s : switches)
    {
        if (s.id == nullptr)
            continue;

        const bool clearlyDifferent = s.id == Id::mainPower || s.id == Id::phasePower;

        for (const double toneHz : { 1000.0, 100.0 })
        {
            const auto whole = [&] (float value)
            {
                auto settings = s.settings;
                settings.push_back ({ s.id, value });
                return renderWith (rate, 2, settings, sine (rate, toneHz, toneAmplitude, renderSeconds, 2), hostBlock);
            };

            // An oversampling change fades out and back in: no crossfade,
            // the same sound (delayed otherwise) on either side of a dip.
            const bool dip = s.id == Id::oversampling;
            const auto offState = whole (s.outside), onState = dip ? offState : whole (s.between);
            const int changes[] = { (int) std::lround (firstSwitchSeconds * rate), (int) std::lround (secondSwitchSeconds * rate) };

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
                    const auto g = (float) (ramp (changes[0], fade) - ramp (changes[1], fade));
                    const auto half = fade / 2;
                    const auto level = dip ? (float) (1.0 - ramp (changes[0], half) + ramp (changes[0] + half, half)
                                                      - ramp (changes[1], half) + ramp (changes[1] + half, half))
                                           : 1.0f;

                    for (int ch = 0; ch < 2; ++ch)
                        out.setSample (ch, i, level * ((1.0f - g) * offState.getSample (ch, i) + g * onState.getSample (ch, i)));
                }

                return out;
            };

            const auto faded = join (fadeLength), spliced = join (0);
            const ClickMeasure::Meter fadedMeter (faded, rate, toneHz), splicedMeter (spliced, rate, toneHz);

            for (const auto at : changes)
            {
                const auto f = fadedMeter.around (at, at);
                EXPECT_TRUE (f.passes()) << s.name << " faded at sample " << at << ", " << toneHz << " Hz tone: " << f.describe();

                if (clearlyDifferent)
                {
                    const auto c = splicedMeter.around (at, at);
                    EXPECT_FALSE (c.passes()) << s.name << " spliced at sample " << at << ", " << toneHz << " Hz tone: " << c.describe();
                }
            }
        }
    }
}

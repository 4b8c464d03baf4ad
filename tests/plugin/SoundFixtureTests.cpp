// The processor driven as a host automates it, compared with the output of
// an earlier build (see SoundFixtures.h): parameters change between blocks
// of odd sizes, some longer than the prepared size, so every path that reads
// the settings, switches "os" or catches up a state runs.

#include "SoundFixtures.h"
#include "TestHelpers.h"

namespace
{
struct AutomationCase
{
    const char* name;
    int channels;
    int seed;
    // Parameters left out of the random automation, kept at these plain values.
    std::vector<std::pair<const char*, float>> fixed;
};

const AutomationCase automationCases[] = {
    // Everything moves, "os" included.
    { "automation-stereo-all", 2, 11, {} },
    { "automation-mono-all", 1, 12, {} },
    // One "os" choice each, "AttacK power", the curves and the knobs moving.
    { "automation-stereo-off", 2, 13, { { "os", 0.0f }, { "poweR power", 1.0f } } },
    { "automation-stereo-8x", 2, 14, { { "os", 3.0f }, { "poweR power", 1.0f } } },
    { "automation-mono-2x", 1, 15, { { "os", 1.0f }, { "poweR power", 1.0f } } },
};

juce::AudioBuffer<float> renderAutomated (const AutomationCase& c)
{
    constexpr double rate = 48000.0;
    constexpr int prepared = 512;
    auto p = std::make_unique<GuipluginAudioProcessor>();

    if (c.channels == 1)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        EXPECT_TRUE (p->setBusesLayout (layout));
    }

    for (const auto& [id, value] : c.fixed)
        setPlain (*p, id, value);

    setPlain (*p, ParameterIds::smash, 15.0f);
    p->setRateAndBufferSizeDetails (rate, prepared);
    p->prepareToPlay (rate, prepared);

    auto out = SoundFixtures::testSignal (c.channels, rate, 1.0);
    juce::MidiBuffer midi;
    juce::Random random (c.seed);
    const int blockSizes[] = { 1, 17, 333, 512, 1500, 77, 255, 64 };
    int block = 0;

    for (int start = 0; start < out.getNumSamples(); ++block)
    {
        for (const auto* id : ParameterIds::all)
        {
            const auto isFixed = std::any_of (c.fixed.begin(), c.fixed.end(),
                                              [id] (const auto& f) { return juce::String (f.first) == id; });

            // Each parameter moves in about one block of three; the main
            // switch rarely, so that the chain mostly runs.
            const auto chance = juce::String (id) == ParameterIds::mainPower ? 0.1f : 0.35f;

            if (isFixed || random.nextFloat() >= chance)
                continue;

            // "Dry/Wet" often returns to all wet, where the dry path has no
            // share; "AttacK power" stays off for long stretches at times.
            auto value = random.nextFloat();

            if (juce::String (id) == ParameterIds::dryWet && random.nextFloat() < 0.6f)
                value = 1.0f;

            if (juce::String (id) == ParameterIds::attackPower && random.nextFloat() < 0.5f)
                continue;

            parameter (*p, id).setValueNotifyingHost (value);
        }

        // Switched off, it comes back on soon.
        auto& power = parameter (*p, ParameterIds::mainPower);

        if (power.getValue() < 0.5f && random.nextFloat() < 0.5f)
            power.setValueNotifyingHost (1.0f);

        const auto n = std::min (blockSizes[block % 8], out.getNumSamples() - start);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);

        if (block % 11 == 10)
            p->processBlockBypassed (view, midi);
        else
            p->processBlock (view, midi);

        start += n;
    }

    return out;
}
} // namespace

class SoundFixtureTest : public ProcessorTest {};

TEST_F (SoundFixtureTest, AutomatedProcessorGivesTheStoredSound)
{
    for (const auto& c : automationCases)
    {
        SCOPED_TRACE (c.name);
        SoundFixtures::expectMatchesReference (c.name, renderAutomated (c));
    }
}

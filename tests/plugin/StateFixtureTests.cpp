#include "TestHelpers.h"

#include <array>

// Host states and preset files as an earlier build of the plug-in wrote them,
// kept byte for byte. Every later build must read them to the very same
// parameter values: a change that would break old projects or presets fails here.
namespace
{
const juce::File fixtures { QUILLON_STATE_FIXTURES };

// In the order of ParameterIds::all:
//   knob1 to knob8, "AttacK power", "poweR power", "phasE power", "TypeA power" to "TypeD power", "os".
using Values = std::array<float, ParameterIds::count>;

const Values defaults { 0.0f, 0.0f, 20.0f, 20000.0f, 20.0f, 20000.0f, 100.0f, -10.0f,   1, 1, 0,   1, 0, 0, 0,   0 };

// Two types on, main power on, phase inverted, 4x.
const Values strong   { 6.5f, 18.25f, 150.0f, 12000.0f, 300.0f, 5000.0f, 65.0f, -24.5f,   0, 1, 1,   0, 1, 1, 0,   2 };

// Saved by the preset manager into a sub-folder "Bass"; -3.2 as the 0.1 grid gives it.
const Values lead     { -3.19999886f, 9.5f, 45.0f, 20000.0f, 20.0f, 14000.0f, 100.0f, -12.0f,   1, 1, 0,   0, 0, 0, 1,   1 };

struct Fixture
{
    const char* path;
    const char* presetName;
    bool modified;
    Values values;
};

const Fixture stateFixtures[] =
{
    { "default.state",         "Default", false, defaults },
    { "strong.state",          "Strong",  true,  strong },
    { "presets/Default.rcp",   "Default", false, defaults },
    { "presets/Bass/Lead.rcp", "Lead",    false, lead },
};

Values valuesOf (GuipluginAudioProcessor& p)
{
    Values values {};

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = plainValue (p, ParameterIds::all[i]);

    return values;
}

// Every parameter away from every value above, so each one must come from the file.
void moveEveryParameter (GuipluginAudioProcessor& p)
{
    for (const auto* id : ParameterIds::all)
        parameter (p, id).setValueNotifyingHost (0.37f);
}

void expectValues (GuipluginAudioProcessor& p, const Values& expected, const char* label)
{
    const auto actual = valuesOf (p);

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (actual[i], expected[i]) << label << ": " << ParameterIds::all[i];
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    return block;
}
} // namespace

TEST_F (ProcessorTest, StatesAndPresetsOfEarlierBuildsReadToTheSameValues)
{
    for (const auto& f : stateFixtures)
    {
        GuipluginAudioProcessor p;
        moveEveryParameter (p);

        const auto block = bytesOf (fixtures.getChildFile (f.path));
        ASSERT_FALSE (block.isEmpty()) << f.path;
        p.setStateInformation (block.getData(), (int) block.getSize());

        expectValues (p, f.values, f.path);
        EXPECT_EQ (p.valueTreeState->state[PresetProperties::currentPreset].toString(), f.presetName) << f.path;
        EXPECT_EQ ((bool) p.valueTreeState->state[PresetProperties::presetModified], f.modified) << f.path;
    }
}

TEST_F (ProcessorTest, PresetFilesOfEarlierBuildsLoadFromThePresetFolder)
{
    GuipluginAudioProcessor p;
    const auto folder = home.presetFolder();
    ASSERT_TRUE (fixtures.getChildFile ("presets").copyDirectoryTo (folder));

    const struct { const char* path; const Values& values; } presets[] =
    {
        { "Bass/Lead.rcp", lead },
        { "Default.rcp",   defaults },
    };

    for (const auto& preset : presets)
    {
        moveEveryParameter (p);
        const auto file = folder.getChildFile (preset.path);
        ASSERT_TRUE (p.presetManager->loadPreset (file)) << preset.path;
        expectValues (p, preset.values, preset.path);
        EXPECT_EQ (p.presetManager->getCurrentPresetFile(), file) << preset.path;
    }

    // A project of an earlier build names its preset only: the file of that
    // name is found in its sub-folder.
    const auto block = bytesOf (fixtures.getChildFile ("presets/Bass/Lead.rcp"));
    p.setStateInformation (block.getData(), (int) block.getSize());
    pumpMessages();
    EXPECT_EQ (p.presetManager->getCurrentPresetFile(), folder.getChildFile ("Bass/Lead.rcp"));
}

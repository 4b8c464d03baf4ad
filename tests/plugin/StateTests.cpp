#include "TestHelpers.h"

namespace
{
// A non-default value for every parameter, in plain units.
const std::pair<const char*, float> nonDefaults[] = {
    { "knob1", 3.1f }, { "knob2", 12.5f }, { "knob3", 80.0f }, { "knob4", 15000.0f },
    { "knob5", 120.0f }, { "knob6", 9000.0f }, { "knob7", 40.0f }, { "knob8", -20.0f },
    { "AttacK power", 0.0f }, { "poweR power", 0.0f }, { "phasE power", 1.0f }, { "TypeA power", 0.0f },
    { "TypeB power", 1.0f }, { "TypeC power", 1.0f }, { "TypeD power", 1.0f }, { "os", 3.0f },
};

std::vector<float> allValues (GuipluginAudioProcessor& p)
{
    std::vector<float> values;

    for (const auto* id : ParameterIds::all)
        values.push_back (plainValue (p, id));

    return values;
}

void setNonDefaults (GuipluginAudioProcessor& p)
{
    for (const auto& [id, value] : nonDefaults)
        setPlain (p, id, value);
}

juce::String presetName (GuipluginAudioProcessor& p)
{
    return p.valueTreeState->state.getProperty (PresetProperties::currentPreset).toString();
}
} // namespace

TEST_F (ProcessorTest, StateRoundTripsBetweenFreshInstances)
{
    GuipluginAudioProcessor a;
    const auto block = stateOf (a);

    GuipluginAudioProcessor b;
    setNonDefaults (b);
    b.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (allValues (b), allValues (a));
    EXPECT_EQ (presetName (b), "Default");
    EXPECT_FALSE ((bool) b.valueTreeState->state.getProperty (PresetProperties::presetModified));
    EXPECT_EQ (stateOf (b), block) << "a block this program writes reads back byte for byte";
}

TEST_F (ProcessorTest, StateIsTheValueTreeStreamWithPresetPropertiesAndOneParamChildEach)
{
    GuipluginAudioProcessor p;
    const auto block = stateOf (p);
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());

    EXPECT_EQ (tree.getType().toString(), "QuillonV2");
    EXPECT_EQ (tree.getProperty ("Current_Selected_Preset").toString(), "Default");
    EXPECT_EQ (tree.getProperty ("Preset_Has_Been_Modified"), juce::var (false));
    ASSERT_EQ (tree.getNumChildren(), 16);

    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (tree.getChild (i).getType().toString(), "PARAM");
        EXPECT_TRUE (tree.getChildWithProperty ("id", ParameterIds::all[i]).isValid()) << ParameterIds::all[i];
    }
}

TEST_F (ProcessorTest, RestoreReturnsChangedParametersAndPresetProperties)
{
    GuipluginAudioProcessor p;
    setNonDefaults (p);
    p.valueTreeState->state.setProperty (PresetProperties::currentPreset, "Lead", nullptr);
    const auto stored = stateOf (p);
    const auto storedValues = allValues (p);

    for (const auto* id : ParameterIds::all)
        parameter (p, id).setValueNotifyingHost (parameter (p, id).getDefaultValue());

    p.valueTreeState->state.setProperty (PresetProperties::currentPreset, "Other", nullptr);
    p.setStateInformation (stored.getData(), (int) stored.getSize());

    EXPECT_EQ (allValues (p), storedValues);
    EXPECT_EQ (presetName (p), "Lead");
}

TEST_F (ProcessorTest, SaveRightAfterAChangeKeepsTheChange)
{
    // The framework copies parameter values into its tree on a timer; a save
    // taken before that timer fires must still hold the new value.
    GuipluginAudioProcessor p;
    setPlain (p, "knob2", 17.0f);
    const auto block = stateOf (p);

    GuipluginAudioProcessor q;
    q.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (plainValue (q, "knob2"), 17.0f);
}

TEST_F (ProcessorTest, TreeWithAnotherRootTypeIsAcceptedAndMissingParametersReturnToDefaults)
{
    GuipluginAudioProcessor p;
    setNonDefaults (p);

    juce::ValueTree other ("SomethingElse");
    other.setProperty ("Current_Selected_Preset", "Foreign", nullptr);
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", "knob2", nullptr);
    param.setProperty ("value", 5.0f, nullptr);
    other.appendChild (param, nullptr);

    juce::MemoryOutputStream out;
    other.writeToStream (out);
    p.setStateInformation (out.getData(), (int) out.getDataSize());

    EXPECT_FLOAT_EQ (plainValue (p, "knob2"), 5.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "knob1"), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "knob8"), -10.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "os"), 0.0f);
    EXPECT_EQ (presetName (p), "Foreign");
}

TEST_F (ProcessorTest, UnusableBlocksLeaveEverythingAsItWas)
{
    GuipluginAudioProcessor p;
    setNonDefaults (p);
    const auto before = stateOf (p);

    const char zeroFirst[] = { 0, 5, 'x', 0 };
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (zeroFirst, 0);
    p.setStateInformation (zeroFirst, (int) sizeof (zeroFirst));
    p.setStateInformation (zeroFirst, -4);

    EXPECT_EQ (stateOf (p), before);
}

TEST_F (ProcessorTest, GetStateReplacesWhatTheBlockHeld)
{
    GuipluginAudioProcessor p;
    const auto fresh = stateOf (p);

    juce::MemoryBlock block (100000, true);
    p.getStateInformation (block);
    EXPECT_EQ (block, fresh);
}

TEST_F (ProcessorTest, DamagedBlocksNeverCrashNorHalfApply)
{
    GuipluginAudioProcessor source;
    setNonDefaults (source);
    const auto good = stateOf (source);
    const auto* bytes = static_cast<const uint8_t*> (good.getData());

    GuipluginAudioProcessor p;
    const auto before = stateOf (p);

    // Every truncation is rejected as a whole.
    for (size_t length = 1; length < good.getSize(); ++length)
    {
        p.setStateInformation (bytes, (int) length);
        ASSERT_EQ (stateOf (p), before) << "truncated to " << length;
    }

    // Damaged counts: the property count of the root (right after "QuillonV2\0")
    // turned into 2^31 - 1, and into a negative number.
    const size_t countOffset = strlen ("QuillonV2") + 1;
    const std::vector<std::vector<uint8_t>> countPatches = {
        { 0x04, 0xff, 0xff, 0xff, 0x7f },
        { 0x81, 0x02 },
        { 0x05 },
    };

    for (const auto& patch : countPatches)
    {
        std::vector<uint8_t> damaged (bytes, bytes + countOffset);
        damaged.insert (damaged.end(), patch.begin(), patch.end());
        damaged.insert (damaged.end(), bytes + countOffset + 2, bytes + good.getSize()); // the original count is 1 byte + 1
        p.setStateInformation (damaged.data(), (int) damaged.size());
        EXPECT_EQ (stateOf (p), before);
    }

    // Single bit flips anywhere: never a crash; the result is either ignored or
    // a state whose values all lie in their ranges.
    juce::Random random (1234);

    for (size_t byte = 0; byte < good.getSize(); ++byte)
    {
        std::vector<uint8_t> damaged (bytes, bytes + good.getSize());
        damaged[byte] ^= (uint8_t) (1u << random.nextInt (8));
        p.setStateInformation (damaged.data(), (int) damaged.size());

        for (const auto* id : ParameterIds::all)
        {
            const auto& range = parameter (p, id).getNormalisableRange();
            const auto v = plainValue (p, id);
            ASSERT_TRUE (v >= range.start && v <= range.end) << id << " after flipping byte " << byte;
        }
    }

    // Trailing garbage after a good tree is not a clean block either.
    juce::MemoryBlock padded (good);
    padded.append ("junk", 4);
    p.setStateInformation (good.getData(), (int) good.getSize());
    const auto applied = stateOf (p);
    GuipluginAudioProcessor q;
    q.setStateInformation (padded.getData(), (int) padded.getSize());
    EXPECT_NE (stateOf (q), applied);
}

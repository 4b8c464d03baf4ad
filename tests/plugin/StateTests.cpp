/*
 * Checks how the processor saves and restores its state. Blocks from getStateInformation are read
 * back by fresh instances, and one test reads a block as a serialized juce::ValueTree to check its
 * root type, its preset properties and its PARAM children. Other tests feed the processor foreign,
 * truncated, bit-flipped, padded and out-of-range data. The anonymous-namespace helpers set every
 * parameter away from its default, collect plain values in ParameterIds::all order, and build
 * blocks in which one parameter's value is swapped. Each test makes its own processors, and the
 * last ones render audio to show that a repaired state sounds like a fresh one.
 */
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

    // Values are gathered in ParameterIds::all order, so two vectors from different instances
    // compare element by element.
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
    // Reads the preset name straight from the state tree's property rather than through any
    // parameter.
    return p.valueTreeState->state.getProperty (PresetProperties::currentPreset).toString();
}
} // namespace

TEST_F (ProcessorTest, StateRoundTripsBetweenFreshInstances)
{
    GuipluginAudioProcessor a;
    const auto block = stateOf (a);

    GuipluginAudioProcessor b;
    setNonDefaults (b);
    // Instance b is moved off every default first, so matching a's values shows that the block,
    // not b's construction, set them.
    b.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (allValues (b), allValues (a));
    EXPECT_EQ (presetName (b), "Default");
    EXPECT_FALSE ((bool) b.valueTreeState->state.getProperty (PresetProperties::presetModified));
    // Byte equality means a restore followed by a save reproduces exactly the block that was read.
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
    // ASSERT rather than EXPECT stops the test before the loop below indexes children that are not
    // there.
    ASSERT_EQ (tree.getNumChildren(), 16);

    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (tree.getChild (i).getType().toString(), "PARAM");
        // Looking each id up by property, rather than at index i, leaves the order of the PARAM
        // children unchecked.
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

    // The preset name is changed too, so "Lead" afterwards proves the property was restored along
    // with the parameters.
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
    // A fresh instance q, which never saw 17, is what shows that the change reached the block.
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
    // Parameters absent from the foreign tree are expected back at their defaults, which the test
    // takes to be 0, -10 and 0 for these three.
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

    // The calls below pass a null pointer with size 0, a buffer with size 0, a short buffer that
    // starts with a zero byte, and a negative size; after all four the saved block must match
    // "before".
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

    // The block starts as 100000 zeroed bytes, so equality with "fresh" shows the call replaces
    // its contents rather than appending to them or writing over its start.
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
        // ASSERT stops at the first length that gets through, rather than reporting every later
        // length as well.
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
        // Each damaged block is the root name and its terminator, then the patch bytes, then the
        // rest of the good block with the original two count bytes skipped.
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
            // A flipped block may be rejected or applied; either way every plain value must stay
            // inside its parameter's normalisable range.
            ASSERT_TRUE (v >= range.start && v <= range.end) << id << " after flipping byte " << byte;
        }
    }

    // Trailing garbage after a good tree is not a clean block either.
    juce::MemoryBlock padded (good);
    padded.append ("junk", 4);
    // p is first brought to the good block's state so that "applied" is what a clean restore
    // gives.
    p.setStateInformation (good.getData(), (int) good.getSize());
    const auto applied = stateOf (p);
    GuipluginAudioProcessor q;
    q.setStateInformation (padded.getData(), (int) padded.getSize());
    // q starts at defaults and "applied" holds non-defaults, so the two differ only if the padded
    // block was refused.
    EXPECT_NE (stateOf (q), applied);
}

namespace
{
// A block like the one p would write, with the "value" of one parameter replaced.
juce::MemoryBlock blockWithValue (GuipluginAudioProcessor& p, const char* id, const juce::var& value)
{
    auto tree = p.valueTreeState->copyState();
    tree.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

float defaultOf (GuipluginAudioProcessor& p, const char* id)
{
    auto& param = parameter (p, id);
    return param.convertFrom0to1 (param.getDefaultValue());
}
} // namespace

TEST_F (ProcessorTest, RestoredValuesAreAlwaysUsable)
{
    // juce::var stores these as doubles, which is the form a saved tree would hold.
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    enum Expect { theDefault, rangeStart, rangeEnd, exactly };

    // For each case, expect picks the value the restored parameter must end on: its default,
    // either end of its range, or number clamped and snapped.
    const struct { const char* label; juce::var value; Expect expect; float number; } cases[] =
    {
        { "NaN",                 nan,                   theDefault, 0 },
        { "infinity",            inf,                   theDefault, 0 },
        { "minus infinity",      -inf,                  theDefault, 0 },
        { "a word",              "loud",                theDefault, 0 },
        { "empty text",          "",                    theDefault, 0 },
        { "text NaN",            "nan",                 theDefault, 0 },
        { "a number and a word", "3 dB",                theDefault, 0 },
        { "an array",            juce::Array<juce::var> { 1, 2 }, theDefault, 0 },
        { "far below",           -1.0e9,                rangeStart, 0 },
        { "far above",           1.0e9,                 rangeEnd,   0 },
        { "just above",          30000.0,               rangeEnd,   0 },
        { "a number as text",    "0",                   exactly,    0.0f },
        { "an integer",          1,                     exactly,    1.0f },
    };

    for (const auto* id : ParameterIds::all)
    {
        for (const auto& c : cases)
        {
            // A new source per case, moved off every default, so the other parameters in the block
            // carry values a fresh q could not have by chance.
            GuipluginAudioProcessor p;
            setNonDefaults (p);
            const auto block = blockWithValue (p, id, c.value);
            const auto& range = parameter (p, id).getNormalisableRange();

            // Another instance restores it, so every value must come from the block.
            GuipluginAudioProcessor q;
            q.setStateInformation (block.getData(), (int) block.getSize());

            const auto v = plainValue (q, id);
            // Every case, whatever it expects, must first give a finite value.
            ASSERT_TRUE (std::isfinite (v)) << id << ", " << c.label;

            switch (c.expect)
            {
                case theDefault:  EXPECT_EQ (v, defaultOf (q, id)) << id << ", " << c.label; break;
                case rangeStart:  EXPECT_EQ (v, range.start) << id << ", " << c.label; break;
                case rangeEnd:    EXPECT_EQ (v, range.end) << id << ", " << c.label; break;
                // Clamping happens before snapping: with a range of 20 to 20000, the integer 1 is
                // expected to come back as 20.
                case exactly:     EXPECT_EQ (v, range.snapToLegalValue (juce::jlimit (range.start, range.end, c.number))) << id << ", " << c.label; break;
            }

            // The rest of the block still applies.
            for (const auto& [otherId, value] : nonDefaults)
            {
                // Compared with p rather than with nonDefaults, since the block is a copy of p's
                // own tree with only one value replaced.
                if (juce::String (otherId) != id)
                {
                    EXPECT_EQ (plainValue (q, otherId), plainValue (p, otherId)) << otherId << " beside " << id << ", " << c.label;
                }
            }
        }
    }
}

TEST_F (ProcessorTest, AStateOfNaNsStillSounds)
{
    // Every value NaN but "Smash", which makes the chain audible.
    GuipluginAudioProcessor p;
    auto tree = p.valueTreeState->copyState();

    for (auto child : tree)
        child.setProperty ("value", child["id"] == juce::var (ParameterIds::smash) ? juce::var (12.5)
                                                                                 : juce::var (std::numeric_limits<double>::quiet_NaN()), nullptr);

    juce::MemoryOutputStream out;
    tree.writeToStream (out);

    GuipluginAudioProcessor restored;
    setNonDefaults (restored);
    restored.setStateInformation (out.getData(), (int) out.getDataSize());

    for (const auto* id : ParameterIds::all)
    {
        if (juce::String (id) != ParameterIds::smash)
        {
            // Each NaN must fall back to the parameter's default, in its plain value.
            EXPECT_EQ (plainValue (restored, id), defaultOf (restored, id)) << id;
        }

        // The normalised value the host reads is checked separately from the plain value.
        EXPECT_FALSE (std::isnan (parameter (restored, id).getValue())) << id << " as the host reads it";
    }

    // It sounds exactly like a fresh instance with that "Smash".
    GuipluginAudioProcessor reference;
    setPlain (reference, ParameterIds::smash, 12.5f);

    std::vector<juce::AudioBuffer<float>> outputs;

    // Both processors get the same preparation and the same 20 blocks of 512 samples of a 1 kHz
    // sine at amplitude 0.5, so any difference comes from their state.
    for (auto* processor : { &restored, &reference })
    {
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> all (2, 512 * 20), buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 20; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f
                                                              * (float) (block * 512 + i) / 48000.0f));

            processor->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, block * 512, buffer, ch, 0, 512);
        }

        outputs.push_back (all);
    }

    // The first output must reach more than 0.05, so the equality below cannot pass on two silent
    // renders.
    EXPECT_GT (outputs[0].getMagnitude (0, outputs[0].getNumSamples()), 0.05f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < outputs[0].getNumSamples(); ++i)
            ASSERT_EQ (outputs[0].getSample (ch, i), outputs[1].getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

TEST_F (ProcessorTest, PresetFilesWithUnusableValuesLoadUsably)
{
    GuipluginAudioProcessor p;
    setNonDefaults (p);
    const auto file = home.presetFolder().getChildFile ("Odd.rcp");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The Output Gain value is replaced by the word "loud", which is not a number.
    const auto block = blockWithValue (p, ParameterIds::outputGain, "loud");
    // The damaged block is written as an .rcp file in the preset folder, while q below restores
    // from the same block directly.
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));

    GuipluginAudioProcessor q;
    q.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (plainValue (q, ParameterIds::outputGain), -10.0f) << "not 0 dB, the loudest";
    // Smash keeping its non-default 12.5 shows that the one bad value did not stop the rest of the
    // block from applying.
    EXPECT_EQ (plainValue (q, ParameterIds::smash), 12.5f);
}

/*
 * Checks the processor's sixteen parameters against a table of expected ids, names, labels, ranges
 * and defaults, in the order the processor lists them and ParameterIds::all names them. Further
 * tests set values through the normalised host path and the setPlain helper to see each range's
 * interval snapping and skew, and read back the text conversions of a choice and a boolean. Others
 * check that a lookup by id matches only the exact id, the processor's host-facing properties,
 * which bus layouts it accepts, and that a block processed before preparation is left untouched.
 * Each test builds its own processor, so no state passes from one test to the next.
 */
#include "TestHelpers.h"

namespace
{
// One row of expected attributes. defaultNormalised is defaultPlain mapped into 0..1 by the range:
// knob1's 0 on -24..10 gives (0 + 24) / 34 = 24/34, and knob8's -10 on -81..0 gives 71/81.
struct ParameterCase
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultPlain, defaultNormalised;
    const char* label;
};

// start/end/interval/skew of the booleans and the choice are the framework's own.
const ParameterCase parameterTable[] = {
    { "knob1", "Crust",        -24.0f, 10.0f,    0.1f,    1.0f, 0.0f,     24.0f / 34.0f, "Knob1" },
    { "knob2", "Smash",        0.0f,   25.0f,    0.0001f, 1.0f, 0.0f,     0.0f,          "Knob2" },
    { "knob3", "Pre LoCut",    20.0f,  200.0f,   0.1f,    1.0f, 20.0f,    0.0f,          "Knob3" },
    { "knob4", "Pre HiCut",    10000.0f, 20000.0f, 0.1f,  1.0f, 20000.0f, 1.0f,          "Knob4" },
    { "knob5", "Post LoCut",   20.0f,  20000.0f, 0.1f,    0.2f, 20.0f,    0.0f,          "Knob5" },
    { "knob6", "Post HighCut", 20.0f,  20000.0f, 0.1f,    0.2f, 20000.0f, 1.0f,          "Knob6" },
    { "knob7", "Dry/Wet",      0.0f,   100.0f,   0.1f,    1.0f, 100.0f,   1.0f,          "Knob7" },
    { "knob8", "Output Gain",  -81.0f, 0.0f,     0.1f,    1.0f, -10.0f,   71.0f / 81.0f, "Knob8" },
    { "AttacK power", "AttacK Power", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, "Attack Power" },
    { "poweR power",  "Main Power",   0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, "poweR Power" },
    { "phasE power",  "Phase on/off", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "phasE Power" },
    { "TypeA power",  "Type I ",      0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, "TypeA Power" },
    { "TypeB power",  "Type II ",     0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "TypeB Power" },
    { "TypeC power",  "Type III ",    0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "TypeC Power" },
    { "TypeD power",  "Type IV ",     0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "TypeD Power" },
    { "os",           "OverSampling", 0.0f, 3.0f, 1.0f, 1.0f, 0.0f, 0.0f, "Oversampling Factor" },
};
} // namespace

// The loop indexes params, parameterTable and ParameterIds::all by the same position, so all three
// must list the parameters in one order; the assert on 16 keeps the loop inside params, and the
// table has sixteen rows.
TEST_F (ProcessorTest, SixteenParametersInOrderWithTheirAttributes)
{
    GuipluginAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 16);

    for (int i = 0; i < 16; ++i)
    {
        const auto& c = parameterTable[i];
        SCOPED_TRACE (c.id);
        // A parameter not derived from RangedAudioParameter casts to null, and the ASSERT ends the
        // test before that null is used below.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), juce::String (c.id));
        // Comparing with the shared id list as well as the table means a change to either one
        // shows up here.
        EXPECT_EQ (ranged->getParameterID(), juce::String (ParameterIds::all[i]));
        // A length of 100 is longer than any name in the table, so the full name is compared
        // rather than a shortened one.
        EXPECT_EQ (ranged->getName (100), juce::String (c.name));
        EXPECT_EQ (ranged->getLabel(), juce::String (c.label));
        EXPECT_EQ (ranged->getVersionHint(), 0);
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.start);
        EXPECT_FLOAT_EQ (range.end, c.end);
        EXPECT_FLOAT_EQ (range.interval, c.interval);
        EXPECT_FLOAT_EQ (range.skew, c.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // A fresh processor holds its defaults, so the current normalised value must equal the
        // default, and converting it back must give defaultPlain.
        EXPECT_NEAR (ranged->getDefaultValue(), c.defaultNormalised, 1e-6);
        EXPECT_NEAR (ranged->getValue(), c.defaultNormalised, 1e-6);
        EXPECT_FLOAT_EQ (plainValue (p, c.id), c.defaultPlain);
    }
}

TEST_F (ProcessorTest, ValuesSnapAndMapThroughTheirRanges)
{
    GuipluginAudioProcessor p;

    struct Case { const char* id; float normalised; float expectedPlain; };
    // knob5 and knob6 share a skew of 0.2, so the same normalised value gives the same plain
    // value. knob3 is unskewed and maps linearly: 20 + 180 × 0.5 = 110. The last two check that 0
    // and 1 land exactly on a range's start and end.
    const Case cases[] = {
        { "knob5", 0.5f, 644.4f },   // 20 + 19980 / 32 = 644.375, snapped to 0.1
        { "knob6", 0.5f, 644.4f },
        { "knob3", 0.5f, 110.0f },
        { "knob1", 0.0f, -24.0f },
        { "knob8", 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        parameter (p, c.id).setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (plainValue (p, c.id), c.expectedPlain, 1e-3);
    }

    // setPlain goes through the range, so 3.14 snaps to knob1's 0.1 grid as 3.1.
    setPlain (p, "knob1", 3.14f);
    EXPECT_NEAR (plainValue (p, "knob1"), 3.1f, 1e-5);

    // knob2's interval of 0.0001 rounds 12.34567 to 12.3457; the tolerance allows for float error
    // at that size.
    setPlain (p, "knob2", 12.34567f);
    EXPECT_NEAR (plainValue (p, "knob2"), 12.3457f, 2e-5);
}

TEST_F (ProcessorTest, TextsAndLookup)
{
    GuipluginAudioProcessor p;

    auto& os = parameter (p, "os");
    // The 0..3 choice with interval 1 has four entries; "4x" resolves to plain 2, which is
    // normalised 2/3, and converting back gives the same text.
    os.setValueNotifyingHost (os.getValueForText ("4x"));
    EXPECT_EQ (plainValue (p, "os"), 2.0f);
    EXPECT_EQ (os.getCurrentValueAsText(), "4x");

    auto& attack = parameter (p, "AttacK power");
    EXPECT_EQ (attack.getText (1.0f, 100), "On");
    EXPECT_EQ (attack.getText (0.0f, 100), "Off");

    // Lookup matches only the exact id. The list covers a label used as an id ("Knob1", "poweR
    // Power"), a change of case, a doubled space, and the empty string.
    for (const auto* wrong : { "Knob1", "attack power", "AttacK  power", "OS", "poweR Power", "" })
    {
        SCOPED_TRACE (wrong);
        EXPECT_EQ (p.valueTreeState->getParameter (wrong), nullptr);
    }
}

TEST_F (ProcessorTest, HostFacingProperties)
{
    GuipluginAudioProcessor p;
    EXPECT_EQ (p.getName(), "QuillonV2");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getProgramName (7), "");
    EXPECT_EQ (p.getLatencySamples(), 0);

    // With a single program, choosing another program or renaming one must not touch the state, so
    // the whole state is compared before and after.
    const auto before = stateOf (p);
    p.setCurrentProgram (3);
    p.changeProgramName (0, "x");
    EXPECT_EQ (stateOf (p), before);

    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST_F (ProcessorTest, BusLayouts)
{
    GuipluginAudioProcessor p;
    using Set = juce::AudioChannelSet;

    struct Case { const char* name; Set in, out; bool accepted; };
    // Only matching mono or matching stereo on both sides is accepted; a mismatch, a surround set
    // or a disabled side on either end is refused.
    const Case cases[] = {
        { "mono/mono",        Set::mono(),   Set::mono(),   true },
        { "stereo/stereo",    Set::stereo(), Set::stereo(), true },
        { "mono/stereo",      Set::mono(),   Set::stereo(), false },
        { "stereo/mono",      Set::stereo(), Set::mono(),   false },
        { "5.1/5.1",          Set::create5point1(), Set::create5point1(), false },
        { "stereo/disabled",  Set::stereo(), Set::disabled(), false },
        { "disabled/stereo",  Set::disabled(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST_F (ProcessorTest, PassesAudioThroughUnchangedBeforeTheChainIsPrepared)
{
    GuipluginAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 64);

    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, std::sin ((float) i * 0.1f));
        buffer.setSample (1, i, 0.25f);
    }

    // The copy is taken before processing and is the reference; processBlock runs without
    // prepareToPlay ever being called.
    juce::AudioBuffer<float> copy (buffer);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    // ASSERT_EQ compares the floats exactly and ends the test at the first difference instead of
    // reporting up to 128 failures.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), copy.getSample (ch, i));
}

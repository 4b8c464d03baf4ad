// quillon-render's output for stored inputs at a table of settings, compared
// with renders by an earlier build (see SoundFixtures.h).

#include "../plugin/SoundFixtures.h"
#include "RenderTestHelpers.h"

namespace
{
// One stored reference render. name is both the output file's name and the reference looked up.
// channels picks the input, and args follow the fixed input, output, --float and --quiet.
struct RenderCase
{
    const char* name;
    int channels;
    // Each pointer is one whole argument, so an option and its value are two entries.
    std::vector<const char*> args; // --set pairs and options
};

// Strong settings: deep reduction, every filter in the audible range.
#define QUILLON_STRONG "--set", "knob2=15", "--set", "TypeB power=on", "--set", "knob1=6", "--set", "knob3=60", \
                       "--set", "knob4=16000", "--set", "knob5=40", "--set", "knob6=12000"

// QUILLON_STRONG expands in place to its seven --set pairs. "--block 67" gives blocks whose size
// is not a power of two.
const RenderCase renderCases[] = {
    { "render-default", 2, {} },
    { "render-off-strong", 2, { "--os", "off", QUILLON_STRONG } },
    { "render-2x-strong", 2, { "--os", "2x", QUILLON_STRONG } },
    { "render-4x-strong", 2, { "--os", "4x", QUILLON_STRONG } },
    { "render-8x-strong", 2, { "--os", "8x", QUILLON_STRONG } },
    { "render-off-attack-off", 2, { "--os", "off", "--set", "knob2=20", "--set", "AttacK power=off", "--set", "knob1=3" } },
    { "render-8x-attack-off", 2, { "--os", "8x", "--set", "knob2=20", "--set", "AttacK power=off", "--set", "knob1=3" } },
    { "render-mono-2x", 1, { "--os", "2x", "--set", "knob2=18", "--set", "TypeC power=on", "--set", "knob5=80" } },
    { "render-mono-off-attack-off", 1, { "--os", "off", "--set", "knob2=25", "--set", "AttacK power=off", "--set", "TypeD power=on" } },
    { "render-type-c", 2, { "--set", "knob2=10", "--set", "TypeC power=on", "--set", "knob8=0" } },
    { "render-type-d-4x", 2, { "--os", "4x", "--set", "knob2=10", "--set", "TypeD power=on", "--set", "knob8=0" } },
    { "render-all-curves-phase-mix", 2, { "--set", "knob2=22", "--set", "TypeB power=on", "--set", "TypeC power=on",
                                          "--set", "TypeD power=on", "--set", "phasE power=on", "--set", "knob7=60",
                                          "--set", "knob8=-3", "--set", "knob1=10" } },
    { "render-8x-power-off", 2, { "--os", "8x", "--set", "poweR power=off", "--set", "knob2=20" } },
    { "render-odd-block", 2, { "--os", "2x", "--block", "67", QUILLON_STRONG } },
};

#undef QUILLON_STRONG

// 1 selects the mono input; any other count selects the stereo one.
juce::File inputFor (int channels)
{
    return SoundFixtures::folder().getChildFile (channels == 1 ? "input-mono.wav" : "input-stereo.wav");
}
} // namespace

class SoundFixtureRenderTest : public RenderTest {};

TEST_F (SoundFixtureRenderTest, EveryBuildRendersTheStoredSound)
{
    // When updating, both inputs are written anew from the test signal before any render reads
    // them.
    if (SoundFixtures::updating())
    {
        for (const int channels : { 1, 2 })
            ASSERT_TRUE (SoundFixtures::writeWav (inputFor (channels), SoundFixtures::testSignal (channels)));
    }

    // Cases run in table order, and a failed exit stops the test at that case.
    for (const auto& c : renderCases)
    {
        SCOPED_TRACE (c.name);
        const auto out = file (juce::String (c.name) + ".wav");
        juce::StringArray args { inputFor (c.channels).getFullPathName(), out.getFullPathName(), "--float", "--quiet" };

        for (const auto* a : c.args)
            args.add (a);

        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // The render is read back and compared with the reference stored under the case's name.
        SoundFixtures::expectMatchesReference (c.name, read (out));
    }
}

#include "RenderTestHelpers.h"

#include "../plugin/ClickMeasure.h"

// The whole path a bounce takes: a file in, automation at a sample inside a
// block, the latency-compensated file out, measured for clicks.
TEST_F (RenderTest, AutomatedSwitchesMakeNoClick)
{
    constexpr double rate = 48000.0, toneHz = 1000.0;
    constexpr double onSeconds = 0.3117, offSeconds = 0.5523;
    const auto in = writeWav ("in.wav", 2, toneHz, 0.5f, 0.9, rate);

    struct Row
    {
        const char* name;
        juce::StringArray arguments;
    };

    const Row rows[] = {
        { "none",  { "--set", "knob2=15", "--set", "knob8=-4" } },
        { "power", { "--set", "knob2=15", "--set", "knob8=-4",
                     "--automate", "poweR power=off@0.3117", "--automate", "poweR power=on@0.5523" } },
        { "phase", { "--automate", "phasE power=on@0.3117", "--automate", "phasE power=off@0.5523" } },
        { "TypeD", { "--set", "knob2=5",
                     "--automate", "TypeD power=on@0.3117", "--automate", "TypeD power=off@0.5523" } },
    };

    for (const auto& row : rows)
        for (const auto* os : { "off", "4x" })
        {
            juce::StringArray args { in.getFullPathName(), file ("out.wav").getFullPathName(), "--float", "--quiet",
                                     "--set", juce::String ("os=") + os };
            args.addArray (row.arguments);
            const auto r = run (args);
            ASSERT_EQ (r.exitCode, 0) << row.name << ": " << r.output;

            const auto out = read (file ("out.wav"));
            ASSERT_EQ (out.getNumSamples(), (int) (0.9 * rate));
            const ClickMeasure::Meter meter (out, rate, toneHz);

            for (const double seconds : { onSeconds, offSeconds })
            {
                const auto at = (int) std::lround (seconds * rate);
                const auto f = meter.around (at, at);
                EXPECT_TRUE (f.passes()) << row.name << " automated at " << juce::String (seconds, 4) << " s, os " << os << ": " << f.describe();
            }
        }
}

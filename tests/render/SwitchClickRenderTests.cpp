#include "RenderTestHelpers.h"

#include "../plugin/ClickMeasure.h"

// The whole path a bounce takes: a file in, automation at a sample inside a
// block, the latency-compensated file out, measured for clicks.
TEST_F (RenderTest, AutomatedSwitchesMakeNoClick)
{
    constexpr double rate = 48000.0;
    constexpr double onSeconds = 0.3117, offSeconds = 0.5523;

    // Each switch turned over at the first time and back at the second.
    struct Row
    {
        const char* name;
        juce::StringArray settings;
        const char* id; // nullptr: nothing switched
        const char* on;
        const char* off;
    };

    const Row rows[] = {
        { "none",  { "--set", "knob2=15", "--set", "knob8=-4" }, nullptr, "", "" },
        { "power", { "--set", "knob2=15", "--set", "knob8=-4" }, "poweR power", "off", "on" },
        { "phase", {},                                           "phasE power", "on", "off" },
        { "TypeD", { "--set", "knob2=5" },                       "TypeD power", "on", "off" },
    };

    // 100 Hz besides 1 kHz: a hard switch of a character curve hides in
    // the steep slopes of the higher tone.
    for (const double toneHz : { 1000.0, 100.0 })
    {
        const auto in = writeWav ("in.wav", 2, toneHz, 0.5f, 0.9, rate);

        for (const auto& row : rows)
            for (const auto* os : { "off", "4x" })
            {
                juce::StringArray args { in.getFullPathName(), file ("out.wav").getFullPathName(), "--float", "--quiet",
                                         "--set", juce::String ("os=") + os };
                args.addArray (row.settings);

                if (row.id != nullptr)
                    args.addArray ({ "--automate", juce::String (row.id) + "=" + row.on + "@" + juce::String (onSeconds, 4),
                                     "--automate", juce::String (row.id) + "=" + row.off + "@" + juce::String (offSeconds, 4) });
                const auto r = run (args);
                ASSERT_EQ (r.exitCode, 0) << row.name << ": " << r.output;

                const auto out = read (file ("out.wav"));
                ASSERT_EQ (out.getNumSamples(), (int) (0.9 * rate));
                const ClickMeasure::Meter meter (out, rate, toneHz);

                for (const double seconds : { onSeconds, offSeconds })
                {
                    const auto at = (int) std::lround (seconds * rate);
                    const auto f = meter.around (at, at);
                    EXPECT_TRUE (f.passes()) << row.name << " automated at " << juce::String (seconds, 4) << " s, os " << os << ", "
                                             << toneHz << " Hz tone: " << f.describe();
                }
            }
    }
}

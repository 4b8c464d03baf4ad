// End-to-end checks of quillon-render: the real binary, real files.

#include "RenderTestHelpers.h"

#include <algorithm>
#include <limits>
#include <unistd.h>

// With no --set at all, the report must show no gain reduction and no latency, and the output must
// sit 1 dB below the input, both in the summary's RMS figures and as measured from the two files.
TEST_F (RenderTest, DefaultsGiveTheOneDecibelPathWithoutReduction)
{
    // Two channels of a 1 kHz tone at amplitude 0.25. With the default length and rate that is 1 s
    // at 48 kHz, 48000 samples.
    const auto in = writeWav ("in.wav", 2, 1000.0, 0.25f);
    const auto out = file ("out.wav");
    const auto summary = report ({ in.getFullPathName(), out.getFullPathName() });

    EXPECT_EQ ((double) summary["maxGainReductionDb"], 0.0);
    EXPECT_EQ ((int) summary["latencySamples"], 0);
    // Only the difference is checked: a level change of -1 dB passes within 0.05 dB, whatever the
    // absolute RMS.
    EXPECT_NEAR ((double) summary["outputRmsDb"] - (double) summary["inputRmsDb"], -1.0, 0.05);

    const auto a = read (in), b = read (out);
    ASSERT_EQ (b.getNumSamples(), a.getNumSamples());
    // Both levels are taken from sample 4800, 0.1 s in at 48 kHz, so the first tenth of a second
    // counts in neither.
    EXPECT_NEAR (rmsDb (b, 4800) - rmsDb (a, 4800), -1.0, 0.05);
    EXPECT_FALSE (home.presetFolder().exists()) << "a batch render leaves the preset folder alone";
}

// knob2 at 20, inside its 0 to 25 range, with AttacK power off must reach more than 6 dB peak and
// 3 dB mean reduction. Its output level must also differ from a render of the same input at the
// defaults.
TEST_F (RenderTest, SmashShowsReductionInTheSummaryAndTheLevels)
{
    const auto in = writeWav ("in.wav", 2, 1000.0, 0.5f);
    const auto plain = report ({ in.getFullPathName(), file ("a.wav").getFullPathName() });
    // Each --set takes one ID=VALUE argument. A name with a space, such as "AttacK power=off", is
    // a single element of the list.
    const auto squeezed = report ({ in.getFullPathName(), file ("b.wav").getFullPathName(), "--set", "knob2=20",
                                    "--set", "AttacK power=off" });

    EXPECT_GT ((double) squeezed["maxGainReductionDb"], 6.0);
    EXPECT_GT ((double) squeezed["meanGainReductionDb"], 3.0);
    EXPECT_NE ((double) squeezed["outputRmsDb"], (double) plain["outputRmsDb"]);
}

TEST_F (RenderTest, MonoAndStereoKeepTheirChannels)
{
    for (const int channels : { 1, 2 })
    {
        const auto in = writeWav ("in" + juce::String (channels) + ".wav", channels, 440.0, 0.3f, 0.5);
        const auto out = file ("out" + juce::String (channels) + ".aiff");
        ASSERT_EQ (run ({ in.getFullPathName(), out.getFullPathName(), "--quiet" }).exitCode, 0);
        const auto b = read (out);
        EXPECT_EQ (b.getNumChannels(), channels);
        // 0.5 s at 48 kHz is 24000 samples; the render must neither add nor drop any, in either
        // channel layout.
        EXPECT_EQ (b.getNumSamples(), 24000);
    }
}

TEST_F (RenderTest, EveryOversamplingChoiceNullsAgainstTheInputWhenDry)
{
    // Dry only at unity: after latency compensation the output lines up with
    // the input, up to the fraction of a sample the oversampling filters add.
    const auto in = writeWav ("in.wav", 2, 100.0, 0.5f);
    const auto a = read (in);

    // SCOPED_TRACE tags every failure in the pass with the oversampling choice under test.
    for (const auto* os : { "off", "2x", "4x", "8x" })
    {
        SCOPED_TRACE (os);
        const auto out = file (juce::String ("out-") + os + ".wav");
        ASSERT_EQ (run ({ in.getFullPathName(), out.getFullPathName(), "--os", os, "--set", "knob7=0",
                          "--set", "knob8=-10", "--float", "--quiet" }).exitCode, 0);
        auto b = read (out);
        ASSERT_EQ (b.getNumSamples(), a.getNumSamples());

        // Adding the input at gain -1 leaves b holding output minus input, the residual.
        for (int ch = 0; ch < 2; ++ch)
            b.addFrom (ch, 0, a, ch, 0, a.getNumSamples(), -1.0f);

        // The residual is measured relative to the input, from sample 4800 on. For example, a
        // residual with a thousandth of the input's RMS gives -60.
        const auto residual = rmsDb (b, 4800) - rmsDb (a, 4800);

        // Without oversampling nothing but rounding may remain. Each oversampled choice only has
        // to reach -30 dB.
        if (juce::String (os) == "off")
            EXPECT_LT (residual, -140.0);
        else
            EXPECT_LT (residual, -30.0);
    }
}

// A preset file holding knob2=14, TypeB power on and knob6=8000 must render to exactly the same
// bytes as those three values given with --set.
TEST_F (RenderTest, PresetFileEqualsTheSameSettingsGivenOnTheCommandLine)
{
    const auto presetFile = file ("Strong.rcp");
    {
        // The processor lives only in this block; only the state it writes into the .rcp file is
        // used afterwards.
        GuipluginAudioProcessor p;
        setPlain (p, "knob2", 14.0f);
        // A plain value of 1.0 for the switch is what "TypeB power=on" must match for the two
        // renders to agree.
        setPlain (p, "TypeB power", 1.0f);
        setPlain (p, "knob6", 8000.0f);
        ASSERT_TRUE (presetFile.replaceWithData (stateOf (p).getData(), stateOf (p).getSize()));
    }

    const auto in = writeWav ("in.wav", 2, 300.0, 0.6f);
    ASSERT_EQ (run ({ in.getFullPathName(), file ("a.wav").getFullPathName(), "--preset", presetFile.getFullPathName(), "--float" }).exitCode, 0);
    ASSERT_EQ (run ({ in.getFullPathName(), file ("b.wav").getFullPathName(), "--set", "knob2=14", "--set", "TypeB power=on",
                      "--set", "knob6=8000", "--float" }).exitCode, 0);

    // The whole files are compared, headers included.
    EXPECT_TRUE (sameBytes (file ("a.wav"), file ("b.wav")));
}

TEST_F (RenderTest, BlockSizeDoesNotChangeTheOutput)
{
    const auto in = writeWav ("in.wav", 2, 150.0, 0.7f);
    // Blocks of 64 and of 4096 samples, with 4x oversampling and knob2=12, must give the same
    // samples within 1e-6.
    ASSERT_EQ (run ({ in.getFullPathName(), file ("a.wav").getFullPathName(), "--block", "64", "--os", "4x", "--set", "knob2=12", "--float" }).exitCode, 0);
    ASSERT_EQ (run ({ in.getFullPathName(), file ("b.wav").getFullPathName(), "--block", "4096", "--os", "4x", "--set", "knob2=12", "--float" }).exitCode, 0);

    const auto a = read (file ("a.wav")), b = read (file ("b.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    // ASSERT_NEAR stops at the first sample off by more than 1e-6, and the streamed index names
    // it.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1e-6f) << i;
}

// Every bad invocation must exit non-zero with a single line holding its message, create no output
// file, and leave no .tmp file in the folder.
TEST_F (RenderTest, BadInputGetsOneClearLineAndNoOutput)
{
    const auto in = writeWav ("in.wav", 2, 440.0, 0.3f, 0.2);
    const auto out = file ("out.wav");
    // Fixtures for the failures: a preset of plain text, a .wav of plain text, a folder with no
    // "deeper" inside it so a path through it cannot be written, and an .mp3 holding three
    // letters.
    ASSERT_TRUE (file ("garbage.rcp").replaceWithText ("this is not a preset"));
    ASSERT_TRUE (file ("text.wav").replaceWithText ("RIFF? no"));
    ASSERT_TRUE (file ("sub").createDirectory());
    ASSERT_TRUE (file ("in.mp3").replaceWithText ("ID3"));

    {
        // A silent 16-bit WAV of 100 frames with three channels, a count the renderer refuses.
        juce::AudioBuffer<float> b (3, 100);
        b.clear();
        juce::WavAudioFormat wav;
        // The writer takes the released stream. Leaving the block destroys the writer, finishing
        // the file before any case reads it.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file ("three.wav").createOutputStream().release(), 48000.0, 3, 16, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, 100);
    }

    const auto i = in.getFullPathName(), o = out.getFullPathName();
    struct Case { juce::StringArray args; const char* message; };
    const Case cases[] = {
        { { file ("missing.wav").getFullPathName(), o }, "input not found" },
        { { file ("text.wav").getFullPathName(), o }, "not a readable" },
        { { file ("in.mp3").getFullPathName(), o }, "unsupported input format" },
        { { i, file ("out.ogg").getFullPathName() }, "unsupported output format" },
        { { file ("three.wav").getFullPathName(), o }, "3 channels" },
        { { i, o, "--set", "knob22=3" }, "did you mean \"knob2\"" },
        { { i, o, "--set", "AttacK Power=on" }, "did you mean \"AttacK power\"" },
        { { i, o, "--set", "knob2=30" }, "between 0 and 25" },
        { { i, o, "--set", "knob2=loud" }, "needs a number" },
        { { i, o, "--set", "phasE power=maybe" }, "on/off" },
        { { i, o, "--os", "16x" }, "off|2x|4x|8x" },
        { { i, o, "--preset", file ("garbage.rcp").getFullPathName() }, "not a QuillonV2 preset" },
        { { i, o, "--preset", file ("nope.rcp").getFullPathName() }, "cannot read preset" },
        { { i, file ("sub/deeper/out.wav").getFullPathName() }, "cannot write" },
        { { i, o, "--block", "0" }, "--block" },
        { { i, o, "--report", "xml" }, "--report" },
        { { i }, "expected INPUT and OUTPUT" },
        { { i, o, "--frobnicate" }, "unknown option" },
        { { i, o, "--automate", "knob2=3" }, "ID=VALUE@SECONDS" },
        { { i, o, "--automate", "knob2=3@-1" }, "0 seconds or more" },
        { { i, o, "--automate", "knob2=3@soon" }, "0 seconds or more" },
        { { i, o, "--automate", "knob22=3@0.1" }, "did you mean \"knob2\"" },
        { { i, o, "--automate", "knob2=30@0.1" }, "between 0 and 25" },
        { { i, o, "--automate", "knob2=3@0.2" }, "the input ends at 0.200 s" },
        { { "--snapshot", file ("s.png").getFullPathName(), "--automate", "knob2=3@0" }, "INPUT OUTPUT renders only" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto r = run (c.args);
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        // After trimming, no newline may remain: the message is exactly one line.
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line";
        // Every case writes to the same o, so a file left by one failure would also fail each case
        // after it.
        EXPECT_FALSE (out.exists());
    }

    // Checked once, after all the cases: none of them may leave a file matching *.tmp in the test
    // folder.
    EXPECT_EQ (home.folder.getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0);
}

// An automation point at 0.5 s must act on exactly sample 24000, with the same result whether a
// block boundary falls on it or not.
TEST_F (RenderTest, AutomationTakesEffectAtItsSampleWhateverTheBlockSize)
{
    const auto in = writeWav ("in.wav", 2, 150.0, 0.5f);
    // Each render gets the input and its output path first, then the extra arguments, then float
    // output, no progress text and knob2=12. It returns the samples written.
    const auto render = [&] (const char* name, juce::StringArray extra)
    {
        extra.insert (0, in.getFullPathName());
        extra.insert (1, file (name).getFullPathName());
        extra.addArray ({ "--float", "--quiet", "--set", "knob2=12" });
        const auto r = run (extra);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return read (file (name));
    };

    // 0.5 s at 48 kHz is sample 24000: inside a block of 512, on one of 100.
    constexpr int changeAt = 24000;
    const auto plain = render ("plain.wav", {});
    // Blocks of 512 start at 23552 and 24064, so the change lands 448 samples into a block. With
    // blocks of 100 it lands on the boundary at 24000.
    const auto split = render ("split.wav", { "--block", "512", "--automate", "knob8=-30@0.5", "--automate", "phasE power=on@0.5" });
    const auto aligned = render ("aligned.wav", { "--block", "100", "--automate", "knob8=-30@0.5", "--automate", "phasE power=on@0.5" });
    ASSERT_EQ (split.getNumSamples(), plain.getNumSamples());
    ASSERT_EQ (aligned.getNumSamples(), plain.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
    {
        // Exact equality: up to the change, the automated render must match the plain one bit for
        // bit.
        for (int i = 0; i < changeAt; ++i)
            ASSERT_EQ (split.getSample (ch, i), plain.getSample (ch, i)) << "before the change, sample " << i;

        // Over the whole file, the two block sizes must agree within 1e-6 on every sample.
        for (int i = 0; i < split.getNumSamples(); ++i)
            ASSERT_NEAR (split.getSample (ch, i), aligned.getSample (ch, i), 1e-6f) << "sample " << i;
    }

    // Both changes are heard from their sample on: Output Gain from its
    // default of -10 dB to -30 dB, and the polarity turned over.
    EXPECT_NE (split.getSample (0, changeAt + 1), plain.getSample (0, changeAt + 1));
    // From 0.75 s on, the step from -10 to -30 must show as a 20 dB RMS difference, within 0.05
    // dB.
    EXPECT_NEAR (rmsDb (split, 36000) - rmsDb (plain, 36000), -20.0, 0.05);
    // The product is below zero only when the two samples have opposite signs.
    EXPECT_LT (split.getSample (0, 36080) * plain.getSample (0, 36080), 0.0f); // near a crest of the 150 Hz tone
}

// Switching to 4x oversampling at 0.25 s changes the latency mid-render. The output must keep the
// start's latency of 0, and a single stderr line must say so.
TEST_F (RenderTest, AnAutomatedOversamplingChangeKeepsTheStartLatencyAndSaysSo)
{
    const auto in = writeWav ("in.wav", 2, 150.0, 0.5f, 0.5);
    // --quiet is given, yet the latency note must still reach stderr.
    const auto r = run ({ in.getFullPathName(), file ("out.wav").getFullPathName(), "--quiet", "--automate", "os=4x@0.25" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.err.contains ("latency changed from 0 to")) << r.err;
    EXPECT_TRUE (r.err.contains ("aligned to the 0 in effect at the start")) << r.err;
    EXPECT_EQ (r.err.trim().indexOfChar ('\n'), -1) << "one line";
    // With a start latency of 0, the 0.5 s input comes out at its full 24000 samples.
    EXPECT_EQ (read (file ("out.wav")).getNumSamples(), 24000);
}

//==============================================================================
TEST_F (RenderTest, APresetIsReadThroughThePresetFilesOwnReader)
{
    const auto in = writeWav ("in.wav", 2, 440.0, 0.3f, 0.2);
    const auto out = file ("out.wav");

    // One byte more than any preset may have, as a hole that costs no disk.
    const auto big = file ("big.rcp");
    ASSERT_TRUE (big.create().wasOk());
    // truncate() returns 0 on success; it lengthens the empty file to maxPresetFileSize + 1 bytes.
    ASSERT_EQ (truncate (big.getFullPathName().toRawUTF8(), (off_t) ProcessorPresetManager::maxPresetFileSize + 1), 0);

    // /dev/zero never ends, so it must be refused as not a regular file. The big file must be
    // refused for its size.
    const struct { const char* preset; const char* message; } cases[] =
    {
        { "/dev/zero", "cannot read preset /dev/zero: not a regular file" },
        { "big.rcp", "larger than 16 MB" },
    };

    // Three times what a render needs; a read without end runs out of it in
    // a second. Sanitizers reserve terabytes of address space at start, so
    // there the renderer runs unbounded.
    RunOptions bounded;
   #if ! (defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__))
    // 1 << 30 bytes is 1 GiB of address space.
    bounded.addressSpaceLimitBytes = (rlim_t) 1 << 30;
   #endif

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        // getChildFile keeps an absolute path such as /dev/zero as it is, and puts a relative name
        // in the test folder, the parent of file ("x").
        const auto r = run ({ in.getFullPathName(), out.getFullPathName(), "--preset",
                              file ("x").getParentDirectory().getChildFile (c.preset).getFullPathName() }, bounded);
        // Exit code 1 exactly: a process ended by a signal reports -1, and the signal number is
        // printed on failure.
        EXPECT_EQ (r.exitCode, 1) << "signal " << r.signal;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line";
        EXPECT_FALSE (out.exists());
    }
}

// A preset with unusable values still renders. Each replaced value is listed in the JSON summary
// and on stderr, with its reason and the value used.
TEST_F (RenderTest, APresetsUnusableValuesAreReportedWithWhatWasUsedInstead)
{
    const auto in = writeWav ("in.wav", 2, 440.0, 0.3f, 0.2);
    const auto preset = file ("Odd.rcp");
    {
        GuipluginAudioProcessor p;
        // copyState gives a tree that can be edited and written without touching the processor's
        // own state.
        auto tree = p.valueTreeState->copyState();
        const auto set = [&tree] (const char* id, const juce::var& value)
        {
            tree.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);
        };

        // Per the table below: 40 is above smash's range and 25 is used, and -5 is below
        // preLowCut's and 20 is used. A word is not a number, and a NaN is not finite.
        set (ParameterIds::smash, 40.0);
        set (ParameterIds::preLowCut, -5.0);
        set (ParameterIds::outputGain, "loud");
        set (ParameterIds::crust, std::numeric_limits<double>::quiet_NaN());
        set (ParameterIds::dryWet, 50.0);   // usable, and used as it is

        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);
        ASSERT_TRUE (preset.replaceWithData (stream.getData(), stream.getDataSize()));
    }

    // Stored: what the file held, where a test can tell it.
    const struct { const char* id; const char* reason; double used; const char* stored; } expected[] =
    {
        { ParameterIds::crust,      "not finite",      0.0,   nullptr },
        { ParameterIds::smash,      "above the range", 25.0,  "40" },
        { ParameterIds::preLowCut,  "below the range", 20.0,  "-5" },
        { ParameterIds::outputGain, "not a number",    -10.0, "loud" },
    };

    const auto summary = report ({ in.getFullPathName(), file ("a.wav").getFullPathName(), "--preset", preset.getFullPathName() });
    const auto* list = summary["presetValuesReplaced"].getArray();
    ASSERT_NE (list, nullptr) << juce::JSON::toString (summary);
    // Exactly four entries: dryWet's usable 50 must not be listed.
    ASSERT_EQ (list->size(), (int) std::size (expected)) << juce::JSON::toString (summary);

    // A render without --report gives the stderr text to compare with the summary.
    const auto text = run ({ in.getFullPathName(), file ("b.wav").getFullPathName(), "--preset", preset.getFullPathName() });
    ASSERT_EQ (text.exitCode, 0) << text.output;

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.id);
        // Entries are found by id, so their order in the list does not matter.
        const auto* entry = std::find_if (list->begin(), list->end(), [&] (const juce::var& v) { return v["id"].toString() == e.id; });
        ASSERT_NE (entry, list->end());
        EXPECT_EQ ((*entry)["reason"].toString(), e.reason);
        EXPECT_DOUBLE_EQ ((double) (*entry)["used"], e.used);

        if (e.stored != nullptr)
        {
            // Cutting at ".0" turns "40.0" into "40" and "-5.0" into "-5"; text with no ".0", such
            // as "loud", stays whole. Crust's row has no stored text, so it skips this check.
            EXPECT_EQ ((*entry)["stored"].toString().upToFirstOccurrenceOf (".0", false, false), e.stored);
        }

        // The expected line is built from the summary's own stored text, so stderr and JSON must
        // agree. For example, smash's line must name "above the range" and 25.
        EXPECT_TRUE (text.err.contains (juce::String (e.id) + ": stored \"" + (*entry)["stored"].toString() + "\" is " + e.reason
                                        + ", " + juce::String (e.used) + " used instead")) << text.err;
    }

    // A preset whose every value is usable replaces nothing, and says nothing.
    {
        // The file is overwritten with a fresh processor's state, whose values are all usable.
        GuipluginAudioProcessor p;
        ASSERT_TRUE (preset.replaceWithData (stateOf (p).getData(), stateOf (p).getSize()));
    }

    const auto clean = report ({ in.getFullPathName(), file ("c.wav").getFullPathName(), "--preset", preset.getFullPathName() });
    // The list must be present and empty, not left out.
    ASSERT_NE (clean["presetValuesReplaced"].getArray(), nullptr);
    EXPECT_TRUE (clean["presetValuesReplaced"].getArray()->isEmpty());
    EXPECT_FALSE (run ({ in.getFullPathName(), file ("d.wav").getFullPathName(), "--preset", preset.getFullPathName() })
                      .err.contains ("cannot be used"));
}

// Loading a preset by path must leave the preset folder alone. Only --use-preset-folder creates
// it, with Default.rcp and one .rcp per factory preset.
TEST_F (RenderTest, OnlyWhenAskedDoesARenderMakeThePresetFolder)
{
    const auto in = writeWav ("in.wav", 2, 440.0, 0.3f, 0.2);
    const auto preset = file ("Mine.rcp");
    {
        GuipluginAudioProcessor p;
        ASSERT_TRUE (preset.replaceWithData (stateOf (p).getData(), stateOf (p).getSize()));
    }

    ASSERT_EQ (run ({ in.getFullPathName(), file ("a.wav").getFullPathName(), "--preset", preset.getFullPathName() }).exitCode, 0);
    EXPECT_FALSE (home.presetFolder().exists()) << "loading a preset file of the user's own";

    ASSERT_EQ (run ({ in.getFullPathName(), file ("b.wav").getFullPathName(), "--use-preset-folder" }).exitCode, 0);
    EXPECT_TRUE (home.presetFolder().getChildFile ("Default.rcp").existsAsFile());
    EXPECT_EQ (home.presetFolder().getChildFile (FactoryPresets::folderName).getNumberOfChildFiles (juce::File::findFiles, "*.rcp"),
               (int) std::size (FactoryPresets::presets));
}

// quillon-render's --help, manual page and bash completion come from one option
// table: every option in it is one the program takes, the manual page renders
// without a warning, the completion offers options, parameter IDs and values, and
// --rate's range is given as each mode takes it.

#include "RenderTestHelpers.h"

#include "Options.h"
#include "ParameterIds.h"

namespace
{
// An exit code of -1 stays when the process could not be started.
struct Outcome
{
    int exitCode = -1;
    juce::String output;   // stdout and stderr
};

// Standard output and standard error come back merged into one string.
Outcome runTool (const juce::StringArray& args)
{
    juce::ChildProcess child;

    if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    // Reading until the output closes comes before the wait, so the exit code is read after the
    // child is done writing. The wait is bounded at 60 seconds.
    auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    return { (int) child.getExitCode(), output };
}

class DocsTest : public RenderTest
{
protected:
    void SetUp() override
    {
        // Generates the manual page and the completion script afresh for each test, with "1.0.0"
        // as the version argument.
        const auto result = runTool ({ QUILLON_RENDER_DOCS_PATH, manPage.getFullPathName(),
                                       completion.getFullPathName(), "1.0.0" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }

    // The replies of the completion function for a command line already split
    // into words as bash splits it, the last one being completed.
    juce::StringArray complete (const juce::StringArray& words)
    {
        juce::String script;
        // Sources the completion, moves into the folder of sample files, fills COMP_WORDS and
        // COMP_CWORD as bash would, calls `_quillon_render` and prints each reply on its own line.
        script << "source " << completion.getFullPathName().quoted ('\'') << "; cd "
               << files.getFullPathName().quoted ('\'') << "; COMP_WORDS=(";

        // Each word is single-quoted, with an embedded ' written as '\'' so it stays part of the
        // word: it's becomes 'it'\''s'.
        for (const auto& w : words)
            script << "'" << w.replace ("'", "'\\''") << "' ";

        // COMP_CWORD is the index of the last word: { "quillon-render", "--s" } gives 1.
        script << "); COMP_CWORD=" << (words.size() - 1)
               << "; _quillon_render; printf '%s\\n' \"${COMPREPLY[@]}\"";

        const auto result = runTool ({ "bash", "-c", script });
        juce::StringArray replies;
        replies.addLines (result.output.trimEnd());
        // An empty COMPREPLY prints a single empty line, which is dropped here so "no replies"
        // compares as an empty list.
        replies.removeEmptyStrings();
        // Sorted case-sensitively, as the expected lists are, so only the set of replies matters.
        replies.sort (false);
        return replies;
    }

    const juce::File manPage = file ("quillon-render.1"), completion = file ("quillon-render.bash");

    // Where the completion looks for files.
    const juce::File files = file ("files");
};
} // namespace

//==============================================================================
TEST_F (RenderTest, EveryOptionInTheTableIsTakenAndListedByHelp)
{
    const auto help = run ({ "--help" });
    ASSERT_EQ (help.exitCode, 0);

    for (const auto& o : RenderOptions::options)
    {
        SCOPED_TRACE (o.name);
        // The leading space keeps an option from being matched inside a longer one.
        EXPECT_TRUE (help.out.contains (juce::String (" ") + o.name)) << help.out;

        // A value the parser will complain about, if at all, for its content only.
        juce::StringArray args { o.name };

        // Word options get the first of their listed words and the rest get "1". Only "unknown
        // option" is checked, so a value the parser rejects for its content still passes.
        if (o.argument != nullptr)
            args.add (o.value == RenderOptions::ValueKind::word ? juce::String (o.words).upToFirstOccurrenceOf (" ", false, false)
                                                            : juce::String ("1"));

        const auto result = run (args);
        EXPECT_FALSE (result.err.contains ("unknown option")) << result.err;

        if (o.alias != nullptr)
        {
            // An alias is checked on its own, without a value.
            EXPECT_FALSE (run ({ o.alias }).err.contains ("unknown option"));
        }
    }

    // Nothing past 80 columns.
    juce::StringArray lines;
    lines.addLines (help.out);

    for (const auto& line : lines)
        EXPECT_LE (line.length(), 80) << line;
}

TEST_F (DocsTest, ManualPageRendersWithoutWarningsAndHoldsEveryOptionAndParameter)
{
    // With -ww all warnings are on and -z discards the formatted output, so any output at all is a
    // warning.
    const auto groff = runTool ({ "groff", "-man", "-ww", "-z", manPage.getFullPathName() });
    EXPECT_EQ (groff.exitCode, 0);
    EXPECT_EQ (groff.output, "") << "groff warns about the manual page";

    const auto text = manPage.loadFileAsString();

    // Each heading must be a `.SH` line of its own.
    for (const auto* section : { "NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "PARAMETERS", "HOW IT IS VOICED",
                                 "EXIT STATUS", "EXAMPLES" })
        EXPECT_TRUE (text.contains (juce::String ("\n.SH ") + section + "\n")) << section;

    // As man shows it, plain text.
    const auto shown = runTool ({ "groff", "-man", "-Tascii", "-P", "-cbou", manPage.getFullPathName() }).output;

    for (const auto& o : RenderOptions::options)
        EXPECT_TRUE (shown.contains (o.name)) << o.name;

    for (const auto* id : ParameterIds::all)
        EXPECT_TRUE (shown.contains (id)) << id;

    // Spot checks that the parameter table shows a number's range and default, and a choice's
    // values and default.
    EXPECT_TRUE (shown.contains ("Crust in dB: -24 to 10 (default 0)")) << shown;
    EXPECT_TRUE (shown.contains ("off, 2x, 4x, 8x (default off)")) << shown;
}

TEST_F (DocsTest, CompletionParsesAndOffersOptionsParametersAndValues)
{
    // `bash -n` parses the script without running it.
    EXPECT_EQ (runTool ({ "bash", "-n", completion.getFullPathName() }).exitCode, 0);

    // The folder holds a directory, audio files (one with an upper-case extension), a preset, a
    // PNG and a text file. The cases check which of these each position offers.
    ASSERT_TRUE (files.getChildFile ("Takes").createDirectory());

    for (const auto* name : { "kick.wav", "snare.FLAC", "notes.txt", "Drum Bus.rcp", "sheet.png" })
        ASSERT_TRUE (files.getChildFile (name).replaceWithText ("x"));

    struct Case { const char* what; juce::StringArray words, expected; };
    const Case cases[] = {
        { "options",                    { "quillon-render", "--s" },                       { "--scale", "--set", "--signal", "--snapshot" } },
        { "--report's words",           { "quillon-render", "--report", "" },              { "json", "text" } },
        { "--os's words",               { "quillon-render", "--os", "2" },                 { "2x" } },
        { "--signal's words",           { "quillon-render", "--signal", "" },
                                        juce::StringArray::fromTokens (TestMaterial::names, " ", "") },
        { "audio files for INPUT",      { "quillon-render", "" },                          { "Takes", "kick.wav", "snare.FLAC" } },
        { "presets for --preset",       { "quillon-render", "--preset", "D" },             { "Drum Bus.rcp" } },
        { "PNGs for --measure",         { "quillon-render", "--measure", "" },             { "Takes", "sheet.png" } },
        { "nothing for a number",       { "quillon-render", "--block", "" },               {} },
        { "IDs after --set",            { "quillon-render", "--set", "kno" },
                                        { "knob1=", "knob2=", "knob3=", "knob4=", "knob5=", "knob6=", "knob7=", "knob8=" } },
        { "an ID with a space, escaped", { "quillon-render", "--set", "Att" },            { "AttacK\\ power=" } },
        { "escaped as typed",           { "quillon-render", "--set", "phasE\\ p" },        { "phasE\\ power=" } },
        { "a choice's values after =",  { "quillon-render", "--set", "os", "=" },          { "2x", "4x", "8x", "off" } },
        { "a switch's values",          { "quillon-render", "--set", "TypeB\\ power", "=", "o" }, { "off", "on" } },
        { "no values for a number",     { "quillon-render", "--set", "knob2", "=", "" },   {} },
        { "\"=\" not a word break",     { "quillon-render", "--set", "os=4" },             { "os=4x" } },

        // --automate ID=VALUE@SECONDS: the same IDs and values, a value with the "@" its time follows.
        { "IDs after --automate",       { "quillon-render", "--automate", "kno" },
                                        { "knob1=", "knob2=", "knob3=", "knob4=", "knob5=", "knob6=", "knob7=", "knob8=" } },
        { "an ID with a space after --automate", { "quillon-render", "--automate", "Att" }, { "AttacK\\ power=" } },
        { "a choice's values after --automate's =", { "quillon-render", "--automate", "os", "=" },
                                        { "2x@", "4x@", "8x@", "off@" } },
        { "a switch's values after --automate", { "quillon-render", "--automate", "phasE\\ power", "=", "o" },
                                        { "off@", "on@" } },
        { "no values for a number after --automate", { "quillon-render", "--automate", "knob2", "=", "" }, {} },
        { "--automate, \"=\" not a word break", { "quillon-render", "--automate", "os=4" }, { "os=4x@" } },
        { "nothing for the time",       { "quillon-render", "--automate", "knob2", "=", "3", "@", "" }, {} },
        { "nothing for the time, \"@\" not a word break", { "quillon-render", "--automate", "knob2=3@" }, {} },
        { "files again after an automation", { "quillon-render", "--automate", "knob2", "=", "3", "@", "1", "k" },
                                        { "kick.wav" } },
    };

    for (const auto& c : cases)
    {
        // Sorted the same way as the replies, and both are joined with " | " so a mismatch prints
        // readably.
        auto expected = c.expected;
        expected.sort (false);
        EXPECT_EQ (complete (c.words).joinIntoString (" | "), expected.joinIntoString (" | ")) << c.what;
    }
}

//==============================================================================
// An example's wording says what its command sets, in the words of the
// parameter table the manual page lists: every parameter the command sets is
// named as the plug-in names it, and the wording holds to what the parameter
// does ("Phase on/off" turns the processed signal only, so it is no polarity
// switch for the track).
TEST_F (RenderTest, ExamplesNameWhatTheySetAndSayWhatItDoes)
{
    // The processor is used only to look up each parameter's display name.
    GuipluginAudioProcessor processor;

    struct Wording
    {
        const char* id;
        juce::StringArray says, neverSays;
    };

    const Wording wordings[] = {
        { ParameterIds::phasePower, { "processed signal" }, { "polarity", "invert" } },
    };

    juce::StringArray idsSet;

    for (const auto& example : RenderOptions::examples)
    {
        const juce::String what (example.what);
        SCOPED_TRACE (what);

        // The command as the shell splits it: "phasE power=on" is one word.
        juce::StringArray words;
        // Splits on spaces, newlines and line-continuation backslashes, while a double-quoted span
        // stays one word.
        words.addTokens (example.command, " \n\\", "\"");
        words.removeEmptyStrings();

        // Stopping one short keeps `words[i + 1]` inside the array.
        for (int i = 0; i + 1 < words.size(); ++i)
        {
            juce::String id;

            // --set and --automate carry the ID before "=". --os sets the oversampling parameter.
            if (words[i] == "--set" || words[i] == "--automate")
                id = words[i + 1].unquoted().upToFirstOccurrenceOf ("=", false, false);
            else if (words[i] == "--os")
                id = ParameterIds::oversampling;
            else
                continue;

            auto* p = processor.valueTreeState->getParameter (id);
            ASSERT_NE (p, nullptr) << "no parameter " << id;
            // The name is fetched at up to 100 characters and trimmed, then looked for in the
            // example's wording regardless of case.
            EXPECT_TRUE (what.containsIgnoreCase (p->getName (100).trim())) << "does not name " << p->getName (100).trim();
            idsSet.add (id);

            for (const auto& w : wordings)
            {
                if (id != w.id)
                    continue;

                for (const auto& word : w.says)
                    EXPECT_TRUE (what.contains (word)) << "does not say \"" << word << "\"";

                for (const auto& word : w.neverSays)
                    EXPECT_FALSE (what.containsIgnoreCase (word)) << "says \"" << word << "\"";
            }
        }
    }

    // The wordings above are about examples that are there.
    for (const auto& w : wordings)
        EXPECT_TRUE (idsSet.contains (w.id)) << "no example sets " << w.id;
}

//==============================================================================
// --rate's range differs by mode: --help and the manual page give each, and the
// program takes just that range in each mode (and --rate nowhere else).
TEST_F (DocsTest, RateRangeIsGivenPerModeAndIsTheOneTaken)
{
    using namespace RenderOptions;
    // Builds the text "MODE, LO to MAX", with MAX taken from `rateMaxHz`.
    const auto range = [] (const char* mode, int lo)
    {
        return juce::String (mode) + ", " + juce::String (lo) + " to " + juce::String (rateMaxHz);
    };

    // Collapses runs of whitespace, so a phrase wrapped across lines in --help or the manual page
    // is still found.
    const auto words = [] (const juce::String& text)
    {
        auto tokens = juce::StringArray::fromTokens (text, " \n\t", "");
        tokens.removeEmptyStrings();
        return tokens.joinIntoString (" ");
    };

    const auto help = words (run ({ "--help" }).out);
    const auto shown = words (runTool ({ "groff", "-man", "-Tascii", "-P", "-cbou", manPage.getFullPathName() }).output);

    for (const auto& text : { help, shown })
    {
        EXPECT_TRUE (text.contains (range ("--make-demo", demoRateMinHz))) << text;
        EXPECT_TRUE (text.contains (range ("--measure", measureRateMinHz))) << text;
        EXPECT_TRUE (text.contains ("keeps its INPUT's rate")) << text;
    }

    const auto demo = file ("demo.wav").getFullPathName(), sheet = file ("sheet.png").getFullPathName();
    const auto in = writeWav ("in.wav", 1, 1000.0, 0.1, 0.1).getFullPathName();
    const auto hz = [] (int rate) { return juce::String (rate); };

    struct Case { juce::StringArray args; const char* refusal; };   // refusal nullptr: taken
    // Each mode is tried at both ends of its range and one past each end. Too low for --measure
    // gets its own message; too high gets the shared range message.
    const Case cases[] = {
        { { "--make-demo", demo, "--rate", hz (demoRateMinHz) },           nullptr },
        { { "--make-demo", demo, "--rate", hz (rateMaxHz) },               nullptr },
        { { "--make-demo", demo, "--rate", hz (demoRateMinHz - 1) },       "between 8000 and 384000" },
        { { "--make-demo", demo, "--rate", hz (rateMaxHz + 1) },           "between 8000 and 384000" },
        { { "--measure", sheet, "--rate", hz (measureRateMinHz) },         nullptr },
        { { "--measure", sheet, "--rate", hz (rateMaxHz) },                nullptr },
        { { "--measure", sheet, "--rate", hz (measureRateMinHz - 1) },     "--rate 44100 or more" },
        { { "--measure", sheet, "--rate", hz (rateMaxHz + 1) },            "between 8000 and 384000" },
        { { in, file ("out.wav").getFullPathName(), "--rate", "48000" },   "keeps its input's rate" },
        { { "--snapshot", file ("s.png").getFullPathName(), "--rate", "48000" }, "goes with --make-demo and --measure" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = run (c.args);

        if (c.refusal == nullptr)
        {
            EXPECT_EQ (result.exitCode, 0) << result.output;
            continue;
        }

        // A refusal exits with 1 and says why in one line.
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.output.contains (c.refusal)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line";
    }

    // A demo at the lowest rate holds that rate.
    ASSERT_EQ (run ({ "--make-demo", demo, "--rate", hz (demoRateMinHz) }).exitCode, 0);
    juce::WavAudioFormat wav;
    // The reader owns the file stream and deletes it with itself.
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file ("demo.wav")), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, (double) demoRateMinHz);
}

// What quillon-render says: the real reason in one line, spellings it takes,
// the JSON report, the progress bar, and the demo in the format it is named.

#include "RenderTestHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A WAV header for 16-bit audio with the given channel count, and a little data.
void writeWavHeader (const juce::File& f, juce::uint16 channels)
{
    // A 44-byte canonical header: the RIFF size counts the 36 bytes after that field up to the
    // data, the fmt chunk is 16 bytes with format 1 (PCM), then channels, rate, byte rate, block
    // align and bit depth.
    juce::MemoryOutputStream s;
    const int dataBytes = 64;
    s.write ("RIFF", 4);
    s.writeInt (36 + dataBytes);
    s.write ("WAVEfmt ", 8);
    s.writeInt (16);
    s.writeShort (1);
    // Casting 65535 to short keeps the bit pattern 0xFFFF, which a reader that takes the field as
    // signed sees as -1; the "65535 channels" case requires that the message never says "-1
    // channels".
    s.writeShort ((short) channels);
    s.writeInt (48000);
    // For 65535 channels, 48000 × 65535 × 2 = 6,291,360,000, which wraps in unsigned arithmetic to
    // 1,996,392,704.
    s.writeInt ((int) (48000u * channels * 2u));   // bytes a second: more than 32 bits hold at this many channels
    s.writeShort ((short) (channels * 2));
    s.writeShort (16);
    s.write ("data", 4);
    s.writeInt (dataBytes);
    s.writeRepeatedByte (0, dataBytes);
    f.replaceWithData (s.getData(), s.getDataSize());
}
} // namespace

//==============================================================================
TEST_F (RenderTest, MessagesNameTheRealReason)
{
    // A valid input that lets the cases which only spoil the output side or an option fail for
    // that reason alone.
    const auto in = writeWav ("in.wav", 2, 440.0, 0.3f, 0.2);
    // The file has a .wav name but text content, so the failure must come from reading it, not
    // from its extension.
    ASSERT_TRUE (file ("text.wav").replaceWithText ("RIFF? no"));
    writeWavHeader (file ("wide.wav"), 65535);
    ASSERT_TRUE (file ("takes").createDirectory());

    const auto i = in.getFullPathName(), o = file ("out.wav").getFullPathName();
    // message must appear in the output; notThis, when not empty, must not appear, which rules out
    // a misleading wording such as "file file" or "not found".
    struct Case { const char* name; juce::StringArray args; juce::String message, notThis; };
    const Case cases[] = {
        { "an unreadable WAV file",   { file ("text.wav").getFullPathName(), o }, "not a readable WAV file: ", "file file" },
        { "65535 channels",           { file ("wide.wav").getFullPathName(), o }, "this one has 65535 channels", "-1 channels" },
        { "a folder as input",        { file ("takes").getFullPathName(), o },    "input is a folder", "not found" },
        { "--float to AIFF",          { i, file ("out.aiff").getFullPathName(), "--float" },
                                      "AIFF cannot hold 32-bit float; drop --float or write .wav", " Hz" },
        { "a missing folder",         { i, file ("missing/deeper/out.wav").getFullPathName() },
                                      "folder " + file ("missing/deeper").getFullPathName() + " does not exist", {} },
        { "a hexadecimal value",      { i, o, "--set", "knob2=0x10" }, "\"knob2\" needs a number, got \"0x10\"", {} },
        { "a hexadecimal scale",      { "--snapshot", file ("x.png").getFullPathName(), "--scale", "0x1" },
                                      "--scale must be a number", {} },
        { "a demo in a format not written", { "--make-demo", file ("demo.ogg").getFullPathName() },
                                      "unsupported output format \".ogg\"", {} },
    };

    // Snapshot of the test folder's top-level entries, compared after every failing run so that no
    // partial output or newly created folder is left behind.
    const auto before = fileNames();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = run (c.args);
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;

        if (c.notThis.isNotEmpty())
        {
            EXPECT_FALSE (r.output.contains (c.notThis)) << r.output;
        }

        // Output is stdout followed by stderr, and trim drops the final newline, so any remaining
        // newline means the reason took more than one line.
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line";
        EXPECT_EQ (fileNames(), before);
    }
}

TEST_F (RenderTest, AFolderThatRefusesFilesIsNamedAsSuch)
{
    // Root ignores directory permissions, so the locked folder only refuses files when the
    // renderer runs as nobody; when that switch is impossible here, the test cannot show anything.
    if (! canRunUnprivileged())
        GTEST_SKIP() << "the renderer cannot be run as an unprivileged user here";

    const auto in = writeWav ("in.wav", 1, 440.0, 0.3f, 0.1);
    const auto locked = file ("locked");
    ASSERT_TRUE (locked.createDirectory());
    // With mode 0555 anyone may list and enter the folder, but no one except root may create
    // entries in it.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);

    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    const auto r = run ({ in.getFullPathName(), locked.getChildFile ("out.wav").getFullPathName() }, unprivileged);

    EXPECT_NE (r.exitCode, 0);
    EXPECT_TRUE (r.output.contains ("permission denied in folder " + locked.getFullPathName())) << r.output;
    EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line";
    // A refused write must not leave even an empty or temporary file in the folder.
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

//==============================================================================
TEST_F (RenderTest, ChoicesAndSwitchesTakeAnyCaseAndNumbersAreDecimal)
{
    const auto in = writeWav ("in.wav", 2, 200.0, 0.5f, 0.5);
    const auto reference = file ("reference.wav");
    // The reference render uses lower-case spellings and a plain "10"; every case below must then
    // produce a byte-identical file, which proves each alternative spelling parses to the same
    // settings.
    ASSERT_EQ (run ({ in.getFullPathName(), reference.getFullPathName(), "--os", "8x", "--set", "phasE power=on",
                      "--set", "knob2=10", "--quiet" }).exitCode, 0);

    struct Case { const char* name; juce::StringArray settings; };
    // The cases cover upper-case choice values, the oversampling factor given through --set, and
    // the decimal forms 1e1 and +10.0 of the number 10, unlike the hexadecimal 0x10 that is
    // refused above.
    const Case cases[] = {
        { "--os 8X",        { "--os", "8X", "--set", "phasE power=on", "--set", "knob2=10" } },
        { "os=8X",          { "--set", "os=8X", "--set", "phasE power=on", "--set", "knob2=10" } },
        { "phasE power=ON", { "--os", "8x", "--set", "phasE power=ON", "--set", "knob2=10" } },
        { "knob2=1e1",      { "--os", "8x", "--set", "phasE power=on", "--set", "knob2=1e1" } },
        { "knob2=+10.0",    { "--os", "8x", "--set", "phasE power=on", "--set", "knob2=+10.0" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same output path is reused, so each case overwrites the previous render before it is
        // compared.
        const auto out = file ("out.wav");
        juce::StringArray args { in.getFullPathName(), out.getFullPathName(), "--quiet" };
        args.addArray (c.settings);
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (sameBytes (out, reference));
    }
}

TEST_F (RenderTest, SilenceIsNullInTheJsonReport)
{
    // Amplitude 0 gives all-zero samples, whose level in dB would be the logarithm of zero.
    const auto in = writeWav ("silence.wav", 2, 100.0, 0.0f, 0.2);
    const auto summary = report ({ in.getFullPathName(), file ("out.wav").getFullPathName() });
    auto* object = summary.getDynamicObject();
    ASSERT_NE (object, nullptr);

    for (const auto* key : { "inputPeakDb", "inputRmsDb", "outputPeakDb", "outputRmsDb", "outputPeakBeforeClippingDb" })
    {
        SCOPED_TRACE (key);
        EXPECT_TRUE (object->hasProperty (key));
        // The key must be present but hold JSON null, which JUCE parses into a void var rather
        // than a number or a string.
        EXPECT_TRUE (summary[key].isVoid()) << summary[key].toString();
    }
}

TEST_F (RenderTest, TheDemoIsWrittenInTheFormatItsExtensionNames)
{
    struct Case { const char* extension; const char* magic; };
    // Each magic value is the first four bytes of its container, and both AIFF extensions expect
    // the FORM chunk.
    const Case cases[] = { { ".wav", "RIFF" }, { ".aiff", "FORM" }, { ".aif", "FORM" }, { ".flac", "fLaC" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        const auto demo = file (juce::String ("demo") + c.extension);
        ASSERT_EQ (run ({ "--make-demo", demo.getFullPathName() }).exitCode, 0);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (demo.loadFileAsData (bytes));
        EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4), c.magic);

        // The header only: JUCE's FLAC decoder left-shifts negative samples,
        // which the sanitizer build stops at.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (demo));
        ASSERT_NE (reader, nullptr);
        // Six seconds at 48 kHz gives 288000 frames.
        EXPECT_EQ (reader->lengthInSamples, 6 * 48000);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
    }
}

TEST_F (RenderTest, TheProgressBarFitsTheTerminalAndTheSummaryStartsOnItsOwnLine)
{
    // The bar shows for renders of more than five seconds.
    const auto in = writeWav ("in.wav", 1, 100.0, 0.5f, 6.0);

    struct Case { int columns, barLength; };
    // The expected bar length is one less than the column count, capped at 47: 30 columns gives
    // 29, while 50 and 100 both give 47.
    const Case cases[] = { { 30, 29 }, { 100, 47 }, { 50, 47 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.columns);
        RunOptions terminal;
        // A positive column count makes the helper attach stderr to a pseudo-terminal of that
        // width instead of a pipe.
        terminal.terminalColumns = c.columns;
        const auto r = run ({ in.getFullPathName(), file ("out.wav").getFullPathName() }, terminal);
        ASSERT_EQ (r.exitCode, 0) << r.output;

        juce::StringArray segments;
        // Splitting on both \r and \n separates each redraw of the bar, which ends with \r, from
        // the summary line.
        segments.addTokens (r.err, "\r\n", {});
        segments.removeEmptyStrings();
        int bars = 0;

        for (const auto& s : segments)
        {
            if (s.startsWith ("["))
            {
                ++bars;
                EXPECT_EQ (s.length(), c.barLength) << s;
            }

            if (s.contains (" -> "))
            {
                EXPECT_TRUE (s.startsWith ("in.wav -> ")) << s;
            }
        }

        EXPECT_GT (bars, 0);
        // The last frame reaches 100% and is followed by \r\n, so the summary starts on a fresh
        // line and not over the bar.
        EXPECT_TRUE (r.err.contains ("] 100%\r\nin.wav -> ")) << r.err;
    }
}

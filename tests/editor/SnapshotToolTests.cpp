/*
 * Checks the render tool's snapshot mode by running it as a child process and comparing the PNG it
 * writes, pixel by pixel, with the editor drawn in this process from the same state. runRender
 * starts the tool and returns its exit code and combined output, and differingPixels counts the
 * pixels that differ. The fixture gives each test a temporary home with an empty snapshots folder.
 * The tests cover defaults, scaled settings with a meter value, and a preset followed by a
 * setting. They also check that the tool leaves the user's settings file alone and that it refuses
 * bad arguments with a single prefixed line.
 */
#include "EditorWindowTestHelpers.h"

namespace
{
// Result of one tool run.
struct ToolRun
{
    int exitCode;
    juce::String output;   // stdout and stderr together
};

// Puts the tool's path in front of the arguments. Throws if the process cannot start. If it has
// not finished after 60 seconds, it is killed first and then an exception is thrown, so a hung
// tool fails the test instead of blocking it.
ToolRun runRender (const juce::StringArray& arguments)
{
    juce::StringArray command { QUILLON_RENDER_PATH };
    command.addArray (arguments);

    juce::ChildProcess child;

    if (! child.start (command))
        throw std::runtime_error ("cannot start quillon-render");

    // The output is collected before the wait, so it is kept even when the exit code later fails
    // an assertion.
    auto output = child.readAllProcessOutput();

    if (! child.waitForProcessToFinish (60000))
    {
        child.kill();
        throw std::runtime_error ("quillon-render did not finish");
    }

    return { (int) child.getExitCode(), output };
}

// Images of different sizes return width times height plus one. That is more than any same-size
// comparison could count, and it is never zero even for an empty image: 10x10 against 10x11 gives
// 101.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight() + 1;

    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

// The home is declared before the folder, and the folder is built from the home, so this member
// order must stay. The constructor creates the folder before each test body runs.
class SnapshotToolTest : public ::testing::Test
{
protected:
    ScopedTempHome home;
    const juce::File folder { home.folder.getChildFile ("snapshots") };

    SnapshotToolTest() { folder.createDirectory(); }
};
} // namespace

//==============================================================================
TEST_F (SnapshotToolTest, DrawsTheEditorAsItLooksWithTheGivenState)
{
    // A preset with settings that show: Smash turned up, polarity and Type IV on.
    const auto presetFile = folder.getChildFile ("Loud.rcp");
    {
        // The writer lives only inside this block, so it is gone before any case runs.
        GuipluginAudioProcessor writer;
        setPlain (writer, ParameterIds::smash, 20.0f);
        setPlain (writer, ParameterIds::phasePower, 1.0f);
        setPlain (writer, ParameterIds::typeD, 1.0f);
        ASSERT_TRUE (writer.presetManager->savePresetInternal (nullptr, presetFile));
    }

    // One snapshot case. It holds the tool arguments that follow the output path, then the scale,
    // meter and preset use expected from them, and the plain values the in-process editor should
    // get.
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        float scale;
        float meter;
        bool usePreset;
        std::vector<std::pair<const char*, float>> settings;
    };

    // The meter value expected when no --meter is given, as used by the defaults case.
    const auto rest = GuipluginAudioProcessor::needlePositionFor (0.0f);

    // The second case shows how arguments map to state: --meter 6 is expected to show as -6, knob2
    // is Smash, and --os 4x becomes plain value 2.
    const Case cases[] =
    {
        { "defaults", {}, 1.0f, rest, false, {} },
        { "settings and meter",
          { "--scale", "0.75", "--meter", "6", "--set", "knob2=12.5", "--set", "TypeC power=on", "--os", "4x" },
          0.75f, GuipluginAudioProcessor::needlePositionFor (-6.0f), false,
          { { ParameterIds::smash, 12.5f }, { ParameterIds::typeC, 1.0f }, { ParameterIds::oversampling, 2.0f } } },
        { "preset then a setting",
          { "--scale", "0.5", "--preset", presetFile.getFullPathName(), "--set", "knob1=-20" },
          0.5f, rest, true,
          { { ParameterIds::crust, -20.0f } } },
    };

    for (const auto& c : cases)
    {
        // The file is deleted before each run so that a picture left by an earlier case cannot
        // pass as this run's output.
        const auto png = folder.getChildFile ("snapshot.png");
        png.deleteFile();

        auto arguments = c.arguments;
        // The snapshot flag and the path always come first, ahead of the case's own arguments.
        arguments.insert (0, "--snapshot");
        arguments.insert (1, png.getFullPathName());

        const auto run = runRender (arguments);
        ASSERT_EQ (run.exitCode, 0) << c.what << ": " << run.output;

        const auto fromTool = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (fromTool.isValid()) << c.what;

        // The same state, drawn here.
        GuipluginAudioProcessor processor;

        // The raw preset file bytes are restored as state, and the settings are applied after
        // them, in the same order the tool is given --preset and --set.
        if (c.usePreset)
        {
            juce::MemoryBlock data;
            ASSERT_TRUE (presetFile.loadFileAsData (data));
            processor.setStateInformation (data.getData(), (int) data.getSize());
        }

        for (const auto& [id, value] : c.settings)
            setPlain (processor, id, value);

        // The meter is set directly on the processor instead of being driven by audio.
        processor.gainReductionValue = c.meter;

        GuipluginAudioProcessorEditor editor (processor);
        // The base size is 1100 by 444, scaled and truncated: a scale of 0.75 gives 825 by 333,
        // and 0.5 gives 550 by 222.
        editor.setSize ((int) (1100.0f * c.scale), (int) (444.0f * c.scale));
        const auto here = snapshotOf (editor).convertedToFormat (juce::Image::RGB);

        // The sizes are checked on their own so a failure names the dimension. differingPixels
        // would only report the area plus one.
        EXPECT_EQ (fromTool.getWidth(), editor.getWidth()) << c.what;
        EXPECT_EQ (fromTool.getHeight(), editor.getHeight()) << c.what;
        EXPECT_EQ (differingPixels (fromTool, here), 0) << c.what;
    }
}

TEST_F (SnapshotToolTest, LeavesTheUsersEditorSizeAlone)
{
    // The settings file the editor size would be stored in, under the temporary home. The tool
    // must not create it.
    const auto settings = home.folder.getChildFile (".config/QuillonV2/QuillonV2.settings");
    const auto png = folder.getChildFile ("big.png");

    const auto run = runRender ({ "--snapshot", png.getFullPathName(), "--scale", "1.5" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // 1100 at scale 1.5 is 1650.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (png).getWidth(), 1650);
    EXPECT_FALSE (settings.exists());
}

// Each list must fail with a nonzero exit, a single output line starting with the tool's prefix,
// and no PNG written. The lists cover a missing path, a scale or meter out of range or not a
// number, audio files next to a snapshot, a non-PNG name, an out-of-range setting, a missing
// preset, and --scale or --meter without --snapshot.
TEST_F (SnapshotToolTest, RefusesBadArgumentsWithOneLine)
{
    const auto png = folder.getChildFile ("refused.png").getFullPathName();

    const juce::StringArray cases[] =
    {
        { "--snapshot" },
        { "--snapshot", png, "--scale", "0" },
        { "--snapshot", png, "--scale", "4.5" },
        { "--snapshot", png, "--scale", "big" },
        { "--snapshot", png, "--meter", "-1" },
        { "--snapshot", png, "--meter", "40.5" },
        { "--snapshot", png, "--meter", "nan" },
        { "--snapshot", png, "in.wav", "out.wav" },
        { "--snapshot", folder.getChildFile ("picture.jpg").getFullPathName() },
        { "--snapshot", png, "--set", "knob1=99" },
        { "--snapshot", png, "--preset", folder.getChildFile ("missing.rcp").getFullPathName() },
        { "--scale", "1" },
        { "--meter", "0.5", "in.wav", "out.wav" },
    };

    for (const auto& arguments : cases)
    {
        const auto run = runRender (arguments);
        // The trailing newline is trimmed first so that it does not count as a second, empty line.
        const auto lines = juce::StringArray::fromLines (run.output.trimEnd());

        EXPECT_NE (run.exitCode, 0) << arguments.joinIntoString (" ");
        EXPECT_EQ (lines.size(), 1) << arguments.joinIntoString (" ") << ":\n" << run.output;
        EXPECT_TRUE (run.output.startsWith ("quillon-render: ")) << run.output;
        EXPECT_FALSE (juce::File (png).exists()) << arguments.joinIntoString (" ");
    }
}

/*
 * Tests of the processor's preset manager against the test fixture's home folder: when the preset
 * folder, "Default.rcp" and the factory set appear on disk, and what saving does. Each test builds
 * one or more processors and drives the manager through scanPresetFolder, preparePresetFolder,
 * savePresetInternal or loadPreset. It then checks the files on disk with the helpers below and
 * the "Current_Selected_Preset" and "Preset_Has_Been_Modified" properties of the value tree state.
 * Failed, empty or read-only saves must leave both the files and those properties as they were.
 */
#include "TestHelpers.h"

#include <functional>
#include <unistd.h>

namespace
{
// The result of loadFileAsData is ignored, so an unreadable file simply fails the later byte
// comparison instead of stopping the test here.
juce::MemoryBlock fileBytes (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block;
}

// Reads straight from the state tree, so a property that was never set comes back as a void var
// and fails comparisons with "Default" or false.
juce::var property (GuipluginAudioProcessor& p, const char* name)
{
    return p.valueTreeState->state.getProperty (name);
}

// Files in the folder itself, hidden ones included, but for the factory set's
// marker (FactoryPresetTests.cpp covers the set).
int countFiles (const juce::File& folder)
{
    const auto marker = folder.getChildFile (FactoryPresets::markerFileName);
    // Only files directly in the folder count, not sub-folders such as the factory set's. For
    // example, Default.rcp, Lead.rcp and the marker give 3 - 1 = 2.
    return folder.getNumberOfChildFiles (juce::File::findFiles, "*") - (marker.existsAsFile() ? 1 : 0);
}
} // namespace

// What a host does with an instance it only scans: make it, read its
// description and state, run it briefly, and delete it. None of that needs
// the preset list, and none of it writes a file.
TEST_F (ProcessorTest, AnInstanceWritesNoFileUntilThePresetListIsNeeded)
{
    const auto filesInHome = [this]
    {
        // Directories count too, so even an empty "Documents" folder made by the scan would fail
        // the check.
        return home.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
    };

    {
        // The instance lives in its own scope, so it is destroyed before the folder is checked.
        GuipluginAudioProcessor p;
        EXPECT_EQ (p.getName(), "QuillonV2");
        EXPECT_EQ (p.getParameters().size(), 16);
        const auto state = stateOf (p);
        p.setStateInformation (state.getData(), (int) state.getSize());
        p.prepareToPlay (48000.0, 512);
        p.releaseResources();
        // Runs pending message-thread work before the instance goes, so a write posted
        // asynchronously would still be caught.
        pumpMessages();
    }

    EXPECT_EQ (filesInHome(), 0) << "a scan wrote into the home folder";

    // Each of these needs the list, and finds the folder made: "Default", the
    // factory set and its marker.
    const auto outside = home.folder.getChildFile ("outside.rcp");

    // Each case is a different way the list becomes needed. Loading a file outside the preset
    // folder must still create the folder.
    const struct { const char* label; std::function<void (GuipluginAudioProcessor&)> need; } cases[] =
    {
        { "the preset box is built", [] (GuipluginAudioProcessor& p) { PresetBox box (*p.presetManager); } },
        { "the preset list is scanned", [] (GuipluginAudioProcessor& p) { p.presetManager->scanPresetFolder(); } },
        { "a preset is loaded", [&] (GuipluginAudioProcessor& p) { EXPECT_TRUE (p.presetManager->loadPreset (outside)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Removing "Documents" removes the folder the previous case made, so each case starts with
        // no preset folder.
        home.folder.getChildFile ("Documents").deleteRecursively();
        {
            // The outside preset is written by a separate instance that is gone before p is made,
            // leaving p as the only instance that can create the folder.
            GuipluginAudioProcessor other;
            const auto state = stateOf (other);
            ASSERT_TRUE (outside.replaceWithData (state.getData(), state.getSize()));
        }

        GuipluginAudioProcessor p;
        EXPECT_FALSE (home.presetFolder().exists());
        c.need (p);

        EXPECT_TRUE (home.presetFolder().getChildFile ("Default.rcp").existsAsFile());
        EXPECT_EQ (FactoryPresets::readMarker (home.presetFolder().getChildFile (FactoryPresets::markerFileName)).version,
                   FactoryPresets::setVersion);
        // The factory sub-folder must hold exactly one .rcp per entry of FactoryPresets::presets.
        EXPECT_EQ (home.presetFolder().getChildFile (FactoryPresets::folderName).getNumberOfChildFiles (juce::File::findFiles, "*.rcp"),
                   (int) std::size (FactoryPresets::presets));
    }
}

TEST_F (ProcessorTest, FirstStartCreatesTheFolderWithADefaultPresetOfTheFreshState)
{
    const auto folder = home.presetFolder();
    ASSERT_FALSE (folder.exists());

    GuipluginAudioProcessor p;
    p.presetManager->scanPresetFolder();
    const auto defaultFile = folder.getChildFile ("Default.rcp");

    ASSERT_TRUE (defaultFile.existsAsFile());
    EXPECT_EQ (countFiles (folder), 1);
    EXPECT_EQ (p.presetManager->presetDirectory, folder);
    EXPECT_EQ (property (p, "Current_Selected_Preset").toString(), "Default");
    EXPECT_EQ (property (p, "Preset_Has_Been_Modified"), juce::var (false));
    // The default file is byte for byte the state of a fresh, untouched instance.
    EXPECT_EQ (fileBytes (defaultFile), stateOf (p));

    // A file's contents restore into another instance like a host state.
    GuipluginAudioProcessor q;
    // knob2 is moved away from 0 first, so reading 0 afterwards proves the value came from the
    // file.
    setPlain (q, "knob2", 9.0f);
    const auto data = fileBytes (defaultFile);
    q.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_FLOAT_EQ (plainValue (q, "knob2"), 0.0f);
}

TEST_F (ProcessorTest, DefaultPresetComesBackButIsNeverRewritten)
{
    const auto defaultFile = home.presetFolder().getChildFile ("Default.rcp");
    // Each start makes one instance, scans once and destroys it, as a fresh launch would.
    const auto start = [] { GuipluginAudioProcessor p; p.presetManager->scanPresetFolder(); };

    start();
    ASSERT_TRUE (defaultFile.deleteFile());
    start();
    ASSERT_TRUE (defaultFile.existsAsFile());

    // An existing Default.rcp is kept whatever it holds, even bytes that are not a state.
    ASSERT_TRUE (defaultFile.replaceWithText ("user's own bytes"));
    start();
    EXPECT_EQ (defaultFile.loadFileAsString(), "user's own bytes");

    // Written when the list is first needed, it still holds the defaults and
    // leaves the instance's own state alone.
    ASSERT_TRUE (defaultFile.deleteFile());
    GuipluginAudioProcessor p;
    GuipluginAudioProcessor fresh;
    // p's state is changed before the scan, so a default file taken from p's current state would
    // show smash 9 or "Lead".
    setPlain (p, ParameterIds::smash, 9.0f);
    p.valueTreeState->state.setProperty (PresetProperties::currentPreset, "Lead", nullptr);
    p.presetManager->scanPresetFolder();

    juce::MemoryBlock written;
    ASSERT_TRUE (defaultFile.loadFileAsData (written));
    fresh.setStateInformation (written.getData(), (int) written.getSize());
    EXPECT_FLOAT_EQ (plainValue (fresh, ParameterIds::smash), 0.0f);
    EXPECT_EQ (property (fresh, "Current_Selected_Preset").toString(), "Default");
    EXPECT_FLOAT_EQ (plainValue (p, ParameterIds::smash), 9.0f);
    EXPECT_EQ (property (p, "Current_Selected_Preset").toString(), "Lead");
}

TEST_F (ProcessorTest, SaveWritesTheHostStateNamedAfterTheFile)
{
    GuipluginAudioProcessor p;
    p.presetManager->preparePresetFolder();
    auto& manager = *p.presetManager;
    const auto target = home.presetFolder().getChildFile ("Lead.rcp");
    // 6000 characters, so any tail of the old contents would remain if the file were overwritten
    // in place rather than replaced whole.
    ASSERT_TRUE (target.replaceWithText (juce::String::repeatedString ("old", 2000))); // longer than a state

    setPlain (p, "knob2", 11.0f);
    // Set first so that the save clearing it can be observed.
    p.valueTreeState->state.setProperty ("Preset_Has_Been_Modified", true, nullptr);
    EXPECT_TRUE (manager.savePresetInternal (nullptr, target));
    EXPECT_EQ (property (p, "Current_Selected_Preset").toString(), "Lead");
    EXPECT_EQ (property (p, "Preset_Has_Been_Modified"), juce::var (false));
    EXPECT_EQ (fileBytes (target), stateOf (p)) << "the file is replaced whole, no old bytes left";
    // Default.rcp and Lead.rcp are the two files.
    EXPECT_EQ (countFiles (home.presetFolder()), 2) << "no temporary file is left behind";
}

TEST_F (ProcessorTest, SavingToNoFileChangesNothing)
{
    GuipluginAudioProcessor p;
    p.presetManager->preparePresetFolder();
    auto& manager = *p.presetManager;
    p.valueTreeState->state.setProperty ("Preset_Has_Been_Modified", true, nullptr);

    // An empty File is the target, so the save must fail without touching anything.
    EXPECT_FALSE (manager.savePresetInternal (nullptr, {}));
    EXPECT_EQ (property (p, "Current_Selected_Preset").toString(), "Default");
    EXPECT_EQ (property (p, "Preset_Has_Been_Modified"), juce::var (true));
    // Only Default.rcp, so nothing was written.
    EXPECT_EQ (countFiles (home.presetFolder()), 1);
}

TEST_F (ProcessorTest, FailedSaveLeavesFilesAndPropertiesAsTheyWere)
{
    GuipluginAudioProcessor p;
    auto& manager = *p.presetManager;
    p.valueTreeState->state.setProperty ("Preset_Has_Been_Modified", true, nullptr);

    const auto aFile = home.folder.getChildFile ("plain-file");
    ASSERT_TRUE (aFile.replaceWithText ("x"));
    const auto aFolder = home.presetFolder().getChildFile ("Folder.rcp");
    // A directory named like a preset, which no file can replace.
    ASSERT_TRUE (aFolder.createDirectory());

    // Unwritable targets that even root cannot write: below a regular file, and a folder.
    for (const auto& target : { aFile.getChildFile ("Lead.rcp"), aFolder })
    {
        SCOPED_TRACE (target.getFullPathName());
        EXPECT_FALSE (manager.savePresetInternal (nullptr, target));
        EXPECT_EQ (property (p, "Current_Selected_Preset").toString(), "Default");
        EXPECT_EQ (property (p, "Preset_Has_Been_Modified"), juce::var (true));
    }

    EXPECT_TRUE (aFolder.isDirectory());
    EXPECT_EQ (aFile.loadFileAsString(), "x");
}

TEST_F (ProcessorTest, ReadOnlyPresetFolderKeepsTheOldPreset)
{
    // Root ignores the folder's permission bits, so the save would succeed and the test would mean
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";

    GuipluginAudioProcessor p;
    p.presetManager->preparePresetFolder();
    const auto folder = home.presetFolder();
    const auto target = folder.getChildFile ("Lead.rcp");
    ASSERT_TRUE (target.replaceWithText ("old preset"));
    ASSERT_TRUE (folder.setReadOnly (true, false));

    EXPECT_FALSE (p.presetManager->savePresetInternal (nullptr, target));
    // Write access is restored before checking, so the folder can be read and removed afterwards.
    folder.setReadOnly (false, false);
    EXPECT_EQ (target.loadFileAsString(), "old preset");
    EXPECT_EQ (property (p, "Current_Selected_Preset").toString(), "Default");
}

TEST_F (ProcessorTest, UnusableDocumentsFolderStillGivesAWorkingProcessor)
{
    // With "Documents" being a file, no preset folder can be created below it.
    ASSERT_TRUE (home.folder.getChildFile ("Documents").replaceWithText ("not a folder"));

    GuipluginAudioProcessor p;
    p.presetManager->scanPresetFolder();
    EXPECT_FALSE (home.presetFolder().exists());
    EXPECT_TRUE (p.presetManager->presetFiles.isEmpty());
    EXPECT_EQ (property (p, "Current_Selected_Preset").toString(), "Default");
    EXPECT_EQ (p.getParameters().size(), 16);
}

TEST_F (ProcessorTest, TwoProcessorsShareOnlyThePresetFolder)
{
    GuipluginAudioProcessor a, b;
    a.presetManager->preparePresetFolder();
    // Separate state trees and managers, but the same directory.
    EXPECT_NE (a.valueTreeState.get(), b.valueTreeState.get());
    EXPECT_NE (a.presetManager.get(), b.presetManager.get());
    EXPECT_EQ (a.presetManager->presetDirectory, b.presetManager->presetDirectory);

    setPlain (a, "knob1", 5.0f);
    EXPECT_FLOAT_EQ (plainValue (b, "knob1"), 0.0f);

    // The result is not checked here; only the properties on both instances are.
    a.presetManager->savePresetInternal (nullptr, home.presetFolder().getChildFile ("A.rcp"));
    EXPECT_EQ (property (a, "Current_Selected_Preset").toString(), "A");
    EXPECT_EQ (property (b, "Current_Selected_Preset").toString(), "Default");
}

TEST_F (ProcessorTest, SaveReplacesAPresetInOneStep)
{
    GuipluginAudioProcessor p;
    p.presetManager->preparePresetFolder();
    const auto target = home.presetFolder().getChildFile ("Lead.rcp");
    const auto otherName = home.folder.getChildFile ("same file, other name");
    ASSERT_TRUE (target.replaceWithText ("old preset"));
    // A hard link gives the old file a second name. Had the save written into the old file, that
    // name would show the new bytes too.
    ASSERT_EQ (link (target.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);

    setPlain (p, ParameterIds::smash, 11.0f);
    ASSERT_TRUE (p.presetManager->savePresetInternal (nullptr, target));

    // The new file was written beside the old one and renamed over it: the old
    // one was never opened for writing, so a crash meanwhile would have left it whole.
    EXPECT_EQ (otherName.loadFileAsString(), "old preset");
    EXPECT_EQ (fileBytes (target), stateOf (p));

    // Nothing else is left in the folder, hidden or not.
    juce::StringArray names;

    // Not recursive and files only, so the factory sub-folder is skipped while hidden temporaries
    // would still be listed.
    for (const auto& entry : juce::RangedDirectoryIterator (home.presetFolder(), false, "*", juce::File::findFiles))
        if (entry.getFile().getFileName() != FactoryPresets::markerFileName)
            names.add (entry.getFile().getFileName());

    // Case-sensitive sort gives a fixed order for the joined string.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "Default.rcp,Lead.rcp");
}

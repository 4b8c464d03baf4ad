/*
 * Tests PresetBox, the editor's preset combo box, against the processor's ProcessorPresetManager
 * inside a temporary home folder. The fixture writes presets from separate processor instances and
 * replaces the open and save dialogs with callbacks that count calls and answer at once. The tests
 * move parameters and copy them into the state tree. Because the box reacts through queued
 * notifications, every action is followed by pumpMessages before anything is checked. The tests
 * cover menu building, loading, the "*" modified marker, wrapping steps, delete to the trash,
 * save, missing or unreadable files, link loops, depth limits, host restores, namesakes, tooltips
 * and dialogs that outlive the box.
 */
#include "EditorTestHelpers.h"

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The popup as text: "id:name" for items, "name{...}" for sub-menus, "(off)"
// marks disabled entries.
juce::String outline (const juce::PopupMenu& menu)
{
    // Recurses into each sub-menu, so a whole folder tree becomes one line that a test can
    // compare, e.g. "Bass{1:Lead 2:Sub} 7:Default".
    juce::StringArray parts;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // A disabled entry gets "(off)" after its text, before any braces, so an empty folder
        // reads "Empty(off){}".
        const juce::String off = item.isEnabled ? "" : "(off)";

        if (item.subMenu != nullptr)
            parts.add (item.text + off + "{" + outline (*item.subMenu) + "}");
        else
            parts.add (juce::String (item.itemID) + ":" + item.text + off);
    }

    return parts.joinIntoString (" ");
}

// Returns the first item whose text matches, in menu order, or -1; with namesakes, only the first
// one is ever found this way.
int indexOfItem (const PresetBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
            return i;

    return -1;
}

// Members are constructed in declaration order, so the temporary home exists before the processor
// is built and is removed only after it; manager refers into that processor and is valid for its
// lifetime.
class PresetBoxTest : public ::testing::Test
{
protected:
    // Removes the factory presets, so a menu holds only what the test writes, plus Default.rcp.
    PresetBoxTest() { deleteFactoryPresets (processor); }

    // Written by another instance, so this processor's state stays as it is.
    juce::File writePreset (const juce::String& relativePath, float smash)
    {
        const auto file = folder.getChildFile (relativePath);
        // Creates any missing sub-folders, so nested paths such as "Bass/Lead.rcp" can be written
        // directly.
        file.getParentDirectory().createDirectory();

        GuipluginAudioProcessor other;
        setPlain (other, ParameterIds::smash, smash);
        // EXPECT rather than ASSERT: a failed save is reported, and the file is still returned to
        // the caller.
        EXPECT_TRUE (other.presetManager->savePresetInternal (nullptr, file));
        return file;
    }

    std::unique_ptr<PresetBox> makeBox()
    {
        auto box = std::make_unique<PresetBox> (manager);
        // Each dialog answers synchronously with the file the test has set; an empty File is a
        // dismissed dialog. The counters show whether a dialog was asked for at all.
        box->choosePresetFile = [this] (PresetBox::FileChosen done) { ++openDialogs; done (openDialogAnswer); };
        box->chooseSaveFile = [this] (PresetBox::FileChosen done) { ++saveDialogs; done (saveDialogAnswer); };
        return box;
    }

    // A parameter change as the editor sees it: after the parameter tree has
    // copied it into the state tree and the box has heard of it.
    void moveAParameter (float crust)
    {
        setPlain (processor, ParameterIds::crust, crust);
        processor.valueTreeState->copyState();
        pumpMessages();
    }

    // The state right after construction: every parameter at its default, "Default" unmodified.
    void startFromDefault()
    {
        for (const auto* id : ParameterIds::all)
        {
            auto& param = parameter (processor, id);
            param.setValueNotifyingHost (param.getDefaultValue());
        }

        processor.valueTreeState->copyState();
        // Sets the properties after copyState, so the copied parameters are in place before the
        // name and flag are set.
        processor.valueTreeState->state.setProperty (PresetProperties::currentPreset, "Default", nullptr);
        processor.valueTreeState->state.setProperty (PresetProperties::presetModified, false, nullptr);
        pumpMessages();
    }

    // Set while no box exists, and copied into the state tree at once, so that
    // the parameter tree's timer has nothing left to report to a later box.
    void setSmashBeforeTheBox (float value)
    {
        setPlain (processor, ParameterIds::smash, value);
        processor.valueTreeState->copyState();
    }

    float smash()                   { return plainValue (processor, ParameterIds::smash); }
    juce::String currentName()      { return processor.valueTreeState->state[PresetProperties::currentPreset].toString(); }
    bool modifiedFlag()             { return processor.valueTreeState->state[PresetProperties::presetModified]; }

    // Each test gets its own home folder, so files from one test never appear in another's menu.
    ScopedTempHome home;
    GuipluginAudioProcessor processor;
    ProcessorPresetManager& manager { *processor.presetManager };
    const juce::File folder { home.presetFolder() };

    int openDialogs = 0;
    juce::File openDialogAnswer;
    int saveDialogs = 0;
    juce::File saveDialogAnswer;
};
} // namespace

//==============================================================================
TEST_F (PresetBoxTest, MenuMirrorsTheFolderTree)
{
    // Traced against the expected outline: folders come before presets; names sort without regard
    // to case, so b falls between A and Default; "A b.rcp" precedes "A.rcp" because a space sorts
    // before a dot; "X.RCP" counts as a preset; notes.txt and Y.rcpx are left out; and Empty
    // becomes a disabled sub-menu.
    writePreset ("b.rcp", 1.0f);
    writePreset ("A.rcp", 2.0f);
    writePreset ("A b.rcp", 3.0f);
    writePreset ("X.RCP", 4.0f);
    writePreset ("Bass/Sub.rcp", 5.0f);
    writePreset ("Bass/Lead.rcp", 6.0f);
    writePreset ("Bass.Old/Old.rcp", 7.0f);
    folder.getChildFile ("Empty").createDirectory();
    folder.getChildFile ("notes.txt").replaceWithText ("not a preset");
    folder.getChildFile ("Y.rcpx").replaceWithText ("not a preset");

    const auto box = makeBox();

    EXPECT_EQ (outline (*box->getRootMenu()),
               "Bass{1:Lead 2:Sub} Bass{3:Old} Empty(off){} 4:A b 5:A 6:b 7:Default 8:X");

    // presetFiles is the menu flattened in order, so item ID i+1 and index i name the same file
    // across sub-menus.
    const juce::StringArray expectedFiles { "Bass/Lead.rcp", "Bass/Sub.rcp", "Bass.Old/Old.rcp", "A b.rcp",
                                            "A.rcp", "b.rcp", "Default.rcp", "X.RCP" };
    ASSERT_EQ (manager.presetFiles.size(), expectedFiles.size());
    ASSERT_EQ (box->getNumItems(), expectedFiles.size());

    for (int i = 0; i < expectedFiles.size(); ++i)
    {
        EXPECT_EQ (manager.presetFiles[i], folder.getChildFile (expectedFiles[i])) << i;
        EXPECT_EQ (box->getItemText (i), manager.presetFiles[i].getFileNameWithoutExtension()) << i;
        EXPECT_EQ (box->getItemId (i), i + 1);
    }

    EXPECT_EQ (box->getText(), "Default");
    // Default is the seventh entry in this menu, so index 6 is selected for the state it starts
    // in.
    EXPECT_EQ (box->getSelectedItemIndex(), 6);
    EXPECT_EQ (box->getTextWhenNothingSelected(), "No Preset Selected");
    EXPECT_EQ (box->getTextWhenNoChoicesAvailable(), "No Presets In Directory");
}

TEST_F (PresetBoxTest, PickingAPresetLoadsIt)
{
    const auto b = writePreset ("b.rcp", 4.0f);
    writePreset ("A.rcp", 2.0f);
    const auto box = makeBox();
    const auto indexOfB = indexOfItem (*box, "b");

    box->setSelectedItemIndex (indexOfB, juce::sendNotificationAsync);
    pumpMessages();

    EXPECT_FLOAT_EQ (smash(), 4.0f);
    EXPECT_EQ (currentName(), "b");
    EXPECT_FALSE (modifiedFlag());
    EXPECT_EQ (box->getText(), "b");
    EXPECT_EQ (box->getSelectedItemIndex(), indexOfB);

    // Picking the shown preset again loads nothing...
    GuipluginAudioProcessor other;
    setPlain (other, ParameterIds::smash, 9.0f);
    ASSERT_TRUE (other.presetManager->savePresetInternal (nullptr, b));
    box->setSelectedItemIndex (indexOfB, juce::sendNotificationAsync);
    pumpMessages();
    EXPECT_FLOAT_EQ (smash(), 4.0f);

    // ...but while it is modified, picking it reloads it and the "*" goes.
    moveAParameter (5.0f);
    ASSERT_EQ (box->getText(), "b*");
    box->setSelectedItemIndex (indexOfB, juce::sendNotificationAsync);
    pumpMessages();

    // Reloading restores the whole file, so crust returns to 0, the value it has in a preset
    // written by a fresh processor.
    EXPECT_FLOAT_EQ (smash(), 9.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterIds::crust), 0.0f);
    EXPECT_EQ (box->getText(), "b");
    EXPECT_FALSE (modifiedFlag());
}

TEST_F (PresetBoxTest, MovingAParameterMarksThePresetModified)
{
    const auto box = makeBox();
    ASSERT_EQ (box->getText(), "Default");

    moveAParameter (3.0f);

    // Once modified, the box shows the name with "*" and selects nothing, while the stored preset
    // name stays as it was.
    EXPECT_EQ (box->getText(), "Default*");
    EXPECT_EQ (box->getSelectedItemIndex(), -1);
    EXPECT_TRUE (modifiedFlag());
    EXPECT_EQ (currentName(), "Default");

    // With nothing selected, Delete has nothing to delete.
    box->deleteClicked();
    pumpMessages();
    EXPECT_TRUE (folder.getChildFile ("Default.rcp").existsAsFile());
    EXPECT_EQ (box->getText(), "Default*");
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterIds::crust), 3.0f);
}

TEST_F (PresetBoxTest, PreviousAndNextWrapAround)
{
    // Indexed by menu position: A is 0, b is 1 and Default is 2.
    const float smashOf[] = { 1.0f, 2.0f, 0.0f };   // A, b, Default
    writePreset ("A.rcp", smashOf[0]);
    writePreset ("b.rcp", smashOf[1]);

    constexpr int nothing = -1;
    enum Step { previous, next };

    // Steps wrap at both ends: previous from 0 goes to 2, and next from 2 goes to 0. With nothing
    // selected, previous goes to the last entry and next to the first.
    const struct { int from; Step step; int to; } cases[] =
    {
        { 0, previous, 2 }, { 2, next, 0 }, { 1, next, 2 }, { 1, previous, 0 },
        { nothing, previous, 2 }, { nothing, next, 0 },
    };

    for (const auto& c : cases)
    {
        const auto box = makeBox();

        if (c.from == nothing)
            moveAParameter (1.0f);
        else
            box->setSelectedItemIndex (c.from, juce::sendNotificationSync);

        ASSERT_EQ (box->getSelectedItemIndex(), c.from);

        if (c.step == previous)
            box->previousClicked();
        else
            box->nextClicked();

        pumpMessages();

        EXPECT_EQ (box->getSelectedItemIndex(), c.to) << c.from << (c.step == previous ? " previous" : " next");
        EXPECT_FLOAT_EQ (smash(), smashOf[c.to]) << "the queued notification loads the new preset";
        EXPECT_EQ (box->getText(), box->getItemText (c.to));
    }
}

TEST_F (PresetBoxTest, StepsWithAnEmptyMenuOnlyClearTheText)
{
    // The folder is deleted before the box is made, so the menu is empty, while the state still
    // names Default.
    ASSERT_TRUE (folder.deleteRecursively());
    setSmashBeforeTheBox (6.0f);
    const auto box = makeBox();

    EXPECT_EQ (box->getNumItems(), 0);
    EXPECT_EQ (box->getText(), "Default");

    // Next leaves the text as it is, previous clears it; neither loads anything nor opens a
    // dialog.
    box->nextClicked();
    pumpMessages();
    EXPECT_EQ (box->getText(), "Default");

    box->previousClicked();
    pumpMessages();
    EXPECT_EQ (box->getText(), "");
    EXPECT_EQ (box->getSelectedItemIndex(), -1);
    EXPECT_FLOAT_EQ (smash(), 6.0f);
    EXPECT_EQ (openDialogs, 0);
}

TEST_F (PresetBoxTest, DeleteMovesThePresetToTheTrashAndClearsTheBox)
{
    const auto dataHome = home.folder.getChildFile ("data home");
    // Pointing XDG_DATA_HOME into the temporary home puts the trash at "data home/Trash", so the
    // real trash is never touched.
    const ScopedEnvironment xdg ("XDG_DATA_HOME", dataHome.getFullPathName());
    const auto trash = dataHome.getChildFile ("Trash");

    enum Trash { missing, present, unusable };

    // The cases are: a trash that must be created, which then holds b.rcp; a trash already holding
    // a b.rcp, so the new entry is "b 2.rcp"; and a plain file where the data folder should be, so
    // no trash can be made.
    const struct { const char* label; Trash trash; const char* trashedName; } cases[] =
    {
        { "a new account without a trash", missing, "b.rcp" },
        { "a trash that holds a b.rcp already", present, "b 2.rcp" },
        { "a trash that cannot be made", unusable, nullptr },
    };

    for (const auto& c : cases)
    {
        // Each case starts without a data home, so nothing from the previous case remains.
        dataHome.deleteRecursively();

        if (c.trash == present)
        {
            ASSERT_TRUE (trash.getChildFile ("files/b.rcp").create().wasOk());
            ASSERT_TRUE (trash.getChildFile ("info/b.rcp.trashinfo").create().wasOk());
        }
        else if (c.trash == unusable)
        {
            ASSERT_TRUE (dataHome.replaceWithText ("a file where the folder should be"));
        }

        // The preset goes in "Sub Folder" so that its path holds a space, which the trashinfo Path
        // line must encode as %20.
        const auto b = writePreset ("Sub Folder/b.rcp", 4.0f);
        const auto box = makeBox();
        box->setSelectedItemIndex (indexOfItem (*box, "b"), juce::sendNotificationSync);
        ASSERT_FLOAT_EQ (smash(), 4.0f) << c.label;
        ASSERT_EQ (manager.getCurrentPresetFile(), b) << c.label;

        const auto before = juce::Time::getCurrentTime();
        box->deleteClicked();
        pumpMessages();

        if (c.trashedName == nullptr)
        {
            // No trash takes it: it stays, listed and selected, still the current preset.
            EXPECT_TRUE (b.existsAsFile()) << c.label;
            EXPECT_EQ (box->getText(), "b") << c.label;
            EXPECT_EQ (box->getSelectedItemIndex(), indexOfItem (*box, "b"));
            EXPECT_EQ (manager.getCurrentPresetFile(), b);
            EXPECT_EQ (currentName(), "b");
            // The preset is removed by hand, so the next case can write b.rcp again.
            ASSERT_TRUE (b.deleteFile());
            continue;
        }

        EXPECT_FALSE (b.exists()) << c.label;

        const auto trashed = trash.getChildFile ("files").getChildFile (c.trashedName);
        const auto info = trash.getChildFile ("info").getChildFile (juce::String (c.trashedName) + ".trashinfo");
        EXPECT_TRUE (trashed.existsAsFile()) << c.label;
        ASSERT_TRUE (info.existsAsFile()) << c.label;

        // A trashinfo file holds a header, a Path line and a DeletionDate line, which are checked
        // in turn below.
        const auto lines = juce::StringArray::fromLines (info.loadFileAsString().trim());
        ASSERT_EQ (lines.size(), 3) << c.label;
        EXPECT_EQ (lines[0], "[Trash Info]");
        // The folders above "Sub Folder" must hold no space or percent sign, so a single replace
        // gives the expected encoded path.
        ASSERT_FALSE (b.getParentDirectory().getParentDirectory().getFullPathName().containsAnyOf (" %"));
        EXPECT_EQ (lines[1], "Path=" + b.getFullPathName().replace ("Sub Folder", "Sub%20Folder")) << c.label;
        ASSERT_TRUE (lines[2].startsWith ("DeletionDate="));

        const auto date = lines[2].fromFirstOccurrenceOf ("=", false, false);
        // The date has no time zone or fraction, e.g. "2000-01-02T03:04:05", and must fall within
        // five seconds of the moment before the delete.
        EXPECT_TRUE (std::regex_match (date.toStdString(), std::regex ("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"))) << date;
        EXPECT_LE (std::abs (juce::Time::fromISO8601 (date).toMilliseconds() - before.toMilliseconds()), 5000) << date;

        juce::MemoryBlock kept;
        ASSERT_TRUE (trashed.loadFileAsData (kept));
        GuipluginAudioProcessor restored;
        // Restoring the trashed bytes into a fresh processor proves that the file was moved intact
        // rather than rewritten.
        restored.setStateInformation (kept.getData(), (int) kept.getSize());
        EXPECT_FLOAT_EQ (plainValue (restored, ParameterIds::smash), 4.0f) << "the trashed preset can be restored";

        // After a delete, nothing is selected or named, and the modified flag is cleared, while
        // the parameter values stay as they were.
        EXPECT_EQ (box->getText(), "") << c.label;
        EXPECT_EQ (box->getSelectedItemIndex(), -1);
        EXPECT_EQ (indexOfItem (*box, "b"), -1);
        EXPECT_FALSE (manager.presetFiles.contains (b));
        EXPECT_EQ (manager.getCurrentPresetFile(), juce::File());
        EXPECT_EQ (currentName(), "");
        EXPECT_FALSE (modifiedFlag());
        EXPECT_FLOAT_EQ (smash(), 4.0f) << "the parameters stay as they are";
    }
}

TEST_F (PresetBoxTest, SaveListsTheNewPresetAndSelectsItsName)
{
    const struct { const char* label; bool namesakeInBass; const char* selected; float smashAfterwards; } cases[] =
    {
        { "new name", false, "Lead.rcp", 7.0f },
        { "namesake in a sub-folder", true, "Lead.rcp", 7.0f },
    };

    for (const auto& c : cases)
    {
        // Removes the files of the previous case, so that each case saves into the same starting
        // folder.
        folder.getChildFile ("Lead.rcp").deleteFile();
        folder.getChildFile ("Bass").deleteRecursively();

        if (c.namesakeInBass)
            writePreset ("Bass/Lead.rcp", 3.0f);

        startFromDefault();
        const auto box = makeBox();
        setPlain (processor, ParameterIds::smash, 7.0f);
        processor.valueTreeState->copyState();
        pumpMessages();
        ASSERT_EQ (box->getText(), "Default*");

        saveDialogAnswer = folder.getChildFile ("Lead.rcp");
        // The dialog answers within saveClicked, so the file, the menu and the name are checked
        // before any messages are pumped.
        box->saveClicked();

        EXPECT_TRUE (saveDialogAnswer.existsAsFile()) << c.label;
        EXPECT_TRUE (manager.presetFiles.contains (saveDialogAnswer)) << c.label;
        EXPECT_EQ (box->getText(), "Lead") << c.label;
        ASSERT_GE (box->getSelectedItemIndex(), 0) << c.label;
        // In the namesake case, the menu holds Bass/Lead.rcp first, yet the selection must be the
        // file just saved at the top.
        EXPECT_EQ (manager.presetFiles[box->getSelectedItemIndex()], folder.getChildFile (c.selected)) << c.label;
        EXPECT_EQ (currentName(), "Lead");
        EXPECT_FALSE (modifiedFlag());

        // Nothing is loaded afterwards: the parameters are the ones saved.
        pumpMessages();
        EXPECT_FLOAT_EQ (smash(), c.smashAfterwards) << c.label;
        EXPECT_EQ (box->getText(), "Lead");
    }
}

TEST_F (PresetBoxTest, DismissedSaveDialogChangesNothing)
{
    writePreset ("A.rcp", 2.0f);
    const auto box = makeBox();
    moveAParameter (2.0f);
    const auto menuBefore = outline (*box->getRootMenu());

    // An empty File is the answer of a dismissed dialog: the menu, the name, the modified flag and
    // the parameters all stay.
    saveDialogAnswer = juce::File();
    box->saveClicked();
    pumpMessages();

    EXPECT_EQ (saveDialogs, 1);
    EXPECT_EQ (outline (*box->getRootMenu()), menuBefore);
    EXPECT_EQ (box->getText(), "Default*");
    EXPECT_EQ (currentName(), "Default");
    EXPECT_TRUE (modifiedFlag());
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterIds::crust), 2.0f);
}

TEST_F (PresetBoxTest, APresetGoneFromDiskAsksForAnother)
{
    const auto a = writePreset ("A.rcp", 2.0f);
    const auto b = writePreset ("b.rcp", 4.0f);

    const struct { juce::File answer; float smashAfterwards; } cases[] =
    {
        { a, 2.0f },
        { juce::File(), 6.0f },   // dismissed
    };

    for (const auto& c : cases)
    {
        // The previous case deleted b.rcp, so it is written again before each box is made.
        writePreset ("b.rcp", 4.0f);
        startFromDefault();
        setSmashBeforeTheBox (6.0f);
        const auto box = makeBox();
        // The file goes after the box has listed it, so b is still in the menu but can no longer
        // be read.
        ASSERT_TRUE (b.deleteFile());
        openDialogs = 0;
        openDialogAnswer = c.answer;

        box->setSelectedItemIndex (indexOfItem (*box, "b"), juce::sendNotificationAsync);
        pumpMessages();

        // One dialog asks for a replacement: answering A loads smash 2, while dismissing keeps the
        // 6 set before.
        EXPECT_EQ (openDialogs, 1);
        EXPECT_FLOAT_EQ (smash(), c.smashAfterwards);
        EXPECT_EQ (box->getText(), "b") << "the box keeps the picked name";
    }
}

TEST_F (PresetBoxTest, EntriesThatHoldNoPresetLoadNothing)
{
    const auto valid = writePreset ("valid.rcp", 4.0f);
    juce::MemoryBlock validBytes;
    ASSERT_TRUE (valid.loadFileAsData (validBytes));

    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    // Each entry is listed but holds no usable preset. They are: junk bytes; the first half of a
    // valid file; zero bytes; a folder named like a preset; a file one byte over the size limit; a
    // link to an endless device; and a named pipe.
    const struct { const char* name; std::function<bool()> make; } cases[] =
    {
        { "corrupt",   [&] { return folder.getChildFile ("corrupt.rcp").replaceWithText ("\x01\x02 definitely not a state"); } },
        { "truncated", [&] { return folder.getChildFile ("truncated.rcp").replaceWithData (validBytes.getData(), validBytes.getSize() / 2); } },
        { "empty",     [&] { return folder.getChildFile ("empty.rcp").create().wasOk(); } },
        { "Folder",    [&] { return folder.getChildFile ("Folder.rcp").createDirectory().wasOk(); } },
        { "huge",      [&] { return folder.getChildFile ("huge.rcp").create().wasOk()
                                    && truncate (path ("huge.rcp").toRawUTF8(), ProcessorPresetManager::maxPresetFileSize + 1) == 0; } },
        { "endless",   [&] { return juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("endless.rcp"), true); } },
        { "pipe",      [&] { return mkfifo (path ("pipe.rcp").toRawUTF8(), 0600) == 0; } },
    };

    for (const auto& c : cases)
        ASSERT_TRUE (c.make()) << c.name;

    setSmashBeforeTheBox (6.0f);
    const auto box = makeBox();

    for (const auto& c : cases)
    {
        const auto index = indexOfItem (*box, c.name);
        ASSERT_GE (index, 0) << c.name << " is listed";

        box->setSelectedItemIndex (index, juce::sendNotificationAsync);
        pumpMessages();

        // None of these entries loads anything or opens a dialog, yet the box shows the picked
        // name.
        EXPECT_FLOAT_EQ (smash(), 6.0f) << c.name;
        EXPECT_EQ (box->getText(), c.name);
    }

    EXPECT_EQ (openDialogs, 0);
}

TEST_F (PresetBoxTest, LinkedFolderLoopsEndTheListing)
{
    writePreset ("Bass/Lead.rcp", 1.0f);
    writePreset ("Keys/Piano.rcp", 2.0f);

    // Loop links the preset folder to itself, and Back links Bass to itself. ToKeys and ToBass
    // link the two folders to each other, so each reaches the other and back.
    const struct { const char* target; const char* link; } links[] =
    {
        { "", "Loop" }, { "Bass", "Bass/Back" }, { "Keys", "Bass/ToKeys" }, { "Bass", "Keys/ToBass" },
    };

    // The temp home's clean-up follows links, so they must go first.
    const auto removeLinks = [&]
    {
        for (const auto& l : links)
            folder.getChildFile (l.link).deleteFile();
    };
    // The guard is local to the test, so it removes the links before the fixture's home folder is
    // deleted.
    const juce::ScopeGuard cleanUp { removeLinks };

    for (const auto& l : links)
        ASSERT_TRUE (folder.getChildFile (l.target).createSymbolicLink (folder.getChildFile (l.link), true)) << l.link;

    const auto box = makeBox();

    // A link to a folder being listed is left out; a link elsewhere is a sub-menu.
    EXPECT_EQ (outline (*box->getRootMenu()),
               "Bass{ToKeys{1:Piano} 2:Lead} Keys{ToBass{3:Lead} 4:Piano} 5:Default");
}

TEST_F (PresetBoxTest, DeepFoldersStopAtTheDepthLimit)
{
    juce::String relative;

    // Writes one p.rcp at each depth: d1/p.rcp, d1/d2/p.rcp and so on, three levels past the
    // limit.
    for (int depth = 1; depth <= ProcessorPresetManager::maxFolderDepth + 3; ++depth)
    {
        relative << "d" << depth << "/";
        writePreset (relative + "p.rcp", (float) depth);
    }

    const auto box = makeBox();

    EXPECT_EQ (box->getNumItems(), ProcessorPresetManager::maxFolderDepth + 1) << "eight levels of presets and Default";
    // Sub-menus come first, so Default, at the top level, stays last however deep the tree is.
    EXPECT_EQ (manager.presetFiles.getLast(), folder.getChildFile ("Default.rcp"));
}

TEST_F (PresetBoxTest, HostRestoreRebindsTheBox)
{
    writePreset ("A.rcp", 2.0f);
    writePreset ("b.rcp", 4.0f);

    // The cases are: b unmodified, which is selected and shows "b*" once changed; b modified,
    // which shows "b*" unselected; and a name with no file, which shows "Gone" and, once changed,
    // only "*".
    const struct { const char* name; bool modified; const char* text; bool selected; const char* textOnceChanged; } cases[] =
    {
        { "b", false, "b", true, "b*" },
        { "b", true, "b*", false, "b*" },
        { "Gone", false, "Gone", false, "*" },
    };

    for (const auto& c : cases)
    {
        startFromDefault();
        const auto box = makeBox();

        GuipluginAudioProcessor host;
        setPlain (host, ParameterIds::smash, 5.0f);
        host.valueTreeState->state.setProperty (PresetProperties::currentPreset, c.name, nullptr);
        host.valueTreeState->state.setProperty (PresetProperties::presetModified, c.modified, nullptr);
        // Without a stored path, the box must find the preset by its name alone.
        host.valueTreeState->state.removeProperty (PresetProperties::presetPath, nullptr);   // as older builds wrote it
        const auto block = stateOf (host);

        processor.setStateInformation (block.getData(), (int) block.getSize());
        pumpMessages();

        EXPECT_EQ (box->getText(), c.text) << c.name;
        EXPECT_EQ (box->getSelectedItemIndex(), c.selected ? indexOfItem (*box, "b") : -1) << c.name;
        // The restored value of 5 stays; a restore rebinds the box without loading the named
        // preset.
        EXPECT_FLOAT_EQ (smash(), 5.0f) << "the restored state stands; no preset is loaded over it";

        // The box now follows the restored tree.
        moveAParameter (1.0f);
        EXPECT_TRUE (modifiedFlag()) << c.name;
        EXPECT_EQ (currentName(), c.name);
        EXPECT_EQ (box->getText(), c.textOnceChanged) << c.name;
    }
}

//==============================================================================
// Three presets called Lead: in Bass, in Keys and at the top. The menu reads
// Bass{1:Lead} Keys{2:Lead} 3:Default 4:Lead.
class NamesakeTest : public PresetBoxTest
{
protected:
    NamesakeTest()
    {
        writePreset ("Bass/Lead.rcp", 3.0f);
        writePreset ("Keys/Lead.rcp", 5.0f);
        writePreset ("Lead.rcp", 7.0f);
    }

    // These constants are also menu positions: Bass{1:Lead} is 0, Keys{2:Lead} is 1, Default is 2,
    // and the top-level Lead is 3.
    static constexpr int bassLead = 0, keysLead = 1, defaultPreset = 2, topLead = 3;
    const juce::File files[4] { folder.getChildFile ("Bass/Lead.rcp"), folder.getChildFile ("Keys/Lead.rcp"),
                                folder.getChildFile ("Default.rcp"), folder.getChildFile ("Lead.rcp") };
    const float smashOf[4] { 3.0f, 5.0f, 0.0f, 7.0f };

    // The menu index of one of the files above.
    int menuIndexOf (int file) { return manager.presetFiles.indexOf (files[file]); }

    // In gtest, a failed ASSERT in a helper ends only the helper, not the calling test.
    void pick (PresetBox& box, int file)
    {
        box.setSelectedItemIndex (menuIndexOf (file), juce::sendNotificationAsync);
        pumpMessages();
        ASSERT_EQ (manager.getCurrentPresetFile(), files[file]);
    }
};

TEST_F (NamesakeTest, TheBoxAndItsButtonsActOnTheFileThatWasLoaded)
{
    enum Step { previous, next };

    // From keysLead, next goes to Default and previous to bassLead, so the step is taken from the
    // loaded file's position, not from the first entry named Lead.
    const struct { int loaded; Step step; int to; } cases[] =
    {
        { keysLead, next,     defaultPreset },
        { keysLead, previous, bassLead },
        { topLead,  previous, defaultPreset },
        { topLead,  next,     bassLead },
        { bassLead, next,     keysLead },
    };

    for (const auto& c : cases)
    {
        const auto box = makeBox();
        pick (*box, c.loaded);
        EXPECT_EQ (box->getSelectedItemIndex(), c.loaded);
        EXPECT_EQ (box->getText(), "Lead");

        c.step == previous ? box->previousClicked() : box->nextClicked();
        pumpMessages();

        const auto label = juce::String (c.loaded) + (c.step == previous ? " previous" : " next");
        EXPECT_EQ (box->getSelectedItemIndex(), c.to) << label;
        EXPECT_EQ (manager.getCurrentPresetFile(), files[c.to]) << label;
        EXPECT_FLOAT_EQ (smash(), smashOf[c.to]) << label;
    }

    // Delete takes the loaded one, not its first namesake.
    const auto box = makeBox();
    pick (*box, keysLead);
    box->deleteClicked();
    pumpMessages();

    EXPECT_FALSE (files[keysLead].exists());
    EXPECT_TRUE (files[bassLead].existsAsFile());
    EXPECT_TRUE (files[topLead].existsAsFile());
}

TEST_F (NamesakeTest, SavingOverANamesakeKeepsTheSavedSound)
{
    const auto box = makeBox();
    pick (*box, bassLead);
    // The value is set after the pick, so the saved file must hold 11, not the 3 that Bass/Lead
    // holds.
    setPlain (processor, ParameterIds::smash, 11.0f);
    pumpMessages();

    saveDialogAnswer = files[topLead];
    box->saveClicked();
    pumpMessages();

    EXPECT_FLOAT_EQ (smash(), 11.0f) << "nothing is loaded over what was just saved";
    EXPECT_EQ (manager.getCurrentPresetFile(), files[topLead]);
    // After saving over the top-level Lead, that entry, index 3, is selected, and nothing is
    // loaded over the saved values.
    EXPECT_EQ (box->getSelectedItemIndex(), topLead);
    EXPECT_EQ (box->getText(), "Lead");
    EXPECT_FALSE (modifiedFlag());
}

TEST_F (NamesakeTest, AHostRestoreSelectsTheFileItWasSavedWith)
{
    const auto box = makeBox();
    pick (*box, keysLead);
    // This state is taken while Keys/Lead is loaded, with smash 5 and the file's place in the
    // folder.
    const auto saved = stateOf (processor);

    // Picking Default in between means that only the stored path can bring back the Keys entry.
    pick (*box, defaultPreset);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    pumpMessages();

    EXPECT_EQ (manager.getCurrentPresetFile(), files[keysLead]);
    EXPECT_EQ (box->getSelectedItemIndex(), keysLead);
    EXPECT_EQ (box->getText(), "Lead");
    EXPECT_FLOAT_EQ (smash(), 5.0f);
}

TEST_F (NamesakeTest, AStoredPathIsTrustedOnlyInsideThePresetFolder)
{
    const auto outside = home.folder.getChildFile ("outside.rcp");
    outside.replaceWithText ("not in the folder");
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("Link.rcp"), true));
    ASSERT_TRUE (folder.getChildFile ("Keys/Folder.rcp").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Keys/Lead.txt").replaceWithText ("x"));
    const juce::ScopeGuard removeLink { [this] { folder.getChildFile ("Link.rcp").deleteFile(); } };

    // Null: no path stored, as in every state written before.
    const char* const paths[] = { nullptr, "", "../../../../outside.rcp", "Keys/../../../../../outside.rcp",
                                  "Link.rcp", "Keys/Folder.rcp", "Keys/Lead.txt", "Keys/Gone.rcp",
                                  "/etc/passwd", "Keys", ".", "Keys/Lead.rcp/.." };

    for (const auto* path : paths)
    {
        const auto label = path == nullptr ? juce::String ("(none)") : "\"" + juce::String (path) + "\"";
        const auto box = makeBox();
        pick (*box, keysLead);

        auto tree = processor.valueTreeState->copyState();

        if (path == nullptr)
            tree.removeProperty (PresetProperties::presetPath, nullptr);
        else
            tree.setProperty (PresetProperties::presetPath, path, nullptr);

        juce::MemoryOutputStream block;
        tree.writeToStream (block);
        // Bass/Lead is picked before the restore, so the check below tells the top-level Lead
        // apart from the file loaded beforehand.
        pick (*box, bassLead);
        processor.setStateInformation (block.getData(), (int) block.getDataSize());
        pumpMessages();

        // Ignored: a file of the stored name, the top folder's first.
        EXPECT_EQ (manager.getCurrentPresetFile(), files[topLead]) << label;
        EXPECT_EQ (box->getSelectedItemIndex(), menuIndexOf (topLead)) << label;
        // Smash 5 comes from the state taken while Keys/Lead was loaded; the restore keeps it and
        // loads no file.
        EXPECT_FLOAT_EQ (smash(), 5.0f) << label << ": the restored values stand";
    }

    // Without a top-folder namesake, the first in menu order.
    ASSERT_TRUE (files[topLead].deleteFile());
    const auto box = makeBox();
    auto tree = processor.valueTreeState->copyState();
    tree.removeProperty (PresetProperties::presetPath, nullptr);
    tree.setProperty (PresetProperties::currentPreset, "Lead", nullptr);
    juce::MemoryOutputStream block;
    tree.writeToStream (block);
    processor.setStateInformation (block.getData(), (int) block.getDataSize());
    pumpMessages();
    EXPECT_EQ (manager.getCurrentPresetFile(), files[bassLead]);
}

TEST_F (NamesakeTest, TheTooltipTellsNamesakesApartByTheirPlaceInTheFolder)
{
    // A copy renamed on disk still holds the name it was saved under.
    const auto renamed = folder.getChildFile ("Keys/Renamed.rcp");
    // The copy holds the name stored in Keys/Lead.rcp, so its text reads Lead while its tooltip
    // gives its own path.
    ASSERT_TRUE (files[keysLead].copyFileTo (renamed));

    const auto box = makeBox();
    EXPECT_EQ (box->getText(), "Default");
    // The tooltip is the file's path relative to the preset folder.
    EXPECT_EQ (box->getTooltip(), "Default.rcp");

    const struct { int index; const char* text; const char* tooltip; } cases[] =
    {
        { menuIndexOf (bassLead),  "Lead", "Bass/Lead.rcp" },
        { menuIndexOf (keysLead),  "Lead", "Keys/Lead.rcp" },
        { menuIndexOf (topLead),   "Lead", "Lead.rcp" },
        { manager.presetFiles.indexOf (renamed), "Lead", "Keys/Renamed.rcp" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tooltip);
        ASSERT_GE (c.index, 0);
        box->setSelectedItemIndex (c.index, juce::sendNotificationAsync);
        pumpMessages();

        EXPECT_EQ (box->getText(), c.text) << "the name as the file stores it";
        EXPECT_EQ (box->getTooltip(), c.tooltip);

        // Changed since, it still came from that file.
        moveAParameter (1.0f + (float) c.index);
        EXPECT_EQ (box->getTooltip(), c.tooltip);
    }

    // Saved outside the folder, or deleted: no file of the folder to name.
    saveDialogAnswer = home.folder.getChildFile ("Outside.rcp");
    // A file saved outside the preset folder gets its name shown but no tooltip.
    box->saveClicked();
    pumpMessages();
    EXPECT_EQ (box->getText(), "Outside");
    EXPECT_EQ (box->getTooltip(), "");

    box->setSelectedItemIndex (menuIndexOf (topLead), juce::sendNotificationAsync);
    pumpMessages();
    ASSERT_EQ (box->getTooltip(), "Lead.rcp");
    box->deleteClicked();
    pumpMessages();
    EXPECT_EQ (box->getTooltip(), "");
}

//==============================================================================
TEST_F (PresetBoxTest, AnOpenDialogOutlivedByItsBoxWritesNothing)
{
    const auto target = folder.getChildFile ("Late.rcp");

    // Runs twice: once with only the editor closed, and once with the processor destroyed as well.
    for (const auto removeThePlugIn : { false, true })
    {
        auto owner = std::make_unique<GuipluginAudioProcessor>();
        auto box = std::make_unique<PresetBox> (*owner->presetManager);
        PresetBox::FileChosen saveAnswer, openAnswer;
        // The callbacks keep the answers instead of calling them, so the test decides when the
        // dialog returns; the captured locals outlive the box.
        box->chooseSaveFile = [&] (PresetBox::FileChosen done) { saveAnswer = std::move (done); };
        box->choosePresetFile = [&] (PresetBox::FileChosen done) { openAnswer = std::move (done); };

        box->saveClicked();
        ASSERT_TRUE (saveAnswer != nullptr);

        // The editor closes while the dialog is up; the dialog answers later.
        box.reset();

        if (removeThePlugIn)
            owner.reset();

        saveAnswer (target);
        pumpMessages();
        // Answering after the box is gone must not write the chosen file.
        EXPECT_FALSE (target.exists()) << (removeThePlugIn ? "plug-in removed" : "editor closed");
    }
}

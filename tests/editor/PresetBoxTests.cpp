#include "EditorTestHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The popup as text: "id:name" for items, "name{...}" for sub-menus, "(off)"
// marks disabled entries.
juce::String outline (const juce::PopupMenu& menu)
{
    juce::StringArray parts;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        const juce::String off = item.isEnabled ? "" : "(off)";

        if (item.subMenu != nullptr)
            parts.add (item.text + off + "{" + outline (*item.subMenu) + "}");
        else
            parts.add (juce::String (item.itemID) + ":" + item.text + off);
    }

    return parts.joinIntoString (" ");
}

int indexOfItem (const PresetBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
            return i;

    return -1;
}

class PresetBoxTest : public ::testing::Test
{
protected:
    // Written by another instance, so this processor's state stays as it is.
    juce::File writePreset (const juce::String& relativePath, float smash)
    {
        const auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();

        GuipluginAudioProcessor other;
        setPlain (other, ParameterIds::smash, smash);
        EXPECT_TRUE (other.presetManager->savePresetInternal (nullptr, file));
        return file;
    }

    std::unique_ptr<PresetBox> makeBox()
    {
        auto box = std::make_unique<PresetBox> (manager);
        box->choosePresetFile = [this] { ++openDialogs; return openDialogAnswer; };
        return box;
    }

    // A parameter change as the editor sees it: after the parameter tree has
    // copied it into the state tree.
    void moveAParameter (float crust)
    {
        setPlain (processor, ParameterIds::crust, crust);
        processor.valueTreeState->copyState();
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
        processor.valueTreeState->state.setProperty (PresetProperties::currentPreset, "Default", nullptr);
        processor.valueTreeState->state.setProperty (PresetProperties::presetModified, false, nullptr);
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

    ScopedTempHome home;
    GuipluginAudioProcessor processor;
    ProcessorPresetManager& manager { *processor.presetManager };
    const juce::File folder { home.presetFolder() };

    int openDialogs = 0;
    juce::File openDialogAnswer;
    int saveDialogs = 0;
    juce::File saveDialogAnswer;

    PresetBoxTest()
    {
        manager.chooseSaveFile = [this] { ++saveDialogs; return saveDialogAnswer; };
    }
};
} // namespace

//==============================================================================
TEST_F (PresetBoxTest, MenuMirrorsTheFolderTree)
{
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
    const float smashOf[] = { 1.0f, 2.0f, 0.0f };   // A, b, Default
    writePreset ("A.rcp", smashOf[0]);
    writePreset ("b.rcp", smashOf[1]);

    constexpr int nothing = -1;
    enum Step { previous, next };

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
    ASSERT_TRUE (folder.deleteRecursively());
    setSmashBeforeTheBox (6.0f);
    const auto box = makeBox();

    EXPECT_EQ (box->getNumItems(), 0);
    EXPECT_EQ (box->getText(), "Default");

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

TEST_F (PresetBoxTest, DeleteMovesThePresetAwayAndClearsTheBox)
{
    const auto trash = home.folder.getChildFile (".local/share/Trash/files");

    for (const auto hasTrash : { true, false })
    {
        if (hasTrash)
            ASSERT_TRUE (trash.createDirectory());
        else
            ASSERT_TRUE (trash.getParentDirectory().deleteRecursively());

        const auto b = writePreset ("b.rcp", 4.0f);
        const auto box = makeBox();
        box->setSelectedItemIndex (indexOfItem (*box, "b"), juce::sendNotificationSync);
        ASSERT_FLOAT_EQ (smash(), 4.0f);

        box->deleteClicked();
        pumpMessages();

        EXPECT_FALSE (b.exists());
        EXPECT_EQ (trash.getChildFile ("b.rcp").existsAsFile(), hasTrash);
        EXPECT_EQ (box->getText(), "");
        EXPECT_EQ (box->getSelectedItemIndex(), -1);
        EXPECT_EQ (indexOfItem (*box, "b"), -1);
        EXPECT_FALSE (manager.presetFiles.contains (b));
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
        { "namesake in a sub-folder", true, "Bass/Lead.rcp", 3.0f },
    };

    for (const auto& c : cases)
    {
        folder.getChildFile ("Lead.rcp").deleteFile();
        folder.getChildFile ("Bass").deleteRecursively();

        if (c.namesakeInBass)
            writePreset ("Bass/Lead.rcp", 3.0f);

        startFromDefault();
        const auto box = makeBox();
        setPlain (processor, ParameterIds::smash, 7.0f);
        processor.valueTreeState->copyState();
        ASSERT_EQ (box->getText(), "Default*");

        saveDialogAnswer = folder.getChildFile ("Lead.rcp");
        box->saveClicked();

        EXPECT_TRUE (saveDialogAnswer.existsAsFile()) << c.label;
        EXPECT_TRUE (manager.presetFiles.contains (saveDialogAnswer)) << c.label;
        EXPECT_EQ (box->getText(), "Lead") << c.label;
        ASSERT_GE (box->getSelectedItemIndex(), 0) << c.label;
        EXPECT_EQ (manager.presetFiles[box->getSelectedItemIndex()], folder.getChildFile (c.selected)) << c.label;
        EXPECT_EQ (currentName(), "Lead");
        EXPECT_FALSE (modifiedFlag());

        // The refresh queued a notification: it loads the selected file.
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
        writePreset ("b.rcp", 4.0f);
        startFromDefault();
        setSmashBeforeTheBox (6.0f);
        const auto box = makeBox();
        ASSERT_TRUE (b.deleteFile());
        openDialogs = 0;
        openDialogAnswer = c.answer;

        box->setSelectedItemIndex (indexOfItem (*box, "b"), juce::sendNotificationAsync);
        pumpMessages();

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

    const struct { const char* name; std::function<bool()> make; } cases[] =
    {
        { "corrupt",   [&] { return folder.getChildFile ("corrupt.rcp").replaceWithText ("\x01\x02 definitely not a state"); } },
        { "truncated", [&] { return folder.getChildFile ("truncated.rcp").replaceWithData (validBytes.getData(), validBytes.getSize() / 2); } },
        { "empty",     [&] { return folder.getChildFile ("empty.rcp").create().wasOk(); } },
        { "Folder",    [&] { return folder.getChildFile ("Folder.rcp").createDirectory().wasOk(); } },
        { "huge",      [&] { return folder.getChildFile ("huge.rcp").create().wasOk()
                                    && truncate (path ("huge.rcp").toRawUTF8(), PresetBox::maxPresetFileSize + 1) == 0; } },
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

        EXPECT_FLOAT_EQ (smash(), 6.0f) << c.name;
        EXPECT_EQ (box->getText(), c.name);
    }

    EXPECT_EQ (openDialogs, 0);
}

TEST_F (PresetBoxTest, LinkedFolderLoopsEndTheListing)
{
    writePreset ("Bass/Lead.rcp", 1.0f);
    writePreset ("Keys/Piano.rcp", 2.0f);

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

    for (int depth = 1; depth <= PresetBox::maxFolderDepth + 3; ++depth)
    {
        relative << "d" << depth << "/";
        writePreset (relative + "p.rcp", (float) depth);
    }

    const auto box = makeBox();

    EXPECT_EQ (box->getNumItems(), PresetBox::maxFolderDepth + 1) << "eight levels of presets and Default";
    EXPECT_EQ (manager.presetFiles.getLast(), folder.getChildFile ("Default.rcp"));
}

TEST_F (PresetBoxTest, HostRestoreRebindsTheBox)
{
    writePreset ("A.rcp", 2.0f);
    writePreset ("b.rcp", 4.0f);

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
        const auto block = stateOf (host);

        processor.setStateInformation (block.getData(), (int) block.getSize());
        pumpMessages();

        EXPECT_EQ (box->getText(), c.text) << c.name;
        EXPECT_EQ (box->getSelectedItemIndex(), c.selected ? indexOfItem (*box, "b") : -1) << c.name;
        EXPECT_FLOAT_EQ (smash(), 5.0f) << "the restored state stands; no preset is loaded over it";

        // The box now follows the restored tree.
        moveAParameter (1.0f);
        EXPECT_TRUE (modifiedFlag()) << c.name;
        EXPECT_EQ (currentName(), c.name);
        EXPECT_EQ (box->getText(), c.textOnceChanged) << c.name;
    }
}

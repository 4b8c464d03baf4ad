// The factory presets: every one loads through the preset manager with its
// sixteen values, no two are alike, and they reach the user's preset folder once
// per version of the set without ever overriding what the user did with them.

#include "TestHelpers.h"

#include "presets/FactoryPresets.h"

#include <set>
#include <unistd.h>

namespace
{
juce::MemoryBlock fileBytes (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block;
}


class FactoryPresetTest : public ProcessorTest
{
protected:
    juce::File folder() const               { return home.presetFolder(); }
    juce::File factoryFolder() const        { return folder().getChildFile (FactoryPresets::folderName); }
    juce::File marker() const               { return folder().getChildFile (FactoryPresets::markerFileName); }
    juce::File fileOf (const FactoryPresets::Preset& preset) const { return FactoryPresets::fileIn (folder(), preset); }

    // The preset files of the set as they are now, by name.
    juce::StringArray presentPresets() const
    {
        juce::StringArray names;

        for (const auto& preset : FactoryPresets::presets)
            if (fileOf (preset).existsAsFile())
                names.add (preset.name);

        return names;
    }

    static juce::StringArray allNames()
    {
        juce::StringArray names;

        for (const auto& preset : FactoryPresets::presets)
            names.add (preset.name);

        return names;
    }

    // The bytes the set writes for a preset.
    static juce::MemoryBlock bytesOf (const FactoryPresets::Preset& preset)
    {
        GuipluginAudioProcessor p;
        return FactoryPresets::fileContents (preset, p.valueTreeState->copyState());
    }

    // Makes the marker say an earlier set was installed, with its records.
    void pretendEarlierSet()
    {
        auto installed = FactoryPresets::readMarker (marker());
        ASSERT_EQ (installed.version, FactoryPresets::setVersion);
        installed.version = FactoryPresets::setVersion - 1;
        ASSERT_TRUE (marker().replaceWithText (FactoryPresets::markerText (installed)));
    }

    // A start of the plug-in at which the preset list is needed.
    void start() { GuipluginAudioProcessor p; p.presetManager->scanPresetFolder(); }
};
} // namespace

//==============================================================================
TEST_F (FactoryPresetTest, EveryPresetLoadsThroughThePresetManagerWithItsSixteenValues)
{
    ASSERT_GE (std::size (FactoryPresets::presets), 12u);

    GuipluginAudioProcessor p;
    auto& manager = *p.presetManager;

    for (const auto& preset : FactoryPresets::presets)
    {
        SCOPED_TRACE (preset.name);
        EXPECT_FALSE (juce::String (preset.purpose).trim().isEmpty());
        EXPECT_FALSE (juce::String (preset.purpose).containsAnyOf ("\r\n"));

        // Start from values unlike any preset's, so that every one is seen to change.
        for (const auto* id : ParameterIds::all)
            parameter (p, id).setValueNotifyingHost (0.37f);

        const auto file = fileOf (preset);
        ASSERT_TRUE (manager.loadPreset (file));
        EXPECT_EQ (manager.getCurrentPresetFile(), file);
        EXPECT_EQ (manager.getStatus().name, preset.name);
        EXPECT_FALSE (manager.getStatus().modified);

        const auto values = FactoryPresets::parameterValues (preset);
        ASSERT_EQ (values.size(), (size_t) ParameterIds::count);

        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto& [id, value] = values[i];
            SCOPED_TRACE (id);
            EXPECT_STREQ (id, ParameterIds::all[i]);

            const auto& range = parameter (p, id).getNormalisableRange();
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);

            // Exactly the table's value: a value off the parameter's grid would load as another.
            EXPECT_NEAR (plainValue (p, id), value, 1.0e-4f * std::max (1.0f, std::abs (value)));
        }

        // Exactly one character curve, the plug-in on, polarity as it comes.
        EXPECT_EQ (plainValue (p, ParameterIds::typeA) + plainValue (p, ParameterIds::typeB)
                       + plainValue (p, ParameterIds::typeC) + plainValue (p, ParameterIds::typeD), 1.0f);
        EXPECT_EQ (plainValue (p, ParameterIds::mainPower), 1.0f);
        EXPECT_EQ (plainValue (p, ParameterIds::phasePower), 0.0f);
    }
}

TEST_F (FactoryPresetTest, NoTwoPresetsShareANameOrTheirValues)
{
    std::set<juce::String> names;
    std::set<std::vector<float>> settings;

    for (const auto& preset : FactoryPresets::presets)
    {
        std::vector<float> values;

        for (const auto& v : FactoryPresets::parameterValues (preset))
            values.push_back (v.second);

        EXPECT_TRUE (names.insert (juce::String (preset.name).toLowerCase()).second) << preset.name;
        EXPECT_TRUE (settings.insert (values).second) << preset.name << " has the values of another preset";
        EXPECT_FALSE (juce::String (preset.name).containsAnyOf ("/\\:*?\"<>|")) << preset.name;
    }
}

//==============================================================================
TEST_F (FactoryPresetTest, ANewUserGetsTheSetWithTheFolder)
{
    ASSERT_FALSE (folder().exists());

    GuipluginAudioProcessor p;
    EXPECT_FALSE (folder().exists()) << "nothing is written before the list is needed";
    p.presetManager->scanPresetFolder();
    EXPECT_EQ (presentPresets().joinIntoString ("|"), allNames().joinIntoString ("|"));
    EXPECT_EQ (FactoryPresets::readMarker (marker()).version, FactoryPresets::setVersion);

    for (const auto& preset : FactoryPresets::presets)
        EXPECT_EQ (fileBytes (fileOf (preset)), FactoryPresets::fileContents (preset, p.valueTreeState->copyState()))
            << preset.name;

    // The box lists them in their sub-menu; the marker is no preset.
    p.presetManager->scanPresetFolder();
    ASSERT_EQ (p.presetManager->presetListing.subFolders.size(), 1u);
    EXPECT_EQ (p.presetManager->presetListing.subFolders[0].name, FactoryPresets::folderName);
    EXPECT_EQ (p.presetManager->presetListing.subFolders[0].presets.size(), (int) std::size (FactoryPresets::presets));
    EXPECT_EQ (p.presetManager->presetFiles.size(), (int) std::size (FactoryPresets::presets) + 1) << "and Default";

    // Installing leaves the plug-in's own state as it was: Default, unmodified.
    EXPECT_EQ (p.presetManager->getStatus().name, "Default");
    EXPECT_EQ (p.presetManager->getCurrentPresetFile(), folder().getChildFile ("Default.rcp"));
}

TEST_F (FactoryPresetTest, AnExistingUserGetsTheSetAtTheNextStartAndKeepsTheirOwnPresets)
{
    // A folder from before there were factory presets, with a preset of the
    // user's named like a factory one.
    const auto& first = FactoryPresets::presets[0];
    ASSERT_TRUE (factoryFolder().createDirectory());
    ASSERT_TRUE (folder().getChildFile ("Mine.rcp").replaceWithText ("user's own"));
    ASSERT_TRUE (fileOf (first).replaceWithText ("user's own drum bus"));

    start();

    EXPECT_EQ (presentPresets().joinIntoString ("|"), allNames().joinIntoString ("|"));
    EXPECT_EQ (fileOf (first).loadFileAsString(), "user's own drum bus");
    EXPECT_EQ (folder().getChildFile ("Mine.rcp").loadFileAsString(), "user's own");
    EXPECT_EQ (FactoryPresets::readMarker (marker()).version, FactoryPresets::setVersion);

    // Never taken for the set's own later either.
    pretendEarlierSet();
    start();
    EXPECT_EQ (fileOf (first).loadFileAsString(), "user's own drum bus");
}

TEST_F (FactoryPresetTest, EditedRenamedAndDeletedPresetsStayAsTheUserLeftThem)
{
    start();
    const auto& edited = FactoryPresets::presets[0];
    const auto& renamed = FactoryPresets::presets[1];
    const auto& deleted = FactoryPresets::presets[2];
    const auto renamedTo = factoryFolder().getChildFile ("My Room.rcp");

    {
        GuipluginAudioProcessor p;
        ASSERT_TRUE (p.presetManager->loadPreset (fileOf (edited)));
        setPlain (p, ParameterIds::smash, 3.3f);
        ASSERT_TRUE (p.presetManager->savePresetInternal (nullptr, fileOf (edited)));
        ASSERT_TRUE (fileOf (renamed).moveFileTo (renamedTo));
        p.presetManager->deletePreset (fileOf (deleted));
    }

    const auto editedBytes = fileBytes (fileOf (edited));
    const auto renamedBytes = fileBytes (renamedTo);

    struct Case { const char* when; std::function<void()> before; };
    const Case cases[] = {
        { "the next start, same set", [] {} },
        { "the start after an update", [this] { pretendEarlierSet(); } },
    };

    for (const auto& c : cases)
    {
        c.before();
        start();

        EXPECT_EQ (fileBytes (fileOf (edited)), editedBytes) << c.when;
        EXPECT_EQ (fileBytes (renamedTo), renamedBytes) << c.when;
        EXPECT_FALSE (fileOf (renamed).exists()) << c.when << ": a renamed preset comes back";
        EXPECT_FALSE (fileOf (deleted).exists()) << c.when << ": a deleted preset comes back";
        EXPECT_EQ (presentPresets().size(), (int) std::size (FactoryPresets::presets) - 2) << c.when;
        EXPECT_EQ (FactoryPresets::readMarker (marker()).version, FactoryPresets::setVersion) << c.when;
    }
}

TEST_F (FactoryPresetTest, AnUpdateBringsNewPresetsAndNewValuesOfUntouchedOnes)
{
    start();
    const auto& untouched = FactoryPresets::presets[0];
    const auto& added = FactoryPresets::presets[1];

    // As an earlier set left it: one preset with other values (recorded as
    // written by that set), one not in that set at all.
    auto installed = FactoryPresets::readMarker (marker());
    const juce::MemoryBlock earlierBytes ("earlier values", 14);
    ASSERT_TRUE (fileOf (untouched).replaceWithData (earlierBytes.getData(), earlierBytes.getSize()));
    installed.hashes[fileOf (untouched).getFileName()] = FactoryPresets::hashOf (earlierBytes);
    installed.hashes.erase (fileOf (added).getFileName());
    ASSERT_TRUE (fileOf (added).deleteFile());
    installed.version = FactoryPresets::setVersion - 1;
    ASSERT_TRUE (marker().replaceWithText (FactoryPresets::markerText (installed)));

    start();

    EXPECT_EQ (fileBytes (fileOf (untouched)), bytesOf (untouched));
    EXPECT_EQ (fileBytes (fileOf (added)), bytesOf (added));
    EXPECT_EQ (FactoryPresets::readMarker (marker()).version, FactoryPresets::setVersion);
}

TEST_F (FactoryPresetTest, FoldersThatCannotTakeThePresetsChangeNothingAndAreTriedAgain)
{
    // A file where the factory folder would be: nothing can be written into it.
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (factoryFolder().replaceWithText ("in the way"));
    start();
    EXPECT_TRUE (presentPresets().isEmpty());
    EXPECT_LT (FactoryPresets::readMarker (marker()).version, FactoryPresets::setVersion);

    ASSERT_TRUE (factoryFolder().deleteFile());
    start();
    EXPECT_EQ (presentPresets().joinIntoString ("|"), allNames().joinIntoString ("|")) << "installed once the way is clear";

    // A preset folder that cannot be made at all.
    const ScopedTempHome other;
    ASSERT_TRUE (other.folder.getChildFile ("Documents").replaceWithText ("not a folder"));
    EXPECT_NO_THROW (start());
    EXPECT_FALSE (other.presetFolder().exists());
}

TEST_F (FactoryPresetTest, AReadOnlyPresetFolderIsLeftAlone)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";

    ASSERT_TRUE (folder().createDirectory());
    ASSERT_EQ (chmod (folder().getFullPathName().toRawUTF8(), 0555), 0);
    start();
    EXPECT_FALSE (factoryFolder().exists());
    EXPECT_FALSE (marker().exists());

    ASSERT_EQ (chmod (folder().getFullPathName().toRawUTF8(), 0755), 0);
    start();
    EXPECT_EQ (presentPresets().joinIntoString ("|"), allNames().joinIntoString ("|"));
}

#pragma once

#include <JuceHeader.h>

#include "state/StateRestore.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class GuipluginAudioProcessor;

//==============================================================================
// The preset folder as the preset box lists it: sub-folders first, then the
// preset files, each level sorted by path ignoring case.
struct PresetFolderListing
{
    juce::String name;
    std::vector<PresetFolderListing> subFolders;
    juce::Array<juce::File> presets;
};

//==============================================================================
// The file side of presets and the one owner of the preset state: the preset
// folder, the listed preset files, the current preset file, loading, saving,
// deleting, and the host state itself.
//
// Hosts may save and restore state from any thread. Every access to the state
// tree by this class, and every host save or restore, holds stateLock; a change
// made elsewhere is only noted where it happens, and the preset box hears of it
// through an asynchronous call on the message thread.
class ProcessorPresetManager : private juce::ValueTree::Listener
{
public:
    ProcessorPresetManager (GuipluginAudioProcessor& processorToUse,
                            juce::AudioProcessorValueTreeState& treeState,
                            const juce::File& folder);
    ~ProcessorPresetManager() override;

    //==============================================================================
    // The host state block: getStateInformation and setStateInformation.
    void writeState (juce::MemoryBlock& destData);

    // Unusable bytes are ignored; returns true when the state was replaced.
    bool restoreState (const void* data, size_t numBytes);

    //==============================================================================
    // Makes the preset folder with the "Default" preset (every parameter at its
    // default) and the factory presets, once per instance, when the preset
    // list is first needed: by scanPresetFolder and loadPreset, or by the
    // renderer asked to use the folder. Never at construction, so an instance
    // that a host makes only to read its description writes nothing. What the
    // user deleted since comes back (the "Default" preset) or stays gone (the
    // factory presets, see installFactoryPresets). Message thread.
    void preparePresetFolder();

    // For a program that never shows the preset list (the renderer's batch
    // runs): the folder is then neither made nor written, whatever is loaded.
    void leavePresetFolderAlone()   { folderPrepared = true; }

    // Adds the factory presets (FactoryPresets.h) to their sub-folder once per
    // version of the set, as the marker file in the preset folder records:
    // files the user changed, renamed or deleted stay as the user left them.
    // A folder that is missing or read-only only means no presets, and
    // another try next time.
    void installFactoryPresets();

    // Rescans the preset folder into presetFiles and presetListing.
    void scanPresetFolder();

    // Sets exactly the file's usable values and makes it the current preset.
    // Returns false, changing nothing, when the file holds no usable state.
    // Values that could not be used as stored are listed in `replaced`.
    bool loadPreset (const juce::File& file, StateRestore::ReplacedValues* replaced = nullptr);

    // Writes the current host state to file (an empty File() writes nothing)
    // and makes it the current preset. The preset properties change only when
    // the file was really written. Returns true when it was.
    bool savePresetInternal (juce::ValueTree::Listener* listenerToExclude, juce::File file);

    // Moves the file to a trash (PresetFiles::moveToTrash) and leaves no
    // current preset; the parameters stay as they are. Where no trash takes
    // the file, it stays, nothing changes, and this returns false.
    bool deletePreset (const juce::File& file);

    // The preset file that was loaded or saved last, or the one a restored
    // state names; File() when there is none in the preset folder.
    juce::File getCurrentPresetFile() const   { return currentFile; }

    // The current preset file's path relative to the preset folder ("Bass/Lead.rcp");
    // empty when there is none.
    juce::String getCurrentPresetPath() const;

    struct PresetStatus
    {
        juce::String name;
        bool modified = false;
    };

    PresetStatus getStatus();

    //==============================================================================
    // Set by the preset box while it exists (message thread): called after
    // every change to the preset state that the box did not make itself.
    std::function<void()> onPresetStateChanged;

    // Parameter changes mark the preset modified only while the editor is open.
    std::atomic<bool> markChangesAsModified { false };

    GuipluginAudioProcessor& processor;
    juce::AudioProcessorValueTreeState* valueTreeState;
    const juce::Identifier presetModifiedId;
    const juce::Identifier currentPresetId;
    const juce::Identifier presetPathId;
    juce::Array<juce::File> presetFiles;      // in the preset box's item order
    PresetFolderListing presetListing;
    const juce::File presetDirectory;
    const juce::String presetExtension { ".rcp" };

    // Bigger files are not presets; reading stops there.
    static constexpr juce::int64 maxPresetFileSize = 16 * 1024 * 1024;

    // Sub-folders deeper than this are left out.
    static constexpr int maxFolderDepth = 8;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    // Asks the message thread to run handleUpdate; many requests, one run.
    void postUpdate();
    void handleUpdate();

    void writeStateLocked (juce::MemoryBlock& destData);

    // The "Default" preset's file: the state with every parameter at its default.
    juce::MemoryBlock defaultPresetContents();

    // Replaces the state with the usable values of a state block (the same
    // for a host restore and a preset load); false when it holds no state.
    bool replaceStateWith (const void* data, size_t numBytes, StateRestore::ReplacedValues* replaced = nullptr);
    void setCurrentFile (const juce::File& file);
    void setPathProperty (const juce::String& relativePath);
    juce::File fileNamedByState();

    // The file's path relative to the preset folder when it is (or, unwritten,
    // would be) a preset file inside it, links followed; empty otherwise.
    juce::String relativePathInFolder (const juce::File& file) const;

    // The file a stored relative path names, only when it is a regular preset
    // file inside the preset folder; File() otherwise.
    juce::File presetInFolder (const juce::String& relativePath) const;

    void scanFolder (PresetFolderListing& listing, const juce::File& folder, int depth,
                     juce::StringArray& openFolders, juce::Array<juce::File>& files) const;

    juce::CriticalSection stateLock;
    juce::File currentFile;
    bool folderPrepared = false;

    // A posted update outlives the manager: some hosts destroy the plug-in on
    // a thread other than JUCE's message thread (an LV2 plug-in on Linux has a
    // message thread of its own), so an update may be running or still queued
    // while the manager goes. The destructor clears owner under lock, which
    // waits for a running update and disarms the queued ones.
    struct PendingUpdate
    {
        juce::CriticalSection lock;
        ProcessorPresetManager* owner = nullptr;
        std::atomic<bool> posted { false };
    };

    const std::shared_ptr<PendingUpdate> pendingUpdate = std::make_shared<PendingUpdate>();

    // Set while this class changes the state itself, under stateLock.
    std::atomic<bool> changingState { false };
    std::atomic<bool> parametersChanged { false }, stateChanged { false }, stateReplaced { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorPresetManager)
};

//==============================================================================
// The editor's preset drop-down: shows the manager's preset list (sub-folders
// as sub-menus) and the current preset, with a trailing "*" once it has been
// changed, and forwards picks and the preset buttons' clicks to the manager.
class PresetBox : public juce::ComboBox
{
public:
    explicit PresetBox (ProcessorPresetManager& managerToUse);
    ~PresetBox() override;

    // Rescans the folder, rebuilds the menu and shows the current preset.
    void refreshMenu();

    // Shows the current preset's name and selects its file, or adds the "*".
    void showCurrentPreset();

    void saveClicked();
    void deleteClicked();
    void previousClicked();
    void nextClicked();

    ProcessorPresetManager& manager;
    const juce::File presetDirectory;
    const juce::String presetExtension;

    // The file dialogs, replaceable so that tests never open one. Each is
    // given a function to call once with the chosen file, or with File() when
    // the dialog is dismissed; a call after the box has gone does nothing.
    using FileChosen = std::function<void (const juce::File&)>;
    std::function<void (FileChosen)> chooseSaveFile;
    std::function<void (FileChosen)> choosePresetFile;

private:
    void loadSelectedPreset();
    void selectAndLoad (int index);
    int indexOfCurrentPreset();
    void addToMenu (juce::PopupMenu& menu, const PresetFolderListing& listing, int& nextItemId);
    void askForSaveFile (FileChosen done);
    void askForPresetFile (FileChosen done);

    std::unique_ptr<juce::FileChooser> activeChooser;

    // The item the box itself selected last; -1 for none.
    int shownIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};

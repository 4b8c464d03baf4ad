#include "PresetBox.h"

#include "ParameterIds.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cstdlib>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
#endif

//==============================================================================
ProcessorPresetManager::ProcessorPresetManager (GuipluginAudioProcessor& processorToUse,
                                                juce::AudioProcessorValueTreeState& treeState,
                                                const juce::File& folder)
    : processor (processorToUse),
      valueTreeState (&treeState),
      presetModifiedId (PresetProperties::presetModified),
      currentPresetId (PresetProperties::currentPreset),
      presetDirectory (folder)
{
    chooseSaveFile = [this] { return askForSaveFile(); };

    if (! presetDirectory.exists())
        presetDirectory.createDirectory();

    valueTreeState->state.setProperty (currentPresetId, "Default", nullptr);
    valueTreeState->state.setProperty (presetModifiedId, false, nullptr);

    const auto defaultFile = presetDirectory.getChildFile ("Default" + presetExtension);

    if (! defaultFile.existsAsFile())
        savePresetInternal (nullptr, defaultFile);
}

juce::File ProcessorPresetManager::askForSaveFile() const
{
    juce::FileChooser chooser ("Choose output file location...",
                               presetDirectory.getNonexistentChildFile ("New Preset", presetExtension, true),
                               "*" + presetExtension,
                               true,
                               false,
                               nullptr);

    if (chooser.showDialog (juce::FileBrowserComponent::saveMode
                                | juce::FileBrowserComponent::canSelectFiles
                                | juce::FileBrowserComponent::warnAboutOverwriting,
                            nullptr))
        return chooser.getResult();

    return {};
}

bool ProcessorPresetManager::savePresetInternal (juce::ValueTree::Listener* listenerToExclude, juce::File file)
{
    if (file == juce::File())
    {
        file = chooseSaveFile != nullptr ? chooseSaveFile() : juce::File();

        // A dismissed dialog ends the save with nothing changed.
        if (file == juce::File())
            return false;
    }

    auto& state = valueTreeState->state;
    const auto previousName = state.getProperty (currentPresetId);
    const auto previousModified = state.getProperty (presetModifiedId);

    // The stored state must name this file, so set the properties first and
    // put them back if the file cannot be written.
    state.setPropertyExcludingListener (listenerToExclude, currentPresetId, file.getFileNameWithoutExtension(), nullptr);
    state.setPropertyExcludingListener (listenerToExclude, presetModifiedId, false, nullptr);

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // Written beside the target and swapped in only when complete, so a failed
    // save leaves an existing preset intact.
    bool written = false;

    if (! block.isEmpty() && ! file.isDirectory())
    {
        juce::TemporaryFile temp (file);

        if (auto out = temp.getFile().createOutputStream (16384))
        {
            written = out->write (block.getData(), block.getSize());
            out->flush();
            written = written && out->getStatus().wasOk();
            out.reset();

            written = written && temp.overwriteTargetFileWithTemporary();
        }
    }

    if (! written)
    {
        state.setPropertyExcludingListener (listenerToExclude, currentPresetId, previousName, nullptr);
        state.setPropertyExcludingListener (listenerToExclude, presetModifiedId, previousModified, nullptr);
    }

    return written;
}

//==============================================================================
namespace
{
    // Devices and pipes named like a preset would block or never end a read;
    // only plain files (or links to them) are read.
    bool isRegularFile (const juce::File& file)
    {
       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        struct stat info;
        return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
       #else
        return file.existsAsFile();
       #endif
    }

    // Where a folder really is, so that a link back to a folder being listed is
    // recognised.
    juce::String canonicalPathOf (const juce::File& folder)
    {
       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        if (auto* resolved = realpath (folder.getFullPathName().toRawUTF8(), nullptr))
        {
            const juce::String path (juce::CharPointer_UTF8 { resolved });
            std::free (resolved);
            return path;
        }
       #endif

        return folder.getFullPathName();
    }

    void sortByPathIgnoringCase (juce::Array<juce::File>& files)
    {
        std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
        });
    }

    // An empty block when the file is missing, not a plain file or too big.
    juce::MemoryBlock readPresetData (const juce::File& file)
    {
        juce::MemoryBlock block;

        if (! isRegularFile (file) || file.getSize() > PresetBox::maxPresetFileSize)
            return block;

        juce::FileInputStream in (file);

        if (! in.openedOk())
            return block;

        // One byte past the limit tells a file that grew meanwhile from one that fits.
        in.readIntoMemoryBlock (block, PresetBox::maxPresetFileSize + 1);

        if ((juce::int64) block.getSize() > PresetBox::maxPresetFileSize)
            block.reset();

        return block;
    }

    // Keeps a way back where the system has a trash; deletes outright only where
    // it has none (on Linux: no ~/.Trash or ~/.local/share/Trash/files).
    void removePresetFile (const juce::File& file)
    {
        if (file.moveToTrash() && ! file.exists())
            return;

        file.deleteFile();
    }
}

//==============================================================================
PresetBox::PresetBox (ProcessorPresetManager& managerToUse)
    : juce::ComboBox (juce::String()),
      manager (managerToUse),
      presetDirectory (managerToUse.presetDirectory),
      presetExtension (managerToUse.presetExtension)
{
    choosePresetFile = [this] { return askForPresetFile(); };

    setTextWhenNothingSelected ("No Preset Selected");
    setTextWhenNoChoicesAvailable ("No Presets In Directory");

    onChange = [this] { loadSelectedPreset(); };

    updateValueRefs();
    manager.valueTreeState->state.addListener (this);
    refreshMenu();
}

PresetBox::~PresetBox()
{
    manager.valueTreeState->state.removeListener (this);
}

void PresetBox::updateValueRefs()
{
    auto& state = manager.valueTreeState->state;
    currentPresetValue.referTo (state.getPropertyAsValue (manager.currentPresetId, nullptr, true));
    presetModifiedValue.referTo (state.getPropertyAsValue (manager.presetModifiedId, nullptr, true));
}

void PresetBox::refreshMenu()
{
    manager.presetFiles.clear();

    // Queues one change notification when something was shown; it then loads
    // whatever is selected once the menu is back.
    clear (juce::sendNotificationAsync);

    nextItemId = 1;
    populateMenu (*getRootMenu(), presetDirectory);
    nextItemId = 1;

    showCurrentPreset();
}

void PresetBox::showCurrentPreset()
{
    setText (currentPresetValue.toString(), juce::dontSendNotification);

    if ((bool) presetModifiedValue.getValue())
        setText (getItemText (getSelectedItemIndex()) + "*", juce::dontSendNotification);
}

void PresetBox::populateMenu (juce::PopupMenu& menu, const juce::File& folder)
{
    juce::StringArray openFolders { canonicalPathOf (folder) };
    addFolder (menu, folder, 0, openFolders);
}

void PresetBox::addFolder (juce::PopupMenu& menu, const juce::File& folder, int depth, juce::StringArray& openFolders)
{
    juce::Array<juce::File> presets, subFolders;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::yes))
    {
        const auto file = entry.getFile();

        if (file.hasFileExtension (presetExtension))
            presets.add (file);
        else if (file.isDirectory())
            subFolders.add (file);
    }

    // Listing order depends on the file system; sorted, the menu and its IDs
    // are the same everywhere.
    sortByPathIgnoringCase (subFolders);
    sortByPathIgnoringCase (presets);

    for (const auto& subFolder : subFolders)
    {
        const auto identity = canonicalPathOf (subFolder);

        // A link back to a folder being listed would recurse without end.
        if (depth >= maxFolderDepth || openFolders.contains (identity))
            continue;

        juce::PopupMenu subMenu;
        openFolders.add (identity);
        addFolder (subMenu, subFolder, depth + 1, openFolders);
        openFolders.remove (openFolders.size() - 1);

        menu.addSubMenu (subFolder.getFileNameWithoutExtension(), subMenu, true);
    }

    for (const auto& preset : presets)
    {
        menu.addItem (nextItemId++, preset.getFileNameWithoutExtension(), true, false);
        manager.presetFiles.add (preset);
    }
}

void PresetBox::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (isLoadingPreset)
        return;

    auto state = manager.valueTreeState->state;
    const auto modified = (bool) state.getProperty (manager.presetModifiedId);

    if (property == manager.presetModifiedId)
    {
        if (modified)
            setText (getItemText (getSelectedItemIndex()) + "*", juce::dontSendNotification);
        else
            setText (state.getProperty (manager.currentPresetId).toString(), juce::sendNotificationAsync);
    }
    else if (property == manager.currentPresetId)
    {
        state.setProperty (manager.presetModifiedId, false, nullptr);
        refreshMenu();
    }
    else if (! modified)
    {
        // Re-enters with the modified flag, which adds the "*".
        state.setProperty (manager.presetModifiedId, true, nullptr);
    }
}

void PresetBox::valueTreeRedirected (juce::ValueTree&)
{
    updateValueRefs();

    // A host restore brings its own preset name and flag: show them, but load
    // nothing, since the restored state is the one that counts.
    if (! isLoadingPreset)
        showCurrentPreset();
}

juce::File PresetBox::fileOfSelectedItem() const
{
    const auto index = getSelectedItemIndex();
    return juce::isPositiveAndBelow (index, manager.presetFiles.size()) ? manager.presetFiles.getReference (index)
                                                                         : juce::File();
}

void PresetBox::loadSelectedPreset()
{
    const juce::ScopedValueSetter<bool> loading (isLoadingPreset, true);

    if (getSelectedItemIndex() < 0)
        return;

    auto file = fileOfSelectedItem();

    if (! file.exists())
        file = choosePresetFile != nullptr ? choosePresetFile() : juce::File();

    const auto data = readPresetData (file);

    if (data.isEmpty())
        return;

    manager.processor.setStateInformation (data.getData(), (int) data.getSize());
    updateValueRefs();
}

juce::File PresetBox::askForPresetFile() const
{
    juce::FileChooser chooser ("Choose preset...", presetDirectory, "*" + presetExtension, true, false, nullptr);

    if (chooser.showDialog (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, nullptr))
        return chooser.getResult();

    return {};
}

void PresetBox::saveClicked()
{
    // A dismissed dialog or a failed write changed nothing, so there is nothing to show.
    if (manager.savePresetInternal (this, juce::File()))
        refreshMenu();
}

void PresetBox::deleteClicked()
{
    const auto file = fileOfSelectedItem();

    if (! file.existsAsFile())
        return;

    removePresetFile (file);

    presetModifiedValue = false;
    currentPresetValue = juce::String();

    refreshMenu();
    setSelectedId (0, juce::sendNotificationSync);
}

void PresetBox::previousClicked()
{
    auto index = getSelectedItemIndex();

    if (index <= 0)
        index = getNumItems();

    setSelectedItemIndex (index - 1, juce::sendNotificationAsync);
}

void PresetBox::nextClicked()
{
    const auto numItems = getNumItems();

    if (numItems > 0)
        setSelectedItemIndex ((getSelectedItemIndex() + 1) % numItems, juce::sendNotificationAsync);
}

#include "PresetBox.h"

#include "FactoryPresets.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "PresetFiles.h"
#include "state/StateRestore.h"

#include <algorithm>
#include <utility>

//==============================================================================
namespace
{
    void sortByPathIgnoringCase (juce::Array<juce::File>& files)
    {
        std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
        });
    }

    // Runs a change to the state tree that the manager makes itself, so that
    // its own listener does not take it for someone else's.
    class ScopedOwnChange
    {
    public:
        explicit ScopedOwnChange (std::atomic<bool>& flagToSet) : flag (flagToSet) { flag = true; }
        ~ScopedOwnChange() { flag = false; }

    private:
        std::atomic<bool>& flag;
    };
}

//==============================================================================
ProcessorPresetManager::ProcessorPresetManager (GuipluginAudioProcessor& processorToUse,
                                                juce::AudioProcessorValueTreeState& treeState,
                                                const juce::File& folder)
    : processor (processorToUse),
      valueTreeState (&treeState),
      presetModifiedId (PresetProperties::presetModified),
      currentPresetId (PresetProperties::currentPreset),
      presetPathId (PresetProperties::presetPath),
      presetDirectory (folder)
{
    pendingUpdate->owner = this;
    valueTreeState->state.addListener (this);

    {
        const juce::ScopedLock lock (stateLock);
        const ScopedOwnChange own (changingState);
        valueTreeState->state.setProperty (currentPresetId, "Default", nullptr);
        valueTreeState->state.setProperty (presetModifiedId, false, nullptr);
    }

    // Only read here: the folder and its files are made when first needed.
    const auto defaultFile = presetDirectory.getChildFile ("Default" + presetExtension);

    if (PresetFiles::isRegularFile (defaultFile))
        setCurrentFile (defaultFile);
}

ProcessorPresetManager::~ProcessorPresetManager()
{
    {
        const juce::ScopedLock lock (pendingUpdate->lock);
        pendingUpdate->owner = nullptr;
    }

    valueTreeState->state.removeListener (this);
}

//==============================================================================
void ProcessorPresetManager::writeState (juce::MemoryBlock& destData)
{
    // Not an own change: parameter values the framework brings into the tree
    // here are real changes, which the preset box would otherwise never see.
    const juce::ScopedLock lock (stateLock);
    writeStateLocked (destData);
}

void ProcessorPresetManager::writeStateLocked (juce::MemoryBlock& destData)
{
    // copyState brings every parameter's current value into the tree first, so
    // a change made just before the host saves is not lost.
    const auto state = valueTreeState->copyState();
    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
}

bool ProcessorPresetManager::replaceStateWith (const void* data, size_t numBytes, StateRestore::ReplacedValues* replaced)
{
    StateRestore::ReplacedValues found;
    const auto tree = StateRestore::readUsableState (data, numBytes, *valueTreeState, &found);

    if (! tree.isValid())
        return false;

    const juce::ScopedLock lock (stateLock);
    const ScopedOwnChange own (changingState);
    valueTreeState->replaceState (tree);

    // Whatever the new values made the parameter tree write back is part of
    // the restore, not a change by the user.
    parametersChanged = false;

    if (replaced != nullptr)
        *replaced = std::move (found);

    return true;
}

bool ProcessorPresetManager::restoreState (const void* data, size_t numBytes)
{
    if (! replaceStateWith (data, numBytes))
        return false;

    // The restored state names its own preset; which file that is, is worked
    // out on the message thread.
    stateReplaced = true;
    postUpdate();
    return true;
}

ProcessorPresetManager::PresetStatus ProcessorPresetManager::getStatus()
{
    const juce::ScopedLock lock (stateLock);
    const auto& state = valueTreeState->state;
    return { state[currentPresetId].toString(), (bool) state[presetModifiedId] };
}

//==============================================================================
void ProcessorPresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Any thread. Only notes what happened; the message thread acts on it.
    if (changingState)
        return;

    if (tree == valueTreeState->state
        && (property == currentPresetId || property == presetModifiedId || property == presetPathId))
        stateReplaced = true;   // which file is current follows the properties
    else if (markChangesAsModified)
        parametersChanged = true;
    else
        return;

    postUpdate();
}

void ProcessorPresetManager::valueTreeRedirected (juce::ValueTree&)
{
    if (changingState)
        return;

    stateReplaced = true;
    postUpdate();
}

void ProcessorPresetManager::postUpdate()
{
    if (pendingUpdate->posted.exchange (true))
        return;

    const auto posted = juce::MessageManager::callAsync ([pending = pendingUpdate]
    {
        const juce::ScopedLock lock (pending->lock);

        // Cleared first: whatever happens from here on posts again.
        pending->posted = false;

        if (pending->owner != nullptr)
            pending->owner->handleUpdate();
    });

    if (! posted)
        pendingUpdate->posted = false;
}

void ProcessorPresetManager::handleUpdate()
{
    if (stateReplaced.exchange (false))
    {
        currentFile = fileNamedByState();
        stateChanged = true;
    }

    if (parametersChanged.exchange (false) && markChangesAsModified)
    {
        const juce::ScopedLock lock (stateLock);
        const ScopedOwnChange own (changingState);

        if (! (bool) valueTreeState->state[presetModifiedId])
        {
            valueTreeState->state.setProperty (presetModifiedId, true, nullptr);
            stateChanged = true;
        }
    }

    if (stateChanged.exchange (false) && onPresetStateChanged != nullptr)
        onPresetStateChanged();
}

//==============================================================================
void ProcessorPresetManager::setCurrentFile (const juce::File& file)
{
    const auto relativePath = relativePathInFolder (file);

    // Spelled as the folder listing spells it, so the box finds its item.
    currentFile = relativePath.isNotEmpty() ? presetDirectory.getChildFile (relativePath) : juce::File();

    const juce::ScopedLock lock (stateLock);
    const ScopedOwnChange own (changingState);
    setPathProperty (relativePath);
}

void ProcessorPresetManager::setPathProperty (const juce::String& relativePath)
{
    if (relativePath.isNotEmpty())
        valueTreeState->state.setProperty (presetPathId, relativePath, nullptr);
    else
        valueTreeState->state.removeProperty (presetPathId, nullptr);
}

juce::String ProcessorPresetManager::relativePathInFolder (const juce::File& file) const
{
    if (file == juce::File() || ! file.hasFileExtension (presetExtension))
        return {};

    // Links are followed: what counts is where the file really is (or, before
    // it is written, where its folder really is).
    const auto folder = PresetFiles::canonicalPathOf (presetDirectory) + juce::File::getSeparatorString();
    const auto real = file.exists() ? PresetFiles::canonicalPathOf (file)
                                    : PresetFiles::canonicalPathOf (file.getParentDirectory())
                                          + juce::File::getSeparatorString() + file.getFileName();

    if (! real.startsWith (folder))
        return {};

    return real.substring (folder.length());
}

juce::File ProcessorPresetManager::presetInFolder (const juce::String& relativePath) const
{
    if (relativePath.isEmpty() || juce::File::isAbsolutePath (relativePath))
        return {};

    const auto file = presetDirectory.getChildFile (relativePath);

    if (! PresetFiles::isRegularFile (file) || relativePathInFolder (file).isEmpty())
        return {};

    return file;
}

juce::File ProcessorPresetManager::fileNamedByState()
{
    juce::String path, name;
    {
        const juce::ScopedLock lock (stateLock);
        path = valueTreeState->state[presetPathId].toString();
        name = valueTreeState->state[currentPresetId].toString();
    }

    if (auto file = presetInFolder (path); file != juce::File())
        return file;

    // States written before the path was stored name the preset only: a file
    // of that name, the one in the top folder first.
    if (name.isEmpty() || name.containsAnyOf ("/\\"))
        return {};

    if (auto file = presetInFolder (name + presetExtension); file != juce::File())
        return file;

    PresetFolderListing listing;
    juce::Array<juce::File> files;
    juce::StringArray openFolders { PresetFiles::canonicalPathOf (presetDirectory) };
    scanFolder (listing, presetDirectory, 0, openFolders, files);

    for (const auto& file : files)
        if (file.getFileNameWithoutExtension() == name)
            return file;

    return {};
}

juce::String ProcessorPresetManager::getCurrentPresetPath() const
{
    return currentFile != juce::File() ? currentFile.getRelativePathFrom (presetDirectory) : juce::String();
}

//==============================================================================
void ProcessorPresetManager::preparePresetFolder()
{
    if (std::exchange (folderPrepared, true))
        return;

    if (! presetDirectory.exists())
        presetDirectory.createDirectory();

    const auto defaultFile = presetDirectory.getChildFile ("Default" + presetExtension);

    if (presetDirectory.isDirectory() && ! defaultFile.existsAsFile()
        && PresetFiles::writeReplacing (defaultFile, defaultPresetContents())
        && currentFile == juce::File() && getStatus().name == "Default")
    {
        // The preset a new instance starts from now has its file.
        setCurrentFile (defaultFile);
    }

    installFactoryPresets();
}

juce::MemoryBlock ProcessorPresetManager::defaultPresetContents()
{
    juce::ValueTree state;
    {
        const juce::ScopedLock lock (stateLock);
        state = valueTreeState->copyState();
    }

    const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    // Whatever the parameters are at now, the file holds their defaults.
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (parameter == nullptr)
            continue;

        auto child = state.getChildWithProperty (idProperty, parameter->paramID);

        if (! child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idProperty, parameter->paramID, nullptr);
            state.appendChild (child, nullptr);
        }

        child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }

    state.setProperty (currentPresetId, "Default", nullptr);
    state.setProperty (presetModifiedId, false, nullptr);
    state.setProperty (presetPathId, "Default" + presetExtension, nullptr);

    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    state.writeToStream (stream);
    stream.flush();
    return block;
}

void ProcessorPresetManager::installFactoryPresets()
{
    using namespace FactoryPresets;
    const auto markerFile = presetDirectory.getChildFile (markerFileName);
    auto installed = readMarker (markerFile);

    if (installed.version >= setVersion || ! presetDirectory.isDirectory())
        return;

    juce::ValueTree state;
    {
        const juce::ScopedLock lock (stateLock);
        state = valueTreeState->copyState();
    }

    presetDirectory.getChildFile (folderName).createDirectory();
    bool complete = true;

    for (const auto& preset : presets)
    {
        const auto file = fileIn (presetDirectory, preset);
        const auto name = file.getFileName();
        const auto bytes = fileContents (preset, state.createCopy());
        const auto hash = hashOf (bytes);
        const auto recorded = installed.hashes.find (name);

        if (file.exists() || file.isSymbolicLink())
        {
            const auto existing = hashOf (PresetFiles::read (file, maxPresetFileSize));

            // The very bytes of this set: nothing to do but remember them.
            // A file as an earlier set wrote it: the new values replace it.
            // Anything else is the user's, and stays.
            if (existing == hash)
            {
                installed.hashes[name] = hash;
            }
            else if (recorded != installed.hashes.end() && recorded->second == existing && PresetFiles::isRegularFile (file))
            {
                if (PresetFiles::writeReplacing (file, bytes))
                    installed.hashes[name] = hash;
                else
                    complete = false;
            }

            continue;
        }

        // Written by an earlier set and gone since: the user deleted or renamed it.
        if (recorded != installed.hashes.end())
            continue;

        if (PresetFiles::writeReplacing (file, bytes))
            installed.hashes[name] = hash;
        else
            complete = false;
    }

    // What failed (a full disk, say) is tried again next time; what was
    // written is recorded either way.
    if (complete)
        installed.version = setVersion;

    const auto text = markerText (installed);
    PresetFiles::writeReplacing (markerFile, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

//==============================================================================
void ProcessorPresetManager::scanPresetFolder()
{
    preparePresetFolder();

    presetFiles.clear();
    presetListing = {};
    presetListing.name = presetDirectory.getFileName();

    juce::StringArray openFolders { PresetFiles::canonicalPathOf (presetDirectory) };
    scanFolder (presetListing, presetDirectory, 0, openFolders, presetFiles);
}

void ProcessorPresetManager::scanFolder (PresetFolderListing& listing, const juce::File& folder, int depth,
                                         juce::StringArray& openFolders, juce::Array<juce::File>& files) const
{
    juce::Array<juce::File> subFolders;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::yes))
    {
        const auto file = entry.getFile();

        if (file.hasFileExtension (presetExtension))
            listing.presets.add (file);
        else if (file.isDirectory())
            subFolders.add (file);
    }

    // Listing order depends on the file system; sorted, the menu and its IDs
    // are the same everywhere.
    sortByPathIgnoringCase (subFolders);
    sortByPathIgnoringCase (listing.presets);

    for (const auto& subFolder : subFolders)
    {
        const auto identity = PresetFiles::canonicalPathOf (subFolder);

        // A link back to a folder being listed would recurse without end.
        if (depth >= maxFolderDepth || openFolders.contains (identity))
            continue;

        PresetFolderListing subListing;
        subListing.name = subFolder.getFileNameWithoutExtension();

        openFolders.add (identity);
        scanFolder (subListing, subFolder, depth + 1, openFolders, files);
        openFolders.remove (openFolders.size() - 1);

        listing.subFolders.push_back (std::move (subListing));
    }

    // Sub-folders' presets come first: the menu numbers its items depth-first.
    files.addArray (listing.presets);
}

//==============================================================================
bool ProcessorPresetManager::loadPreset (const juce::File& file, StateRestore::ReplacedValues* replaced)
{
    preparePresetFolder();

    const auto data = PresetFiles::read (file, maxPresetFileSize);

    if (data.isEmpty() || ! replaceStateWith (data.getData(), data.getSize(), replaced))
        return false;

    setCurrentFile (file);
    return true;
}

bool ProcessorPresetManager::savePresetInternal (juce::ValueTree::Listener* listenerToExclude, juce::File file)
{
    if (file == juce::File() || file.isDirectory())
        return false;

    {
        const juce::ScopedLock lock (stateLock);
        const ScopedOwnChange own (changingState);
        auto& state = valueTreeState->state;
        const auto previousName = state[currentPresetId];
        const auto previousModified = state[presetModifiedId];
        const auto previousPath = state[presetPathId];

        // The stored state must name this file, so set the properties first and
        // put them back if the file cannot be written.
        state.setPropertyExcludingListener (listenerToExclude, currentPresetId, file.getFileNameWithoutExtension(), nullptr);
        state.setPropertyExcludingListener (listenerToExclude, presetModifiedId, false, nullptr);
        setPathProperty (relativePathInFolder (file));

        juce::MemoryBlock block;
        writeStateLocked (block);

        if (! PresetFiles::writeReplacing (file, block))
        {
            state.setPropertyExcludingListener (listenerToExclude, currentPresetId, previousName, nullptr);
            state.setPropertyExcludingListener (listenerToExclude, presetModifiedId, previousModified, nullptr);
            setPathProperty (previousPath.toString());
            return false;
        }

        // The file holds every change made so far.
        parametersChanged = false;
    }

    setCurrentFile (file);
    return true;
}

bool ProcessorPresetManager::deletePreset (const juce::File& file)
{
    // A preset is never deleted for good: where no trash takes it, it stays.
    if (! PresetFiles::isRegularFile (file) || ! PresetFiles::moveToTrash (file))
        return false;

    {
        const juce::ScopedLock lock (stateLock);
        const ScopedOwnChange own (changingState);
        valueTreeState->state.setProperty (presetModifiedId, false, nullptr);
        valueTreeState->state.setProperty (currentPresetId, juce::String(), nullptr);
    }

    setCurrentFile ({});
    return true;
}

//==============================================================================
PresetBox::PresetBox (ProcessorPresetManager& managerToUse)
    : juce::ComboBox (juce::String()),
      manager (managerToUse),
      presetDirectory (managerToUse.presetDirectory),
      presetExtension (managerToUse.presetExtension)
{
    chooseSaveFile = [this] (FileChosen done) { askForSaveFile (std::move (done)); };
    choosePresetFile = [this] (FileChosen done) { askForPresetFile (std::move (done)); };

    setTextWhenNothingSelected ("No Preset Selected");
    setTextWhenNoChoicesAvailable ("No Presets In Directory");

    onChange = [this] { loadSelectedPreset(); };

    manager.onPresetStateChanged = [this] { showCurrentPreset(); };
    manager.markChangesAsModified = true;
    refreshMenu();
}

PresetBox::~PresetBox()
{
    manager.markChangesAsModified = false;
    manager.onPresetStateChanged = nullptr;
}

void PresetBox::refreshMenu()
{
    manager.scanPresetFolder();

    // No notification: a rebuilt menu loads nothing.
    clear (juce::dontSendNotification);

    int nextItemId = 1;
    addToMenu (*getRootMenu(), manager.presetListing, nextItemId);

    showCurrentPreset();
}

void PresetBox::addToMenu (juce::PopupMenu& menu, const PresetFolderListing& listing, int& nextItemId)
{
    for (const auto& subFolder : listing.subFolders)
    {
        juce::PopupMenu subMenu;
        addToMenu (subMenu, subFolder, nextItemId);
        menu.addSubMenu (subFolder.name, subMenu, true);
    }

    for (const auto& preset : listing.presets)
        menu.addItem (nextItemId++, preset.getFileNameWithoutExtension(), true, false);
}

int PresetBox::indexOfCurrentPreset()
{
    const auto file = manager.getCurrentPresetFile();
    return file != juce::File() ? manager.presetFiles.indexOf (file) : -1;
}

void PresetBox::showCurrentPreset()
{
    const auto status = manager.getStatus();
    const auto index = indexOfCurrentPreset();

    // Same-named presets in different folders look alike in the box; where
    // the file is tells them apart.
    setTooltip (manager.getCurrentPresetPath());

    if (status.modified)
    {
        setText ((index >= 0 ? getItemText (index) : juce::String()) + "*", juce::dontSendNotification);
        shownIndex = getSelectedItemIndex();
        return;
    }

    // The file's own item where it is listed under the name it holds; else the
    // name alone.
    if (index >= 0 && getItemText (index) == status.name)
        setSelectedItemIndex (index, juce::dontSendNotification);
    else
        setText (status.name, juce::dontSendNotification);

    shownIndex = getSelectedItemIndex();
}

//==============================================================================
void PresetBox::loadSelectedPreset()
{
    const auto index = getSelectedItemIndex();

    // A change notification that the user's pick queued can arrive after the
    // box has shown the current preset again (a host restore came first):
    // what the box selected itself is never loaded.
    if (index == shownIndex || ! juce::isPositiveAndBelow (index, manager.presetFiles.size()))
        return;

    shownIndex = index;

    const auto file = manager.presetFiles.getReference (index);

    if (file.exists())
    {
        if (manager.loadPreset (file))
            showCurrentPreset();

        return;
    }

    // Gone since the menu was built: let the user find it. The box keeps the
    // picked name.
    choosePresetFile ([safeThis = SafePointer<PresetBox> (this)] (const juce::File& chosen)
    {
        if (safeThis != nullptr && chosen != juce::File())
            safeThis->manager.loadPreset (chosen);
    });
}

void PresetBox::askForPresetFile (FileChosen done)
{
    activeChooser = std::make_unique<juce::FileChooser> ("Choose preset...", presetDirectory,
                                                         "*" + presetExtension, true, false, nullptr);

    activeChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [done] (const juce::FileChooser& chooser) { done (chooser.getResult()); });
}

void PresetBox::askForSaveFile (FileChosen done)
{
    activeChooser = std::make_unique<juce::FileChooser> ("Choose output file location...",
                                                         presetDirectory.getNonexistentChildFile ("New Preset", presetExtension, true),
                                                         "*" + presetExtension, true, false, nullptr);

    activeChooser->launchAsync (juce::FileBrowserComponent::saveMode
                                    | juce::FileBrowserComponent::canSelectFiles
                                    | juce::FileBrowserComponent::warnAboutOverwriting,
                                [done] (const juce::FileChooser& chooser) { done (chooser.getResult()); });
}

//==============================================================================
void PresetBox::saveClicked()
{
    chooseSaveFile ([safeThis = SafePointer<PresetBox> (this)] (const juce::File& chosen)
    {
        // A dismissed dialog, a closed editor or a failed write change nothing.
        if (safeThis != nullptr && safeThis->manager.savePresetInternal (nullptr, chosen))
            safeThis->refreshMenu();
    });
}

void PresetBox::deleteClicked()
{
    const auto index = indexOfCurrentPreset();

    // While "*" is shown there is no current preset to delete.
    if (index < 0 || manager.getStatus().modified)
        return;

    const auto file = manager.presetFiles[index];

    if (! file.existsAsFile() || ! manager.deletePreset (file))
        return;

    refreshMenu();
    setSelectedId (0, juce::dontSendNotification);
}

void PresetBox::previousClicked()
{
    auto index = manager.getStatus().modified ? -1 : indexOfCurrentPreset();

    if (index <= 0)
        index = getNumItems();

    // With an empty menu this selects nothing, which only clears the text.
    selectAndLoad (index - 1);
}

void PresetBox::nextClicked()
{
    const auto numItems = getNumItems();

    if (numItems == 0)
        return;

    const auto index = manager.getStatus().modified ? -1 : indexOfCurrentPreset();
    selectAndLoad ((index + 1) % numItems);
}

void PresetBox::selectAndLoad (int index)
{
    const auto previouslyShown = shownIndex;
    setSelectedItemIndex (index, juce::dontSendNotification);

    // A step to the preset already shown (a menu of one) loads nothing.
    if (getSelectedItemIndex() != previouslyShown)
        loadSelectedPreset();
}

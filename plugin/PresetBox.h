#pragma once

#include <JuceHeader.h>

#include <functional>

class GuipluginAudioProcessor;

//==============================================================================
// The file side of presets: the preset folder, the files the preset box lists,
// and saving. A preset file holds exactly the processor's host state.
class ProcessorPresetManager
{
public:
    ProcessorPresetManager (GuipluginAudioProcessor& processorToUse,
                            juce::AudioProcessorValueTreeState& treeState,
                            const juce::File& folder);

    // Writes the current host state to file; an empty File() asks the user first.
    // The preset properties change only when the file was really written.
    // Returns true when it was.
    bool savePresetInternal (juce::ValueTree::Listener* listenerToExclude, juce::File file);

    GuipluginAudioProcessor& processor;
    juce::AudioProcessorValueTreeState* valueTreeState;
    const juce::Identifier presetModifiedId;
    const juce::Identifier currentPresetId;
    juce::Array<juce::File> presetFiles;
    const juce::File presetDirectory;
    const juce::String presetExtension { ".rcp" };

    // Asks the user where to save; returns File() when dismissed. Replaceable so
    // that tests and batch tools never open a dialog.
    std::function<juce::File()> chooseSaveFile;

private:
    juce::File askForSaveFile() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorPresetManager)
};

//==============================================================================
// The editor's preset drop-down: lists the preset folder tree (sub-folders as
// sub-menus), shows the current preset with a trailing "*" once it has been
// changed, and loads whatever the user picks. The preset buttons beside it act
// through saveClicked(), deleteClicked(), previousClicked() and nextClicked().
class PresetBox : public juce::ComboBox,
                  public juce::ValueTree::Listener
{
public:
    explicit PresetBox (ProcessorPresetManager& managerToUse);
    ~PresetBox() override;

    // Rebuilds the menu and the manager's presetFiles from the folder, then
    // shows the current preset.
    void refreshMenu();
    void populateMenu (juce::PopupMenu& menu, const juce::File& folder);

    // Binds the two preset values to the state tree the processor holds now.
    void updateValueRefs();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void saveClicked();
    void deleteClicked();
    void previousClicked();
    void nextClicked();

    ProcessorPresetManager& manager;
    bool isLoadingPreset = false;
    int nextItemId = 1;
    const juce::File presetDirectory;
    const juce::String presetExtension;
    juce::Value presetModifiedValue;
    juce::Value currentPresetValue;

    // Asks the user for a preset when the picked one has gone; returns File()
    // when dismissed. Replaceable so that tests never open a dialog.
    std::function<juce::File()> choosePresetFile;

    // Bigger files are not presets; reading stops there.
    static constexpr juce::int64 maxPresetFileSize = 16 * 1024 * 1024;

    // Sub-menus deeper than this are left out.
    static constexpr int maxFolderDepth = 8;

private:
    void loadSelectedPreset();
    void showCurrentPreset();
    void addFolder (juce::PopupMenu& menu, const juce::File& folder, int depth, juce::StringArray& openFolders);
    juce::File askForPresetFile() const;
    juce::File fileOfSelectedItem() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};

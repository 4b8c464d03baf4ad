#include "PluginEditor.h"

#include "ParameterIds.h"

#include <cmath>

namespace
{
    constexpr const char* sizeRatioKey = "sizeRatio";
    constexpr int meterRefreshMs = 33;   // about 30 frames a second, smooth enough for a needle

    // The embedded arrays carry only their numbers; this is where a number from
    // EditorLayout.h becomes its picture. The image cache decodes each one once.
    juce::Image loadPicture (const Layout::Picture& picture)
    {
        const char* data = nullptr;
        int size = 0;

        switch (picture.resource)
        {
            case 8:   data = BinaryData::temp_binary_data_8;   size = BinaryData::temp_binary_data_8Size;   break;
            case 10:  data = BinaryData::temp_binary_data_10;  size = BinaryData::temp_binary_data_10Size;  break;
            case 11:  data = BinaryData::temp_binary_data_11;  size = BinaryData::temp_binary_data_11Size;  break;
            case 12:  data = BinaryData::temp_binary_data_12;  size = BinaryData::temp_binary_data_12Size;  break;
            case 13:  data = BinaryData::temp_binary_data_13;  size = BinaryData::temp_binary_data_13Size;  break;
            case 14:  data = BinaryData::temp_binary_data_14;  size = BinaryData::temp_binary_data_14Size;  break;
            case 15:  data = BinaryData::temp_binary_data_15;  size = BinaryData::temp_binary_data_15Size;  break;
            case 17:  data = BinaryData::temp_binary_data_17;  size = BinaryData::temp_binary_data_17Size;  break;
            case 18:  data = BinaryData::temp_binary_data_18;  size = BinaryData::temp_binary_data_18Size;  break;
            case 19:  data = BinaryData::temp_binary_data_19;  size = BinaryData::temp_binary_data_19Size;  break;
            case 20:  data = BinaryData::temp_binary_data_20;  size = BinaryData::temp_binary_data_20Size;  break;
            case 21:  data = BinaryData::temp_binary_data_21;  size = BinaryData::temp_binary_data_21Size;  break;
            case 22:  data = BinaryData::temp_binary_data_22;  size = BinaryData::temp_binary_data_22Size;  break;
            default:  break;
        }

        return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
    }

    juce::PropertiesFile::Options sizeSettingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "QuillonV2";
        options.filenameSuffix = "settings";
        options.osxLibrarySubFolder = "Application Support";

       #if JUCE_LINUX || JUCE_BSD
        // JUCE puts the file common to all users in /var/.QuillonV2, which only
        // root may write; users look in ~/.config. The folder name is taken
        // relative to the home folder: ~/.config/QuillonV2/QuillonV2.settings.
        // The sub-folder keeps it apart from ~/.config/QuillonV2.settings, where
        // JUCE's Standalone wrapper keeps its audio settings.
        options.folderName = ".config/QuillonV2";
        options.commonToAllUsers = false;
       #else
        options.folderName = {};
        options.commonToAllUsers = true;
       #endif

        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        options.millisecondsBeforeSaving = 3000;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.processLock = nullptr;
        return options;
    }

    double usableSizeRatio (double stored)
    {
        using Editor = GuipluginAudioProcessorEditor;

        return std::isfinite (stored) && stored > 0.0 && stored <= Editor::largestStoredSizeRatio
                   ? stored
                   : Editor::defaultSizeRatio;
    }
}

//==============================================================================
GuipluginAudioProcessorEditor::GuipluginAudioProcessorEditor (GuipluginAudioProcessor& p)
    : AudioProcessorEditor (&p),
      audioProcessor (p),
      presetBox (*p.presetManager),
      saveButton ("Save Button"),
      deleteButton ("Delete Button"),
      previousPresetButton ("Previous Preset Button"),
      nextPresetButton ("Next Preset Button"),
      attackButton ("AttacK Button"),
      powerButton ("poweR Button"),
      phaseButton ("phasE Button"),
      typeAButton ("TypeA Button"),
      typeBButton ("TypeB Button"),
      typeCButton ("TypeC Button"),
      typeDButton ("TypeD Button"),
      gainReductionMeter (p.gainReductionValue, 1.0f)
{
    struct KnobSetup
    {
        int number;
        juce::LookAndFeel& lookAndFeel;
        const char* suffix;   // null: no value popup
        int textBoxHeight;
    };

    const KnobSetup knobSetups[] =
    {
        { 1, customLookAndFeel,   nullptr, 100 },
        { 2, customLookAndFeelb,  nullptr,  75 },
        { 3, customLookAndFeel2,  " Hz",   100 },
        { 4, customLookAndFeel2b, " Hz ",  100 },
        { 6, customLookAndFeel2c, " Hz ",  100 },
        { 5, customLookAndFeel2d, " Hz ",  100 },
        { 7, customLookAndFeel3,  " %",    100 },
        { 8, customLookAndFeel3,  " dB",   100 },
    };

    for (const auto& setup : knobSetups)
    {
        auto& knob = knobs[(size_t) setup.number - 1];
        knob = std::make_unique<juce::Slider> ("Knob" + juce::String (setup.number));
        addAndMakeVisible (*knob);
        knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 100, setup.textBoxHeight);
        knob->setLookAndFeel (&setup.lookAndFeel);

        if (setup.suffix != nullptr)
        {
            knob->setPopupDisplayEnabled (true, false, this);
            knob->setTextValueSuffix (setup.suffix);
        }
    }

    gainReductionMeter.filmStrip = loadPicture (Layout::meterStrip);
    gainReductionMeter.frameCount = Layout::meterStrip.frameCount;
    gainReductionMeter.startTimer (meterRefreshMs);
    addAndMakeVisible (gainReductionMeter);

    addAndMakeVisible (presetBox);
    presetBox.setLookAndFeel (&presetLookAndFeel);

    const std::pair<RozizEdododoSimpleButton*, Layout::Picture> presetButtons[] =
    {
        { &saveButton,           Layout::savePresetPicture },
        { &deleteButton,         Layout::deletePresetPicture },
        { &previousPresetButton, Layout::previousPresetPicture },
        { &nextPresetButton,     Layout::nextPresetPicture },
    };

    saveButton.onClick           = [this] { presetBox.saveClicked(); };
    deleteButton.onClick         = [this] { presetBox.deleteClicked(); };
    previousPresetButton.onClick = [this] { presetBox.previousClicked(); };
    nextPresetButton.onClick     = [this] { presetBox.nextClicked(); };

    for (const auto& [button, picture] : presetButtons)
    {
        button->buttonImage = loadPicture (picture);
        addAndMakeVisible (*button);
    }

    // On until their attachments show the parameters' values.
    const std::pair<Retrotogglebutton*, Layout::Picture> onOffSwitches[] =
    {
        { &attackButton, Layout::attackPicture },
        { &powerButton,  Layout::powerPicture },
        { &phaseButton,  Layout::phasePicture },
    };

    for (const auto& [button, picture] : onOffSwitches)
    {
        button->buttonImage = loadPicture (picture);
        button->setToggleState (true, juce::dontSendNotification);
        addAndMakeVisible (*button);
    }

    // One character at a time for a click: switching one on switches the
    // others off, and clicking the one that is on leaves it on. Not a framework
    // radio group: that would write the other types' parameters whenever a
    // state or the host switches one on, so opening the window or automation
    // would change the sound. The switches show the parameters as they are.
    const std::pair<Retrotogglebutton*, Layout::Picture> typeSwitches[] =
    {
        { &typeAButton, Layout::typeAPicture },
        { &typeBButton, Layout::typeBPicture },
        { &typeCButton, Layout::typeCPicture },
        { &typeDButton, Layout::typeDPicture },
    };

    for (size_t i = 0; i < std::size (typeSwitches); ++i)
    {
        auto* button = typeSwitches[i].first;
        button->buttonImage = loadPicture (typeSwitches[i].second);
        button->setClickingTogglesState (false);   // the parameters decide what is shown
        button->onClick = [this, i] { selectType (i); };
        addAndMakeVisible (*button);
    }

    oversamplingBox.addItemList (audioProcessor.oversamplingChoices, 1);
    addAndMakeVisible (oversamplingBox);
    oversamplingBox.setLookAndFeel (&presetLookAndFeel);

    using Attachments = juce::AudioProcessorValueTreeState;
    auto& tree = *audioProcessor.valueTreeState;

    const char* knobParameters[] = { ParameterIds::crust, ParameterIds::smash, ParameterIds::preLowCut,
                                     ParameterIds::preHighCut, ParameterIds::postLowCut, ParameterIds::postHighCut,
                                     ParameterIds::dryWet, ParameterIds::outputGain };

    for (size_t i = 0; i < knobs.size(); ++i)
        knobAttachments[i] = std::make_unique<Attachments::SliderAttachment> (tree, knobParameters[i], *knobs[i]);

    switchAttachments[0] = std::make_unique<Attachments::ButtonAttachment> (tree, ParameterIds::attackPower, attackButton);
    switchAttachments[1] = std::make_unique<Attachments::ButtonAttachment> (tree, ParameterIds::mainPower, powerButton);
    switchAttachments[2] = std::make_unique<Attachments::ButtonAttachment> (tree, ParameterIds::phasePower, phaseButton);
    oversamplingAttachment = std::make_unique<Attachments::ComboBoxAttachment> (tree, ParameterIds::oversampling, oversamplingBox);

    const char* typeParameters[] = { ParameterIds::typeA, ParameterIds::typeB, ParameterIds::typeC, ParameterIds::typeD };

    for (size_t i = 0; i < typeAttachments.size(); ++i)
    {
        auto* button = typeSwitches[i].first;
        typeAttachments[i] = std::make_unique<juce::ParameterAttachment> (
            *tree.getParameter (typeParameters[i]),
            [button] (float value) { button->setToggleState (value >= 0.5f, juce::dontSendNotification); });
        typeAttachments[i]->sendInitialUpdate();
    }

    editorSettings.setStorageParameters (sizeSettingsOptions());

   #if JUCE_LINUX || JUCE_BSD
    // Only the user's own file counts; without this a key missing there would
    // be looked up in the shared file under /var.
    if (auto* userSettings = editorSettings.getUserSettings())
        userSettings->setFallbackPropertySet (nullptr);
   #endif

    // The limits act on later resizing by the user or the host; a stored ratio
    // outside them still opens as stored.
    if (auto* sizeLimits = getConstrainer())
    {
        sizeLimits->setFixedAspectRatio ((double) Layout::baseWidth / (double) Layout::baseHeight);
        sizeLimits->setSizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    }

    auto ratio = defaultSizeRatio;

    if (auto* settings = getSizeSettings())
        ratio = usableSizeRatio (settings->getDoubleValue (sizeRatioKey, defaultSizeRatio));

    const auto size = sizeToOpenAt (ratio, usableScreenArea != nullptr ? usableScreenArea() : juce::Rectangle<int>());
    const auto unclamped = sizeToOpenAt (ratio, {});

    setResizable (true, true);
    storesSize = size == unclamped;
    setSize (size.x, size.y);
    storesSize = true;

    lastNeedleUpdates = audioProcessor.needleUpdates.load();
    startTimer (needleIdleMs);
}

GuipluginAudioProcessorEditor::~GuipluginAudioProcessorEditor()
{
    stopTimer();

    // The look-and-feels are members too and some go before the controls that
    // use them (the preset box is older than all of them).
    for (auto& knob : knobs)
        if (knob != nullptr)
            knob->setLookAndFeel (nullptr);

    presetBox.setLookAndFeel (nullptr);
    oversamplingBox.setLookAndFeel (nullptr);
}

std::function<juce::Rectangle<int>()> GuipluginAudioProcessorEditor::usableScreenArea = []
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;

    return juce::Rectangle<int>();
};

juce::Point<int> GuipluginAudioProcessorEditor::sizeToOpenAt (double sizeRatio, juce::Rectangle<int> usableArea)
{
    // The stored ratio is the width over 1100 in single precision; rounding
    // (not truncating) gives that width back, and the height the fixed aspect
    // ratio gave it.
    constexpr auto aspect = (double) Layout::baseWidth / (double) Layout::baseHeight;
    auto width = juce::roundToInt (Layout::baseWidth * sizeRatio);

    if (! usableArea.isEmpty())
    {
        const auto widestThatFits = std::min ((double) usableArea.getWidth(), usableArea.getHeight() * aspect);
        width = std::min (width, (int) std::floor (widestThatFits));
    }

    return { width, juce::roundToInt (width / aspect) };
}

void GuipluginAudioProcessorEditor::fitInside (juce::Rectangle<int> area)
{
    const auto size = sizeToOpenAt ((double) getWidth() / (double) Layout::baseWidth, area);

    if (area.isEmpty() || size.x >= getWidth())
        return;

    const juce::ScopedValueSetter<bool> keepStoredSize (storesSize, false);
    setSize (size.x, size.y);
}

void GuipluginAudioProcessorEditor::selectType (size_t index)
{
    // The chosen one first, so that no moment has none on.
    typeAttachments[index]->setValueAsCompleteGesture (1.0f);

    for (size_t i = 0; i < typeAttachments.size(); ++i)
        if (i != index && typeButtons[i]->getToggleState())
            typeAttachments[i]->setValueAsCompleteGesture (0.0f);
}

void GuipluginAudioProcessorEditor::timerCallback()
{
    // No block since the last tick: the audio has stopped (no device, a host
    // not playing), and a needle frozen on the last reduction would lie.
    const auto updates = audioProcessor.needleUpdates.load();

    if (updates == lastNeedleUpdates)
        audioProcessor.gainReductionValue = audioProcessor.needleRestPosition;

    lastNeedleUpdates = updates;
}

juce::PropertiesFile* GuipluginAudioProcessorEditor::getSizeSettings()
{
   #if JUCE_LINUX || JUCE_BSD
    return editorSettings.getUserSettings();
   #else
    return editorSettings.getCommonSettings (true);
   #endif
}

std::vector<std::pair<juce::Component*, Layout::Rect>> GuipluginAudioProcessorEditor::getPlacements()
{
    return {
        { knobs[0].get(), Layout::knob1 },
        { knobs[1].get(), Layout::knob2 },
        { knobs[2].get(), Layout::knob3 },
        { knobs[3].get(), Layout::knob4 },
        { knobs[5].get(), Layout::knob6 },
        { knobs[4].get(), Layout::knob5 },
        { knobs[6].get(), Layout::knob7 },
        { knobs[7].get(), Layout::knob8 },
        { &presetBox,            Layout::presetBox },
        { &saveButton,           Layout::saveButton },
        { &deleteButton,         Layout::deleteButton },
        { &previousPresetButton, Layout::previousPresetButton },
        { &nextPresetButton,     Layout::nextPresetButton },
        { &attackButton,         Layout::attackButton },
        { &powerButton,          Layout::powerButton },
        { &phaseButton,          Layout::phaseButton },
        { &typeAButton,          Layout::typeAButton },
        { &typeBButton,          Layout::typeBButton },
        { &typeCButton,          Layout::typeCButton },
        { &typeDButton,          Layout::typeDButton },
        { &gainReductionMeter,   Layout::gainReductionMeter },
        { &oversamplingBox,      Layout::oversamplingBox },
    };
}

//==============================================================================
void GuipluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));

    backgroundImage = loadPicture (Layout::backgroundPicture);
    g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(), 0, 0, Layout::baseWidth, Layout::baseHeight);
}

void GuipluginAudioProcessorEditor::resized()
{
    const auto ratio = (float) getWidth() / (float) Layout::baseWidth;

    if (auto* settings = getSizeSettings(); settings != nullptr && storesSize)
        settings->setValue (sizeRatioKey, (double) ratio);

    // Each control keeps its base rectangle and paints at base size; the
    // transform alone scales it.
    for (const auto& [control, base] : getPlacements())
    {
        if (control == nullptr)
            continue;

        control->setBounds (Layout::toRectangle (base));
        control->setTransform (juce::AffineTransform::scale (ratio));
    }
}

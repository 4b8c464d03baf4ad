/*
 * Draws the plugin's window and wires it to the processor. Film-strip look-and-feels turn a
 * slider's value into one frame of a tall picture, and two image-button types paint one half of a
 * two-state picture. The editor builds eight rotary knobs, the switches, a gain-reduction meter
 * and two combo boxes, and binds each of them to a value-tree parameter through attachments. Its
 * size is a ratio to the base layout: it is read from a settings file at opening, written back on
 * resizes and applied to each control as a scale transform.
 */
#include "PluginEditor.h"

#include "ParameterIds.h"

#include <cmath>

namespace
{
    // Two-state pictures keep their frames one above the other; an odd last row
    // belongs to neither frame.
    juce::Rectangle<int> twoStateFrame (const juce::Image& picture, bool lowerFrame)
    {
        // Integer division drops an odd row: a 41-row picture gives frames at rows 0–19 and 20–39,
        // and row 40 is never drawn.
        const auto half = picture.getHeight() / 2;
        return { 0, lowerFrame ? half : 0, picture.getWidth(), half };
    }

    void drawImageRegion (juce::Graphics& g, const juce::Image& image,
                          juce::Rectangle<int> destination, juce::Rectangle<int> source)
    {
        // A picture that failed to load, or a control with no size, draws nothing instead of
        // handing empty rectangles to drawImage.
        if (image.isNull() || source.isEmpty() || destination.isEmpty())
            return;

        g.drawImage (image,
                     destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                     source.getX(), source.getY(), source.getWidth(), source.getHeight());
    }
}

//==============================================================================
FilmStripKnobLookAndFeel::FilmStripKnobLookAndFeel (const void* stripData, int stripSize,
                                                    int frameWidthToUse, int frameHeightToUse,
                                                    Mapping mappingToUse)
    : filmStrip (juce::ImageCache::getFromMemory (stripData, stripSize)),
      stripFrameWidth (frameWidthToUse),
      stripFrameHeight (frameHeightToUse),
      mapping (mappingToUse)
{
}

FilmStripKnobLookAndFeel::~FilmStripKnobLookAndFeel() = default;

// Maps a slider value to a frame index from 0 to frameCount - 1, clamping values outside the range
// and giving frame 0 wherever no proportion can be formed.
int FilmStripKnobLookAndFeel::frameForValue (double value, double minimum, double maximum, Mapping mappingToUse) noexcept
{
    constexpr auto lastFrame = frameCount - 1;
    const auto span = maximum - minimum;

    // Written as a negated comparison so that a NaN span lands here along with zero and reversed
    // ranges.
    if (! (span > 0.0))
        return 0;

    auto proportion = (value - minimum) / span;

    // A NaN value leaves a NaN proportion, which the clamp below would pass through unchanged.
    if (std::isnan (proportion))
        return 0;

    proportion = juce::jlimit (0.0, 1.0, proportion);

    // The exponent is defined only where twice the minimum lies inside the
    // range; other ranges fall back to the linear mapping.
    if (mappingToUse == Mapping::skewed && minimum > 0.0 && 2.0 * minimum < maximum)
    {
        constexpr double logOfOneFifth = -1.6094379124341003;
        // For minimum 20 and maximum 20000, the span is 19980 and the log of 20/19980 is about
        // -6.91. The exponent is then about 0.233, so a halfway proportion of 0.5 becomes about
        // 0.85.
        const auto exponent = (float) (logOfOneFifth / std::log (minimum / span));
        proportion = std::pow (proportion, (double) exponent);
    }

    // Ceiling, so only the exact minimum shows frame 0: with 128 frames, a proportion of 0.001
    // gives ceil(0.127), which is frame 1.
    return juce::jlimit (0, lastFrame, (int) std::ceil (proportion * lastFrame));
}

void FilmStripKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                 float, float, float, juce::Slider& slider)
{
    if (filmStrip.isNull())
        return;

    // Only the slider's value and range choose the frame; the angles passed in are ignored.
    const auto frame = frameForValue (slider.getValue(), slider.getMinimum(), slider.getMaximum(), mapping);

    // Frames are stacked vertically, each stripFrameHeight tall, and the chosen slice is stretched
    // to fill the slider's bounds.
    g.drawImage (filmStrip,
                 x, y, width, height,
                 0, frame * stripFrameHeight, stripFrameWidth, stripFrameHeight);
}

CustomLookAndFeel::CustomLookAndFeel()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_0, BinaryData::temp_binary_data_0Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

CustomLookAndFeelb::CustomLookAndFeelb()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_1, BinaryData::temp_binary_data_1Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

CustomLookAndFeel2::CustomLookAndFeel2()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_2, BinaryData::temp_binary_data_2Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

CustomLookAndFeel2b::CustomLookAndFeel2b()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_3, BinaryData::temp_binary_data_3Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

// Skewed, like the next look: the editor gives these two to knobs 6 and 5, so their frames follow
// the exponent curve in frameForValue.
CustomLookAndFeel2c::CustomLookAndFeel2c()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_4, BinaryData::temp_binary_data_4Size,
                                frameWidth, frameHeight, Mapping::skewed)
{
}

CustomLookAndFeel2d::CustomLookAndFeel2d()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size,
                                frameWidth, frameHeight, Mapping::skewed)
{
}

CustomLookAndFeel3::CustomLookAndFeel3()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_6, BinaryData::temp_binary_data_6Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

//==============================================================================
RozizEdododoSimpleButton::RozizEdododoSimpleButton (const juce::String& buttonName)
    : juce::Button (buttonName)
{
}

RozizEdododoSimpleButton::~RozizEdododoSimpleButton() = default;

// The picture's upper frame shows the normal state and its lower frame the pressed state. Either
// one is drawn into the top half of the button's height only.
void RozizEdododoSimpleButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    drawImageRegion (g, buttonImage,
                     { 0, 0, getWidth(), getHeight() / 2 },
                     twoStateFrame (buttonImage, shouldDrawButtonAsDown));
}

//==============================================================================
Retrotogglebutton::Retrotogglebutton (const juce::String& buttonName)
    : juce::ToggleButton (buttonName)
{
}

Retrotogglebutton::~Retrotogglebutton() = default;

void Retrotogglebutton::paintButton (juce::Graphics& g, bool, bool)
{
    // Fills the whole bounds. The lower frame shows the on state, which the type switches get from
    // their parameter attachments rather than from clicks.
    drawImageRegion (g, buttonImage, getLocalBounds(), twoStateFrame (buttonImage, getToggleState()));
}

//==============================================================================
PresetLookAndFeel::PresetLookAndFeel()
    : presetTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::temp_binary_data_23,
                                                               (size_t) BinaryData::temp_binary_data_23Size))
{
    // If the embedded font gives no typeface, the default font is used at the same height.
    presetFont = (presetTypeface != nullptr ? juce::Font (presetTypeface) : juce::Font())
                     .withHeight (presetFontHeight);

    // Alpha 0 outline and background, so the combo boxes paint no frame or fill of their own.
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff3e4042));
}

PresetLookAndFeel::~PresetLookAndFeel() = default;

void PresetLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colours::black);
    // Rounded black fill; the corners outside it stay unpainted.
    g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, width, height).toFloat(), cornerSize);
}

// Draws each row itself: a rounded highlight, a tick column, an optional chevron and single-line
// text.
void PresetLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                           bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                           bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    // The chevron does not scale with the row, so an empty row must stop here.
    if (area.isEmpty())
        return;

    // Our menus have no separators; should one appear, the standard look is fine.
    if (isSeparator)
    {
        LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked,
                                           hasSubMenu, text, shortcutKeyText, icon, textColourToUse);
        return;
    }

    // One pixel in from every edge, so neighbouring highlighted rows keep a gap.
    auto r = area.reduced (1);

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (r.toFloat(), cornerSize);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        // Inactive rows (the empty-folder message) stay as readable as the others.
        g.setColour (juce::Colours::antiquewhite);
    }

    // Side padding of 5 pixels, or a twentieth of the width on rows narrower than 100, so narrow
    // rows keep room for text.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
    g.setFont (presetFont);

    // The tick column is taken on every row, ticked or not, so all item texts line up; it is
    // capped at the width that remains.
    const auto iconArea = r.removeFromLeft (juce::jmin (iconColumnWidth, r.getWidth())).toFloat();

    if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        // The tick is fitted into the column with a fifth of its width trimmed from each side,
        // keeping its proportions.
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5.0f, 0.0f), true));
    }

    if (hasSubMenu)
    {
        // Sized from the standard popup font, like the framework's own chevron.
        const auto arrowHeight = 0.6f * getPopupMenuFont().getAscent();
        // The chevron takes a strip as wide as its height off the right of the row, and the text
        // area shrinks by the same amount.
        const auto x = (float) r.removeFromRight ((int) arrowHeight).getX();
        const auto centreY = (float) r.getCentreY();

        juce::Path chevron;
        chevron.startNewSubPath (x, centreY - arrowHeight * 0.5f);
        chevron.lineTo (x + arrowHeight * 0.6f, centreY);
        chevron.lineTo (x, centreY + arrowHeight * 0.5f);

        // A mitered joint and butt ends give the chevron a sharp point.
        g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    r.removeFromRight (3);
    // Text that is too long for the row is fitted on one line by drawFittedText, never wrapped.
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1, 0.0f);
}

// Combo boxes draw their text in the same embedded font as the menu rows.
juce::Font PresetLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return presetFont;
}

//==============================================================================
namespace
{
    // Key under which the settings file keeps the window width divided by the base width.
    constexpr const char* sizeRatioKey = "sizeRatio";
    constexpr int meterRefreshMs = 33;   // about 30 frames a second, smooth enough for a needle

    // The embedded arrays carry only their numbers; this is where a number from
    // EditorLayout.h becomes its picture. The image cache decodes each one once.
    juce::Image loadPicture (const Layout::Picture& picture)
    {
        const char* data = nullptr;
        int size = 0;

        // A number with no case here gives a null image, which the button painters skip.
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

    // The size lives in the user's own file on Linux and BSD and in the file common to all users
    // elsewhere; getSizeSettings picks the matching one.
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
        // Changes are batched: the file is saved 3 seconds after a change rather than on each
        // setValue.
        options.millisecondsBeforeSaving = 3000;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.processLock = nullptr;
        return options;
    }

    double usableSizeRatio (double stored)
    {
        using Editor = GuipluginAudioProcessorEditor;

        // Keeps the stored ratio only when it is finite, positive and not above
        // largestStoredSizeRatio. A damaged or out-of-range entry opens at the default size.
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

    // Knob 6 is set up before knob 5, so knob 6 gets the first skewed look and knob 5 the second.
    // A suffix follows the value in the drag popup; knobs 1 and 2 show no popup.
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
        // The number is 1-based: knob n lives at knobs[n - 1]. The attachments below rely on this
        // when they pair knobs[i] with knobParameters[i].
        auto& knob = knobs[(size_t) setup.number - 1];
        knob = std::make_unique<juce::Slider> ("Knob" + juce::String (setup.number));
        addAndMakeVisible (*knob);
        knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 100, setup.textBoxHeight);
        knob->setLookAndFeel (&setup.lookAndFeel);

        if (setup.suffix != nullptr)
        {
            // The popup shows while dragging, not on hover, and is placed in the editor.
            knob->setPopupDisplayEnabled (true, false, this);
            knob->setTextValueSuffix (setup.suffix);
        }
    }

    // The frame count comes from the layout. The meter itself was built with the processor's
    // gainReductionValue.
    gainReductionMeter.filmStrip = loadPicture (Layout::meterStrip);
    gainReductionMeter.frameCount = Layout::meterStrip.frameCount;
    gainReductionMeter.startTimer (meterRefreshMs);
    addAndMakeVisible (gainReductionMeter);

    addAndMakeVisible (presetBox);
    // The preset box and the oversampling box share this look, so both use the embedded font and
    // the rounded popup.
    presetBox.setLookAndFeel (&presetLookAndFeel);

    const std::pair<RozizEdododoSimpleButton*, Layout::Picture> presetButtons[] =
    {
        { &saveButton,           Layout::savePresetPicture },
        { &deleteButton,         Layout::deletePresetPicture },
        { &previousPresetButton, Layout::previousPresetPicture },
        { &nextPresetButton,     Layout::nextPresetPicture },
    };

    // Each push button only forwards its click to the preset box, which does the preset work.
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
        // i is captured by value, so each switch calls selectType with its own index, 0 for A up
        // to 3 for D.
        button->onClick = [this, i] { selectType (i); };
        addAndMakeVisible (*button);
    }

    // Item IDs start at 1, the numbering ComboBoxAttachment expects for the parameter's first
    // choice.
    oversamplingBox.addItemList (audioProcessor.oversamplingChoices, 1);
    addAndMakeVisible (oversamplingBox);
    oversamplingBox.setLookAndFeel (&presetLookAndFeel);

    using Attachments = juce::AudioProcessorValueTreeState;
    auto& tree = *audioProcessor.valueTreeState;

    // Same order as knobs: entry i is bound to knobs[i], so knob 5 (index 4) drives postLowCut and
    // knob 6 drives postHighCut.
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

    // typeSwitches is reused, so attachment i drives the same switch whose click calls
    // selectType(i), in A to D order.
    for (size_t i = 0; i < typeAttachments.size(); ++i)
    {
        auto* button = typeSwitches[i].first;
        // A plain ParameterAttachment only mirrors the parameter into the switch, without
        // notification. Host and preset changes show up, but nothing is written back here; writing
        // happens in selectType.
        typeAttachments[i] = std::make_unique<juce::ParameterAttachment> (
            *tree.getParameter (typeParameters[i]),
            [button] (float value) { button->setToggleState (value >= 0.5f, juce::dontSendNotification); });
        // Shows each parameter's current value at once, instead of waiting for its next change.
        typeAttachments[i]->sendInitialUpdate();
    }

    // Must come before getSizeSettings and the fallback change below, which both use these
    // options.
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
        // Ties the aspect ratio to the base layout and keeps later resizing between the minimum
        // and maximum sizes.
        sizeLimits->setFixedAspectRatio ((double) Layout::baseWidth / (double) Layout::baseHeight);
        sizeLimits->setSizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    }

    auto ratio = defaultSizeRatio;

    // Without a settings file, the editor opens at the default ratio.
    if (auto* settings = getSizeSettings())
        ratio = usableSizeRatio (settings->getDoubleValue (sizeRatioKey, defaultSizeRatio));

    // usableScreenArea can be replaced; an empty area turns off fitting. The unclamped size is the
    // stored size with no screen applied.
    const auto size = sizeToOpenAt (ratio, usableScreenArea != nullptr ? usableScreenArea() : juce::Rectangle<int>());
    const auto unclamped = sizeToOpenAt (ratio, {});

    // Lets the host resize the editor and adds a corner resizer for the user.
    setResizable (true, true);
    // setSize calls resized, which stores the ratio only while storesSize is set. A size shrunk to
    // fit the screen therefore leaves the stored ratio alone, so a larger screen later still opens
    // at the stored size. From here on every resize is stored.
    storesSize = size == unclamped;
    setSize (size.x, size.y);
    storesSize = true;

    // Starting from the current count means the first tick rests the needle only if no block
    // arrives during it.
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

// Defaults to the primary display's user area, which leaves out taskbars and menu bars. With no
// display it gives an empty rectangle, which turns off fitting.
std::function<juce::Rectangle<int>()> GuipluginAudioProcessorEditor::usableScreenArea = []
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;

    return juce::Rectangle<int>();
};

// With an empty area the width is the ratio times the base width. Otherwise it is cut to the
// widest width that fits both the area's width and its height at the fixed aspect.
juce::Point<int> GuipluginAudioProcessorEditor::sizeToOpenAt (double sizeRatio, juce::Rectangle<int> usableArea)
{
    // The stored ratio is the width over 1100 in single precision; rounding
    // (not truncating) gives that width back, and the height the fixed aspect
    // ratio gave it.
    constexpr auto aspect = (double) Layout::baseWidth / (double) Layout::baseHeight;
    auto width = juce::roundToInt (Layout::baseWidth * sizeRatio);

    if (! usableArea.isEmpty())
    {
        // For an aspect of 2 and a 1920 by 900 area, the height allows 1800. A stored width of
        // 2200 therefore opens at 1800 by 900.
        const auto widestThatFits = std::min ((double) usableArea.getWidth(), usableArea.getHeight() * aspect);
        width = std::min (width, (int) std::floor (widestThatFits));
    }

    // The height is always derived from the width and never stored on its own.
    return { width, juce::roundToInt (width / aspect) };
}

// Only ever shrinks the editor: an empty area, or a size that already fits, leaves it unchanged.
void GuipluginAudioProcessorEditor::fitInside (juce::Rectangle<int> area)
{
    const auto size = sizeToOpenAt ((double) getWidth() / (double) Layout::baseWidth, area);

    if (area.isEmpty() || size.x >= getWidth())
        return;

    // Keeps resized from saving the shrunken ratio, so the user's stored size survives.
    const juce::ScopedValueSetter<bool> keepStoredSize (storesSize, false);
    setSize (size.x, size.y);
}

void GuipluginAudioProcessorEditor::selectType (size_t index)
{
    // The chosen one first, so that no moment has none on.
    typeAttachments[index]->setValueAsCompleteGesture (1.0f);

    // Switches that are already off are not written. Clicking the one that is on therefore writes
    // only its own 1.0.
    for (size_t i = 0; i < typeAttachments.size(); ++i)
        if (i != index && typeButtons[i]->getToggleState())
            typeAttachments[i]->setValueAsCompleteGesture (0.0f);
}

void GuipluginAudioProcessorEditor::timerCallback()
{
    // No block since the last tick: the audio has stopped (no device, a host
    // not playing), and a needle frozen on the last reduction would lie.
    const auto updates = audioProcessor.needleUpdates.load();

    // Writes the processor's rest position into the value the meter was given.
    if (updates == lastNeedleUpdates)
        audioProcessor.gainReductionValue = audioProcessor.needleRestPosition;

    lastNeedleUpdates = updates;
}

// Must match sizeSettingsOptions. The true argument falls back to the user's file when the shared
// one is read-only.
juce::PropertiesFile* GuipluginAudioProcessorEditor::getSizeSettings()
{
   #if JUCE_LINUX || JUCE_BSD
    return editorSettings.getUserSettings();
   #else
    return editorSettings.getCommonSettings (true);
   #endif
}

// Each pair carries its own base rectangle, so the order of the list, with knobs[5] before
// knobs[4], does not change placement.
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

    // The whole base-size picture is stretched over the window, matching the scale the controls
    // get in resized.
    backgroundImage = loadPicture (Layout::backgroundPicture);
    g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(), 0, 0, Layout::baseWidth, Layout::baseHeight);
}

void GuipluginAudioProcessorEditor::resized()
{
    // Kept in single precision, the form the stored ratio takes; sizeToOpenAt rounds it back to
    // the width.
    const auto ratio = (float) getWidth() / (float) Layout::baseWidth;

    // Skipped while storesSize is false: during an opening shrunk to the screen, and inside
    // fitInside.
    if (auto* settings = getSizeSettings(); settings != nullptr && storesSize)
        settings->setValue (sizeRatioKey, (double) ratio);

    // Each control keeps its base rectangle and paints at base size; the
    // transform alone scales it.
    for (const auto& [control, base] : getPlacements())
    {
        // A knob slot that is still null is skipped.
        if (control == nullptr)
            continue;

        control->setBounds (Layout::toRectangle (base));
        // The transform scales about the editor's origin, so a control's position scales with it:
        // a base x of 100 at ratio 1.5 lands at 150.
        control->setTransform (juce::AffineTransform::scale (ratio));
    }
}

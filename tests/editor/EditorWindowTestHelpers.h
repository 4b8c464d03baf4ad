/*
 * Fixture and free helpers shared by the editor tests. EditorWindowTest builds a private home
 * before its processor, clears factory presets, opens editors typed as the plug-in's own editor,
 * reads and writes the editor's settings file under that home, and delivers host parameter changes
 * from a separate thread before pumping messages. The free functions find direct children by type
 * or name and throw when a control is missing, list every placed control with its layout
 * rectangle, and build mouse events that are handed straight to a component's handlers.
 */
#pragma once

#include "EditorTestHelpers.h"

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

//==============================================================================
// A processor in a private HOME, and editors opened on it as a host opens them.
class EditorWindowTest : public ::testing::Test
{
protected:
    // Runs before any test body, so preset counts cover only the files a test saves itself.
    EditorWindowTest() { deleteFactoryPresets (processor); }

    std::unique_ptr<GuipluginAudioProcessorEditor> openEditor()
    {
        // Owned from the start, so the throw below still deletes an editor of the wrong type.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* ours = dynamic_cast<GuipluginAudioProcessorEditor*> (editor.get());

        if (ours == nullptr)
            throw std::runtime_error ("createEditor() did not return the plug-in's editor");

        // Released only after the cast succeeded, and rewrapped at once, so the object always has
        // exactly one owner.
        editor.release();
        return std::unique_ptr<GuipluginAudioProcessorEditor> (ours);
    }

    // Where Linux users keep per-user settings, under the private HOME.
    juce::File settingsFile() const
    {
        return home.folder.getChildFile (".config/QuillonV2/QuillonV2.settings");
    }

    // Writes the settings file as an earlier editor (or a damaged disk) left it.
    void storeSizeRatioText (const juce::String& text)
    {
        // Written in the PROPERTIES/VALUE name/val shape that juce::PropertiesFile reads back.
        juce::XmlElement properties ("PROPERTIES");
        auto* value = properties.createNewChildElement ("VALUE");
        value->setAttribute ("name", "sizeRatio");
        value->setAttribute ("val", text);

        // In a fresh home the .config folder does not exist yet.
        settingsFile().getParentDirectory().createDirectory();
        // An ASSERT in a void helper only returns from the helper; the calling test carries on.
        ASSERT_TRUE (properties.writeTo (settingsFile()));
    }

    std::optional<double> storedSizeRatio() const
    {
        // Gives the first sizeRatio entry. It is empty when the file is missing, is not XML, or
        // has no such entry.
        if (auto xml = juce::parseXML (settingsFile()))
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name") == "sizeRatio")
                    return value->getDoubleAttribute ("val");

        return {};
    }

    // A parameter change from a thread other than the message thread, as
    // host automation arrives; the controls follow once the loop has run.
    void setFromHost (const char* id, float plain)
    {
        // Joined before pumping, so the write has finished and whatever it posted to the message
        // thread runs next.
        std::thread ([this, id, plain] { setPlain (processor, id, plain); }).join();
        pumpMessages();
    }

    // Declared before processor, so the private home exists first and outlives it.
    ScopedTempHome home;
    GuipluginAudioProcessor processor;
};

//==============================================================================
template <typename Type>
std::vector<Type*> childrenOfType (juce::Component& parent)
{
    // Direct children only; grandchildren are not searched.
    std::vector<Type*> found;

    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*> (child))
            found.push_back (typed);

    return found;
}

// Returns the first direct child of Type with that exact name. Type defaults to any component.
template <typename Type = juce::Component>
Type& childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* child : childrenOfType<Type> (parent))
        if (child->getName() == name)
            return *child;

    throw std::runtime_error ("no control named \"" + name.toStdString() + "\"");
}

template <typename Type>
Type& onlyChildOfType (juce::Component& parent)
{
    const auto found = childrenOfType<Type> (parent);

    if (found.size() != 1)
        throw std::runtime_error ("expected exactly one child of the asked type");

    return *found.front();
}

// Takes the first ComboBox that is not a PresetBox; the editor's other combo box is the
// oversampling one.
inline juce::ComboBox& oversamplingBoxOf (juce::Component& editor)
{
    for (auto* box : childrenOfType<juce::ComboBox> (editor))
        if (dynamic_cast<PresetBox*> (box) == nullptr)
            return *box;

    throw std::runtime_error ("no oversampling box");
}

//==============================================================================
// Every control with the base rectangle it must keep.
struct PlacedControl
{
    juce::String label;
    juce::Component* control;
    // The unscaled layout rectangle, in window pixels at ratio 1.
    Layout::Rect base;
};

// Knobs, then switches, then preset buttons, then the three single controls. It throws if any of
// them is missing.
inline std::vector<PlacedControl> placedControls (juce::Component& editor)
{
    std::vector<PlacedControl> controls;

    for (const auto& p : Layout::knobs)
        controls.push_back ({ p.componentName, &childNamed (editor, p.componentName), p.bounds });

    for (const auto& p : Layout::switches)
        controls.push_back ({ p.componentName, &childNamed (editor, p.componentName), p.bounds });

    for (const auto& p : Layout::presetButtons)
        controls.push_back ({ p.componentName, &childNamed (editor, p.componentName), p.bounds });

    controls.push_back ({ "preset box", &onlyChildOfType<PresetBox> (editor), Layout::presetBox });
    controls.push_back ({ "oversampling box", &oversamplingBoxOf (editor), Layout::oversamplingBox });
    controls.push_back ({ "gain-reduction meter", &onlyChildOfType<FilmStripComponent> (editor), Layout::gainReductionMeter });
    return controls;
}

// Where a control lands in window pixels, transform included.
inline juce::Rectangle<float> windowRectangleOf (const juce::Component& control)
{
    // getBounds stays in base coordinates, and the editor's scaling sits in each control's
    // transform.
    return control.getBounds().toFloat().transformedBy (control.getTransform());
}

//==============================================================================
inline juce::MouseEvent mouseEventFor (juce::Component& target, juce::Point<float> position,
                                       juce::Point<float> downPosition, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();

    // Left button held, with the target as both event and origin component, one click, and the
    // same time for the event and for the press.
    return { juce::Desktop::getInstance().getMainMouseSource(), position,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, now, downPosition, now, 1, dragged };
}

// A vertical mouse drag over the knob: upwards for positive pixels.
inline void dragKnob (juce::Slider& knob, float pixelsUp)
{
    const auto start = knob.getLocalBounds().getCentre().toFloat();
    // Screen y grows downwards, so an upward drag subtracts.
    const auto end = start.translated (0.0f, -pixelsUp);

    // Down, drag and up in order, with every event remembering the start as its mouse-down
    // position.
    knob.mouseDown (mouseEventFor (knob, start, start, false));
    knob.mouseDrag (mouseEventFor (knob, end, start, true));
    knob.mouseUp (mouseEventFor (knob, end, start, true));
}

inline void doubleClick (juce::Slider& knob)
{
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    // Calls the double-click handler directly; no two single clicks are sent.
    knob.mouseDoubleClick (mouseEventFor (knob, centre, centre, false));
}

// A mouse click as the framework delivers it: queued, then run by the loop.
inline void click (juce::Button& button)
{
    // triggerClick only queues the click, so the pump is what actually runs the button's handlers.
    button.triggerClick();
    pumpMessages();
}

/*
 * Checks that each editor control and its processor parameter follow each other both ways. Knob
 * drags, double-clicks, switch clicks and combo-box picks write parameters, and host changes made
 * from another thread through setFromHost reach the controls once messages are pumped. Tables of
 * knob and switch bindings pair component names with parameter ids, and every test opens a fresh
 * editor through the fixture and finds controls by name. Later tests check that opening and
 * closing the window never changes a parameter, that the four type switches keep one on under
 * clicks, and that the preset buttons step, save and delete through the preset box.
 */
#include "EditorWindowTestHelpers.h"

namespace
{
// Joins a slider's component name to its parameter id, with two plain values that the drag, host
// and double-click tests rely on.
struct KnobBinding
{
    const char* knob;
    const char* parameterId;
    float hostValue;      // a value the host sets, away from the default
    float defaultValue;   // where a double-click returns
};

// Defaults as the parameter set declares them.
const KnobBinding knobBindings[] =
{
    { "Knob1", ParameterIds::crust,       -12.0f,  0.0f },
    { "Knob2", ParameterIds::smash,        12.5f,  0.0f },
    { "Knob3", ParameterIds::preLowCut,   150.0f,  20.0f },
    { "Knob4", ParameterIds::preHighCut,  15000.0f, 20000.0f },
    { "Knob5", ParameterIds::postLowCut,  500.0f,  20.0f },
    { "Knob6", ParameterIds::postHighCut, 2000.0f, 20000.0f },
    { "Knob7", ParameterIds::dryWet,      50.0f,   100.0f },
    { "Knob8", ParameterIds::outputGain,  -30.0f,  -10.0f },
};

// The names must match the buttons' getName() exactly, case included, because childNamed compares
// them with ==.
struct SwitchBinding
{
    const char* button;
    const char* parameterId;
};

// Plain on/off toggles, checked one at a time in SwitchesAndTheirParametersFollowEachOther.
const SwitchBinding onOffSwitches[] =
{
    { "AttacK Button", ParameterIds::attackPower },
    { "poweR Button",  ParameterIds::mainPower },
    { "phasE Button",  ParameterIds::phasePower },
};

// The order is used by index: expectOnlyOn treats position i as the i-th type, and the opening
// loop rotates through them with opening % 4.
const SwitchBinding typeSwitches[] =
{
    { "TypeA Button", ParameterIds::typeA },
    { "TypeB Button", ParameterIds::typeB },
    { "TypeC Button", ParameterIds::typeC },
    { "TypeD Button", ParameterIds::typeD },
};

// One ten-thousandth of the parameter's span plus its step interval, so a knob that snaps to its
// interval still passes. A 20..200 range with interval 0 gives 180 * 1e-4 = 0.018.
float tolerance (GuipluginAudioProcessor& p, const char* id)
{
    const auto& range = parameter (p, id).getNormalisableRange();
    return (range.end - range.start) * 1.0e-4f + range.interval;
}
} // namespace

// Adds nothing to EditorWindowTest; it only gives these tests their own suite name.
class EditorBindingTest : public EditorWindowTest {};

//==============================================================================
TEST_F (EditorBindingTest, DraggingAKnobMovesItsParameter)
{
    const auto editor = openEditor();

    for (const auto& b : knobBindings)
    {
        auto& knob = childNamed<juce::Slider> (*editor, b.knob);
        // Read from the processor in plain units, the same units the knob shows.
        const auto before = plainValue (processor, b.parameterId);

        // Away from whichever end the default sits at.
        const auto upwards = knob.valueToProportionOfLength (knob.getValue()) < 0.5;
        // Sixty pixels of vertical drag: positive moves up, negative moves down.
        dragKnob (knob, upwards ? 60.0f : -60.0f);

        const auto after = plainValue (processor, b.parameterId);
        // The parameter must move in the direction of the drag, and it must move at all.
        EXPECT_EQ (after > before, upwards) << b.knob << ": " << before << " -> " << after;
        EXPECT_NE (after, before) << b.knob;
        // The knob and the parameter must agree after the drag, within the parameter's tolerance.
        EXPECT_NEAR (after, knob.getValue(), tolerance (processor, b.parameterId)) << b.knob;
    }
}

TEST_F (EditorBindingTest, HostChangesReachTheKnobs)
{
    const auto editor = openEditor();

    for (const auto& b : knobBindings)
    {
        // The change is made on a separate thread and then messages are pumped, so the knob only
        // follows through the attachment's message-thread path.
        setFromHost (b.parameterId, b.hostValue);
        EXPECT_NEAR (childNamed<juce::Slider> (*editor, b.knob).getValue(), b.hostValue,
                     tolerance (processor, b.parameterId)) << b.knob;
    }
}

TEST_F (EditorBindingTest, KnobsTakeTheParameterRangeAndShowTheirValueWhileDragged)
{
    const auto editor = openEditor();

    // Null text: no value popup ("Crust" and "Smash" have their scales printed round them).
    const struct { const char* knob; double minimum, maximum; const char* popupText; } cases[] =
    {
        { "Knob1", -24.0,   10.0,    nullptr },
        { "Knob2", 0.0,     25.0,    nullptr },
        { "Knob3", 20.0,    200.0,   "20.0 Hz" },
        { "Knob4", 10000.0, 20000.0, "20000.0 Hz " },
        { "Knob5", 20.0,    20000.0, "20.0 Hz " },
        { "Knob6", 20.0,    20000.0, "20000.0 Hz " },
        { "Knob7", 0.0,     100.0,   "100.0 %" },
        { "Knob8", -81.0,   0.0,     "-10.0 dB" },
    };

    for (const auto& c : cases)
    {
        auto& knob = childNamed<juce::Slider> (*editor, c.knob);
        // Every knob must be a rotary vertical-drag slider with no text box.
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag) << c.knob;
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox) << c.knob;
        EXPECT_DOUBLE_EQ (knob.getMinimum(), c.minimum) << c.knob;
        EXPECT_DOUBLE_EQ (knob.getMaximum(), c.maximum) << c.knob;

        // While the mouse holds the knob, its popup is one more child of the editor.
        const auto childrenBefore = editor->getNumChildComponents();
        // A mouse down and up at the centre, with no movement in between, shows the popup without
        // changing the value.
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        knob.mouseDown (mouseEventFor (knob, centre, centre, false));
        const auto childrenWhileHeld = editor->getNumChildComponents();
        knob.mouseUp (mouseEventFor (knob, centre, centre, false));

        // Exactly one extra child while the knob is held when a popup is expected, and none
        // otherwise.
        EXPECT_EQ (childrenWhileHeld - childrenBefore, c.popupText != nullptr ? 1 : 0) << c.knob;
        // Releasing the mouse must take the popup away again.
        EXPECT_EQ (editor->getNumChildComponents(), childrenBefore) << c.knob;

        if (c.popupText != nullptr)
        {
            // The knob is untouched on a fresh processor, so this is the text for the default
            // value. Trailing spaces in the expected strings are part of the text being compared.
            EXPECT_EQ (knob.getTextFromValue (knob.getValue()), juce::String (c.popupText)) << c.knob;
        }
    }
}

TEST_F (EditorBindingTest, DoubleClickReturnsEachKnobToItsDefault)
{
    const auto editor = openEditor();

    for (const auto& b : knobBindings)
    {
        auto& knob = childNamed<juce::Slider> (*editor, b.knob);
        // Moves the parameter away from its default first.
        setFromHost (b.parameterId, b.hostValue);
        // Stops the test from passing without the double-click doing anything, which would happen
        // if hostValue equalled the default.
        ASSERT_NE (plainValue (processor, b.parameterId), b.defaultValue) << b.knob;

        doubleClick (knob);

        // Both the parameter and the knob must land exactly (as floats) on the default.
        EXPECT_FLOAT_EQ (plainValue (processor, b.parameterId), b.defaultValue) << b.knob;
        EXPECT_FLOAT_EQ ((float) knob.getValue(), b.defaultValue) << b.knob;
    }
}

//==============================================================================
TEST_F (EditorBindingTest, SwitchesAndTheirParametersFollowEachOther)
{
    const auto editor = openEditor();

    for (const auto& s : onOffSwitches)
    {
        auto& button = childNamed<juce::Button> (*editor, s.button);
        // Any non-zero plain value counts as on.
        const auto wasOn = plainValue (processor, s.parameterId) != 0.0f;
        // On opening, the button shows the parameter's current state.
        EXPECT_EQ (button.getToggleState(), wasOn) << s.button << " opens showing its parameter";

        // triggerClick queues the click and click() pumps messages, so the parameter is written by
        // the time the next line runs.
        click (button);
        EXPECT_EQ (plainValue (processor, s.parameterId) != 0.0f, ! wasOn) << s.button;
        EXPECT_EQ (button.getToggleState(), ! wasOn) << s.button;

        // The host puts back the original state, and the button must follow.
        setFromHost (s.parameterId, wasOn ? 1.0f : 0.0f);
        EXPECT_EQ (button.getToggleState(), wasOn) << s.button << " after the host set it";
    }
}

TEST_F (EditorBindingTest, OversamplingBoxAndItsParameterFollowEachOther)
{
    const auto editor = openEditor();
    auto& box = oversamplingBoxOf (*editor);

    // The loop below reads exactly four items.
    ASSERT_EQ (box.getNumItems(), 4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (box.getItemText (i), processor.oversamplingChoices[i]);
        // Item ids are 1-based: item index i has id i + 1.
        EXPECT_EQ (box.getItemId (i), i + 1);
    }

    EXPECT_EQ (box.getText(), "off");

    // Id 3 is item index 2, so the parameter's plain value must become 2 (choice index = id - 1).
    box.setSelectedId (3);   // as the popup menu does when "4x" is picked
    pumpMessages();
    EXPECT_EQ (plainValue (processor, ParameterIds::oversampling), 2.0f);

    // Plain value 3 selects id 4, the fourth choice.
    setFromHost (ParameterIds::oversampling, 3.0f);
    EXPECT_EQ (box.getText(), "8x");
}

TEST_F (EditorBindingTest, OpeningClosingAndHostAutomationNeverChangeAParameter)
{
    // States a host may hold: several types on, all off, and a strong setting.
    const struct { const char* label; std::vector<std::pair<const char*, float>> values; } states[] =
    {
        { "A and C on",  { { ParameterIds::typeA, 1 }, { ParameterIds::typeC, 1 } } },
        { "all four on", { { ParameterIds::typeA, 1 }, { ParameterIds::typeB, 1 }, { ParameterIds::typeC, 1 }, { ParameterIds::typeD, 1 } } },
        { "none on",     { { ParameterIds::typeA, 0 } } },
        { "B and D on, strong", { { ParameterIds::typeA, 0 }, { ParameterIds::typeB, 1 }, { ParameterIds::typeD, 1 },
                                  { ParameterIds::crust, -7.3f }, { ParameterIds::smash, 21.0f }, { ParameterIds::postLowCut, 123.4f },
                                  { ParameterIds::attackPower, 0 }, { ParameterIds::phasePower, 1 }, { ParameterIds::oversampling, 3 } } },
    };

    // Snapshot of every parameter's plain value, in ParameterIds::all order, so two snapshots can
    // be compared as vectors.
    const auto allValues = [this]
    {
        std::vector<float> values;

        for (const auto* id : ParameterIds::all)
            values.push_back (plainValue (processor, id));

        return values;
    };

    for (const auto& state : states)
    {
        // getDefaultValue is normalised, so convertFrom0to1 turns it into the plain value that
        // setFromHost expects.
        for (const auto* id : ParameterIds::all)
            setFromHost (id, parameter (processor, id).convertFrom0to1 (parameter (processor, id).getDefaultValue()));

        // Applied on top of the defaults. On a fresh processor only typeA is on (see
        // TypeSwitchesKeepExactlyOneOn), so "none on" only has to turn typeA off.
        for (const auto& [id, value] : state.values)
            setFromHost (id, value);

        // Taken before any editor exists; only host automation may change it afterwards.
        auto expected = allValues();

        for (int opening = 0; opening < 10; ++opening)
        {
            {
                // Scoped: the editor is destroyed at the closing brace, and the check at the end
                // of the loop sees what closing did.
                const auto editor = openEditor();
                // Lets anything queued while the editor was built run before values are compared.
                pumpMessages();
                ASSERT_EQ (allValues(), expected) << state.label << ", opening " << opening;

                // The switches show what is true.
                for (size_t i = 0; i < std::size (typeSwitches); ++i)
                    EXPECT_EQ (childNamed<juce::Button> (*editor, typeSwitches[i].button).getToggleState(),
                               plainValue (processor, typeSwitches[i].parameterId) != 0.0f) << state.label << ", " << typeSwitches[i].button;

                // The host automates one type while the window is open.
                const auto* automated = typeSwitches[(size_t) opening % 4].parameterId;
                const auto flipped = plainValue (processor, automated) != 0.0f ? 0.0f : 1.0f;
                setFromHost (automated, flipped);
                // Finds the automated id's position in ParameterIds::all by string comparison and
                // updates only that entry. The editor must not turn other types off to restore a
                // single one.
                expected[(size_t) (std::find_if (std::begin (ParameterIds::all), std::end (ParameterIds::all),
                                                 [&] (const char* id) { return juce::String (id) == automated; })
                                   - std::begin (ParameterIds::all))] = flipped;

                ASSERT_EQ (allValues(), expected) << state.label << ", host set " << automated << ", opening " << opening;
            }

            // Runs anything the closing editor queued, so late writes would show up here.
            pumpMessages();
            ASSERT_EQ (allValues(), expected) << state.label << ", closed after opening " << opening;
        }
    }
}

TEST_F (EditorBindingTest, TypeSwitchesKeepExactlyOneOn)
{
    const auto editor = openEditor();

    // Checks both the parameter and the button, so a button that only looks right cannot pass.
    const auto expectOnlyOn = [&] (int onIndex, const juce::String& step)
    {
        for (int i = 0; i < 4; ++i)
        {
            const auto& s = typeSwitches[i];
            EXPECT_EQ (plainValue (processor, s.parameterId) != 0.0f, i == onIndex) << s.parameterId << " after " << step;
            EXPECT_EQ (childNamed<juce::Button> (*editor, s.button).getToggleState(), i == onIndex) << s.button << " after " << step;
        }
    };

    // A fresh processor has only typeA on.
    expectOnlyOn (0, "opening");

    // Clicking the switch that is on leaves it on.
    for (const auto index : { 1, 1, 3, 0, 0, 2 })
    {
        // The sequence ends on index 2, so typeC is the only one on before the host steps in.
        click (childNamed<juce::Button> (*editor, typeSwitches[index].button));
        expectOnlyOn (index, juce::String ("clicking ") + typeSwitches[index].button);
    }

    // The host switching one on is shown as it is; the editor writes nothing back.
    setFromHost (ParameterIds::typeD, 1.0f);
    EXPECT_NE (plainValue (processor, ParameterIds::typeC), 0.0f);
    EXPECT_NE (plainValue (processor, ParameterIds::typeD), 0.0f);
    EXPECT_TRUE (childNamed<juce::Button> (*editor, "TypeC Button").getToggleState());
    EXPECT_TRUE (childNamed<juce::Button> (*editor, "TypeD Button").getToggleState());

    // A click still leaves exactly one on.
    click (childNamed<juce::Button> (*editor, typeSwitches[1].button));
    expectOnlyOn (1, "clicking TypeB after the host");
}

//==============================================================================
TEST_F (EditorBindingTest, PresetButtonsDriveThePresetBox)
{
    const auto folder = home.presetFolder();

    // Saved through the preset manager before the editor opens, so the box lists them on opening.
    for (const auto* name : { "A", "B", "Default" })
        ASSERT_TRUE (processor.presetManager->savePresetInternal (nullptr, folder.getChildFile (juce::String (name) + ".rcp")));

    const auto editor = openEditor();
    // Throws unless the editor holds exactly one PresetBox.
    auto& box = onlyChildOfType<PresetBox> (*editor);
    pumpMessages();

    // The list is A, B, Default, and the steps below rely on this order to wrap around at both
    // ends.
    ASSERT_EQ (box.getNumItems(), 3);
    ASSERT_EQ (box.getText(), "Default");

    const struct { const char* button; const char* shownAfter; } steps[] =
    {
        { "Next Preset Button",     "A" },         // from the last to the first
        { "Next Preset Button",     "B" },
        { "Previous Preset Button", "A" },
        { "Previous Preset Button", "Default" },   // from the first to the last
    };

    for (const auto& step : steps)
    {
        click (childNamed<juce::Button> (*editor, step.button));
        pumpMessages();   // the box loads its new selection asynchronously
        EXPECT_EQ (box.getText(), step.shownAfter) << step.button;
    }

    int dialogs = 0;
    // Replaces the file chooser with a stub that answers at once with C.rcp. The counter shows
    // that Save asks exactly once.
    box.chooseSaveFile = [&] (PresetBox::FileChosen done) { ++dialogs; done (folder.getChildFile ("C.rcp")); };
    click (childNamed<juce::Button> (*editor, "Save Button"));
    pumpMessages();
    EXPECT_EQ (dialogs, 1);
    EXPECT_TRUE (folder.getChildFile ("C.rcp").existsAsFile());
    // The new preset joins the list and becomes the selection.
    EXPECT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getText(), "C");

    // Deletes the selected preset, C, after which the list is back to three and nothing is
    // selected.
    click (childNamed<juce::Button> (*editor, "Delete Button"));
    pumpMessages();
    EXPECT_FALSE (folder.getChildFile ("C.rcp").existsAsFile());
    EXPECT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getSelectedItemIndex(), -1);
}

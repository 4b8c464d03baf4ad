#pragma once

#include "Dials.h"
#include "Drawing.h"

// One function per kind of picture; each returns the finished picture in the size and
// frame layout the editor expects (see EditorLayout.h).
namespace Artwork
{
    juce::Image knobStrip (const Dials::Knob& knob);
    juce::Image meterStrip();
    juce::Image background (const Drawing::Typesetter& typesetter);

    juce::Image attackSwitch();
    juce::Image powerSwitch();
    juce::Image phaseSwitch();
    juce::Image typeSwitch (const Layout::Picture& picture, int typeNumber, const Drawing::Typesetter& typesetter);

    // One big knob centred in a square picture of the given size, turned to angle.
    juce::Image bigKnob (int size, float radius, float angle);

    // The application icon, size x size pixels.
    juce::Image appIcon (int size);

    enum class PresetIcon { previous, next, save, remove };
    juce::Image presetButton (PresetIcon icon);

    // Helpers for pictures made of stacked frames.
    juce::Image makePicture (const Layout::Picture& picture);
    void pasteFrame (juce::Image& picture, const juce::Image& frame, int index);
    juce::Image frameOf (const juce::Image& picture, int frameHeight, int index);
}

#pragma once

#include "Dials.h"
#include "Drawing.h"

#include <vector>

// The numbers and legends printed around the knobs and on the meter's face: what
// each says, where it sits and how big it is. The background prints them from this
// list, and the resource tests measure every one of them in the finished picture.
namespace Scales
{
    struct Label
    {
        juce::String text;             // as printed, minus signs included
        juce::Point<float> centre;     // centre of the capitals, in background coordinates
        float capHeight;
        float tracking;
        float weight;                  // width of a stroke along the outline, thickening every stem by as much
        juce::Colour colour;
        bool withShadow;
        juce::String owner;            // the knob's name, or "meter"
        Layout::Rect ownerBounds;      // where the editor places that control
    };

    // The numbers around one knob, beyond the ends of their ticks.
    std::vector<Label> labelsOf (const Dials::Knob& knob, const Drawing::Typesetter& type);

    // The meter's numbers and its "GR dB" legend.
    std::vector<Label> meterLabels (const Drawing::Typesetter& type);

    // Every label of every knob, then the meter's.
    std::vector<Label> all (const Drawing::Typesetter& type);

    // The label's outline, before its weight is added.
    juce::Path outlineOf (const Label& label, const Drawing::Typesetter& type);

    // Fills the outline with its weight in the current colour: the label's ink.
    void fillInk (juce::Graphics& g, const juce::Path& outline, float weight);

    // Prints the label as the background shows it: its shadow, if it has one, then its ink.
    void print (juce::Graphics& g, const Label& label, const Drawing::Typesetter& type);

    // The radius at which a knob's printed scale starts and where its ticks end.
    struct DialRadii
    {
        juce::Point<float> centre;
        float inner, minorOuter, majorOuter;
    };

    DialRadii radiiOf (const Dials::Knob& knob);

    // The needle's pivot and the meter's lit face, in background coordinates.
    juce::Point<float> meterPivot();
    juce::Rectangle<float> meterBezel();
    juce::Rectangle<float> meterFace();
}

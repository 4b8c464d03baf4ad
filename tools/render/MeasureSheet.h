#pragma once

// Draws a measured sheet (Measure.h) as one picture: six panels with
// labelled axes, units, grid lines and legends, the settings in the title.
// Pure drawing into a juce::Image: no window or display is needed.

#include "Measure.h"

namespace MeasureSheet
{
inline constexpr int width = 1600;
inline constexpr int height = 1000;

juce::Image draw (const Measure::Sheet& sheet);

// The settings as one line of display names and values, e.g.
// "Crust 0 dB, Smash 15, ..., Type IV, OverSampling off".
juce::String settingsLine (const std::vector<Measure::Setting>& settings);
} // namespace MeasureSheet

#pragma once

#include <JuceHeader.h>

// Host state blocks and preset files come from outside: projects written by
// other builds, hand-edited or damaged files. These turn such bytes into a
// state tree that every parameter can take.
namespace StateRestore
{
    // The tree the bytes hold, with every parameter value made usable; an
    // invalid tree when the bytes are not exactly one well-formed state block.
    juce::ValueTree readUsableState (const void* data, size_t numBytes,
                                     juce::AudioProcessorValueTreeState& parameters);

    // Per "PARAM" child of the root whose "id" names a parameter: a value that
    // is not a finite number becomes the parameter's default, a value outside
    // the range is clamped to it. Usable values and everything else in the
    // tree stay exactly as they are.
    void makeParameterValuesUsable (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters);
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// Host state blocks and preset files come from outside: projects written by
// other builds, hand-edited or damaged files. These turn such bytes into a
// state tree that every parameter can take.
namespace StateRestore
{
    // A stored parameter value that could not be used, and what was used instead.
    struct ReplacedValue
    {
        juce::String parameterId;
        juce::String stored;    // the value as the bytes held it, as text
        juce::String reason;    // "not a number", "not finite", "below the range", "above the range"
        double used = 0.0;      // in the parameter's own range, not normalised
    };

    using ReplacedValues = std::vector<ReplacedValue>;

    // The tree the bytes hold, with every parameter value made usable; an
    // invalid tree when the bytes are not exactly one well-formed state block.
    // What was made usable is added to `replaced` when it is given.
    juce::ValueTree readUsableState (const void* data, size_t numBytes,
                                     juce::AudioProcessorValueTreeState& parameters,
                                     ReplacedValues* replaced = nullptr);

    // Per "PARAM" child of the root whose "id" names a parameter: a value that
    // is not a finite number becomes the parameter's default, a value outside
    // the range is clamped to it. Usable values and everything else in the
    // tree stay exactly as they are.
    void makeParameterValuesUsable (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters,
                                    ReplacedValues* replaced = nullptr);
}

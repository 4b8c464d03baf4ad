#pragma once

#include <JuceHeader.h>

#include <optional>
#include <vector>

// Programme-like test material made in code, at ordinary track levels: what
// the factory presets are tuned and tested on, and what quillon-render
// --make-demo --signal writes. Every signal is deterministic (seeded noise,
// no clock, no files), stereo, `seconds` long, and scaled so that its highest
// sample peaks at `peakDb`; its RMS then lies between -22 and -18 dBFS.
namespace TestMaterial
{
    inline constexpr double seconds = 4.0;
    inline constexpr double peakDb = -6.0;
    inline constexpr double tempoBpm = 120.0;

    // The signals, as --signal takes them (one word each, space-separated):
    //   drums   kick, snare and hi-hat at varying velocities, two bars
    //   kick    a kick drum alone, its click at each hit's start
    //   snare   a snare drum alone: a low thump under the crack, ghost notes
    //   room    the drums as room microphones hear them: a long, dense reverb
    //   bass    a bass line of plucked notes at uneven velocities
    //   voice   a voice-like line of syllables of varying loudness over low rumble
    //   guitar  strummed chords, then picked notes, of plucked strings
    //   piano   piano-like chords from soft to loud, left to ring
    //   mix     all of them but room together
    inline constexpr const char* names = "drums kick snare room bass voice guitar piano mix";

    struct Material
    {
        juce::AudioBuffer<float> audio;

        // The first sample of each hit, note, strum or syllable: where the
        // onset figures look (ProgrammeFigures.h).
        std::vector<int> onsets;
    };

    // Nothing for a name not in `names`.
    std::optional<Material> make (const juce::String& name, double sampleRate);
}

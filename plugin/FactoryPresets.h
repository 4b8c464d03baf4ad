#pragma once

#include <JuceHeader.h>

#include "ParameterIds.h"

#include <array>
#include <map>
#include <utility>

// The presets every user finds in the "Factory" sub-folder of the preset
// folder. This table is their one source: the files are made from it in
// memory (nothing to find at run time) and added by the preset manager once
// per version of the set (ProcessorPresetManager::installFactoryPresets).
namespace FactoryPresets
{
    // Raise it whenever the table changes: every user then gets the new
    // presets, and the new values of those they have not changed, once, at the
    // next start.
    inline constexpr int setVersion = 1;

    inline constexpr const char* folderName = "Factory";

    // In the preset folder: the set version installed last and, per file
    // written, a hash of the bytes written, so that an update replaces only
    // what the user has left as it was and never brings back what they
    // deleted or renamed.
    inline constexpr const char* markerFileName = ".factory-presets";

    enum class Character { typeI, typeII, typeIII, typeIV };
    enum class Oversampling { off, x2, x4, x8 };

    // What the preset does to the demo signal (quillon-render --make-demo),
    // as quillon-render --report json measures it: the mean gain reduction,
    // and for a preset about colour, the harmonics of a 1 kHz sine at -6 dBFS
    // (--measure's THD).
    struct Target
    {
        float minMeanReductionDb, maxMeanReductionDb;
        float minThdDb = -1000.0f;
    };

    struct Preset
    {
        const char* name;      // the file's name, without the extension
        const char* purpose;   // one line

        float crustDb, smash, preLowCutHz, preHighCutHz, postLowCutHz, postHighCutHz, dryWetPercent, outputGainDb;
        bool attack;
        Character character;
        Oversampling oversampling;

        Target target;
    };

    // Main power is on and polarity as it comes in every preset: a preset that
    // switched the plug-in off or inverted the signal would only surprise.
    // Output Gain puts the demo signal's peaks near -1 dBFS.
    inline constexpr Preset presets[] = {
        { "Drum Bus",
          "Holds a drum bus together and lifts its body without blunting the hits",
          0.0f, 11.0f, 20.0f, 20000.0f, 30.0f, 20000.0f, 100.0f, -18.2f,
          true, Character::typeI, Oversampling::x2, { 2.0f, 5.0f } },
        { "Room Mics Smashed",
          "Crushes room microphones into a dense, pumping ambience",
          3.0f, 25.0f, 80.0f, 14000.0f, 60.0f, 16000.0f, 100.0f, -18.0f,
          true, Character::typeIII, Oversampling::x2, { 10.0f, 30.0f } },
        { "Kick",
          "Firms up a kick drum's level and lets its click through",
          0.0f, 12.0f, 20.0f, 20000.0f, 25.0f, 12000.0f, 100.0f, -15.0f,
          false, Character::typeI, Oversampling::x2, { 1.0f, 3.5f } },
        { "Snare",
          "Brings out a snare's crack and body, its low thump cut",
          0.0f, 14.0f, 100.0f, 20000.0f, 80.0f, 18000.0f, 100.0f, -13.7f,
          true, Character::typeI, Oversampling::x2, { 3.0f, 7.0f } },
        { "Bass",
          "Keeps a bass line's notes even, with a little warmth",
          0.0f, 15.0f, 30.0f, 10000.0f, 35.0f, 20000.0f, 100.0f, -16.5f,
          false, Character::typeII, Oversampling::x2, { 1.5f, 4.0f } },
        { "Lead Vocal",
          "Keeps a lead vocal in front, rumble cut",
          0.0f, 11.0f, 80.0f, 20000.0f, 80.0f, 20000.0f, 100.0f, -14.6f,
          true, Character::typeI, Oversampling::x2, { 2.0f, 5.0f } },
        { "Backing Vocals",
          "Flattens backing vocals into one steady, darker bed behind the lead",
          0.0f, 16.0f, 150.0f, 12000.0f, 150.0f, 14000.0f, 100.0f, -10.7f,
          true, Character::typeI, Oversampling::x2, { 4.0f, 9.0f } },
        { "Acoustic Guitar",
          "Evens out strumming without squashing the pick attack",
          0.0f, 8.0f, 90.0f, 20000.0f, 80.0f, 20000.0f, 100.0f, -15.6f,
          true, Character::typeI, Oversampling::x2, { 0.8f, 2.5f } },
        { "Piano",
          "Gently controls a piano's dynamic range, with some warmth",
          0.0f, 10.0f, 40.0f, 20000.0f, 30.0f, 20000.0f, 100.0f, -15.0f,
          false, Character::typeII, Oversampling::x2, { 0.5f, 2.0f } },
        { "New York Drums",
          "Parallel compression: heavily squashed drums blended half and half with the dry kit",
          4.0f, 22.0f, 20.0f, 20000.0f, 30.0f, 20000.0f, 50.0f, -20.5f,
          true, Character::typeIII, Oversampling::x4, { 10.0f, 20.0f } },
        { "Mix Bus Glue",
          "A couple of dB on the mix bus, to make the mix sit together",
          0.0f, 9.0f, 20.0f, 20000.0f, 30.0f, 20000.0f, 100.0f, -19.6f,
          true, Character::typeI, Oversampling::x2, { 1.0f, 3.0f } },
        { "Gentle Leveller",
          "Barely there: rides the loudest peaks down by a dB or so",
          0.0f, 8.0f, 20.0f, 20000.0f, 20.0f, 20000.0f, 100.0f, -14.3f,
          false, Character::typeI, Oversampling::off, { 0.4f, 1.5f } },
        { "Character Only",
          "Saturation and harmonics without compression, for colour",
          2.0f, 3.0f, 20.0f, 20000.0f, 20.0f, 20000.0f, 100.0f, -13.7f,
          true, Character::typeII, Oversampling::x4, { 0.0f, 0.5f, -30.0f } },
    };

    // The sixteen parameter values of a preset by ID, in ParameterIds::all order.
    std::array<std::pair<const char*, float>, ParameterIds::count> parameterValues (const Preset& preset);

    // The preset's file as the preset manager writes one: `state` (the
    // parameter tree's state) with the preset's values and naming the file
    // inside the preset folder.
    juce::MemoryBlock fileContents (const Preset& preset, juce::ValueTree state);

    // The file of the preset inside the preset folder.
    juce::File fileIn (const juce::File& presetFolder, const Preset& preset);

    //==============================================================================
    // What the marker file records.
    struct Installed
    {
        int version = 0;
        std::map<juce::String, juce::String> hashes;   // file name in the factory folder -> hash of the bytes written
    };

    // A missing or damaged marker reads as nothing installed.
    Installed readMarker (const juce::File& marker);
    juce::String markerText (const Installed& installed);

    // A hash of a file's bytes, to tell the bytes written from a user's change.
    juce::String hashOf (const juce::MemoryBlock& bytes);
}

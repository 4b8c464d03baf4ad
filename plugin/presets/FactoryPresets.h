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
    inline constexpr int setVersion = 2;

    inline constexpr const char* folderName = "Factory";

    // In the preset folder: the set version installed last and, per file
    // written, a hash of the bytes written, so that an update replaces only
    // what the user has left as it was and never brings back what they
    // deleted or renamed.
    inline constexpr const char* markerFileName = ".factory-presets";

    enum class Character { typeI, typeII, typeIII, typeIV };
    enum class Oversampling { off, x2, x4, x8 };

    // The figures that bear out a preset's name. Each is measured on the
    // preset's own test material (quillon-render --make-demo --signal) as the
    // change from input to output, in dB, unless it says otherwise; how each
    // is taken is defined once, in tools/render/ProgrammeFigures.h.
    enum class Figure
    {
        none,
        onsetToBody,     // hits: their first 5 ms against the 50 ms after
        thumpToCrack,    // 150-250 Hz against 2-5 kHz
        topToMids,       // above 5 kHz against 500 Hz-2 kHz
        rumbleToMids,    // 20-80 Hz against 500 Hz-2 kHz
        levelRange,      // 10th to 90th percentile of 50 ms RMS levels
        peakReduction,   // the output's figure alone: the largest reduction of any sample
        thd              // the output's figure alone: --measure's THD of a 1 kHz sine at -6 dBFS
    };

    struct FigureTarget
    {
        Figure figure = Figure::none;
        float minDb = 0.0f, maxDb = 0.0f;
    };

    // What a preset does on its own material (TestMaterial::names): the mean
    // reduction per sample (quillon-render's meanGainReductionDb) and one or
    // two figures. Besides, every preset keeps the material's integrated
    // loudness (BS.1770) within loudnessToleranceDb, and its mean reduction
    // at its own "os" choice within osToleranceDb of the same at "os" off.
    struct Target
    {
        const char* material;
        float minMeanReductionDb, maxMeanReductionDb;
        FigureTarget first, second = {};
    };

    inline constexpr float loudnessToleranceDb = 1.0f;
    inline constexpr float osToleranceDb = 1.0f;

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
    // Output Gain brings each back to the loudness of its material, so that
    // presets can be compared by ear and against the bypassed track.
    inline constexpr Preset presets[] = {
        { "Drum Bus",
          "Glues the kit together and brings up the body between hits, the hits left standing",
          0.0f, 11.0f, 20.0f, 20000.0f, 30.0f, 20000.0f, 100.0f, -21.2f,
          true, Character::typeI, Oversampling::x2,
          { "drums", 1.5f, 4.0f, { Figure::onsetToBody, -1.0f, 3.0f }, { Figure::levelRange, -10.0f, -2.0f } } },
        { "Room Mics Smashed",
          "Crushes room mics into a thick, pumping wash behind the kit",
          3.0f, 25.0f, 80.0f, 14000.0f, 60.0f, 16000.0f, 100.0f, -23.5f,
          true, Character::typeIII, Oversampling::x2,
          { "room", 15.0f, 35.0f, { Figure::levelRange, -10.0f, -1.0f } } },
        { "Kick",
          "Tightens a kick's boom and leaves the beater's click on top",
          0.0f, 16.0f, 20.0f, 20000.0f, 25.0f, 20000.0f, 100.0f, -19.8f,
          false, Character::typeI, Oversampling::x2,
          { "kick", 0.5f, 2.5f, { Figure::onsetToBody, 0.0f, 6.0f } } },
        { "Snare",
          "Puts a snare's crack up front and tucks its low thump away",
          0.0f, 14.0f, 100.0f, 20000.0f, 80.0f, 18000.0f, 100.0f, -22.3f,
          true, Character::typeI, Oversampling::x2,
          { "snare", 3.0f, 10.0f, { Figure::thumpToCrack, -12.0f, -2.0f } } },
        { "Bass",
          "Holds every note of a bass line at one level, with a touch of warmth",
          0.0f, 15.0f, 30.0f, 10000.0f, 35.0f, 20000.0f, 100.0f, -21.6f,
          false, Character::typeII, Oversampling::x2,
          { "bass", 1.5f, 5.0f, { Figure::levelRange, -12.0f, -2.0f } } },
        { "Lead Vocal",
          "Rides loud and soft syllables into one steady line in front of the mix, rumble cut",
          0.0f, 12.0f, 80.0f, 20000.0f, 80.0f, 20000.0f, 100.0f, -21.4f,
          true, Character::typeI, Oversampling::x2,
          { "voice", 2.5f, 7.0f, { Figure::levelRange, -10.0f, -2.0f }, { Figure::rumbleToMids, -20.0f, -6.0f } } },
        { "Backing Vocals",
          "Squeezes backing vocals into one steady, darker bed behind the lead",
          0.0f, 16.0f, 150.0f, 10000.0f, 150.0f, 3000.0f, 100.0f, -20.6f,
          true, Character::typeI, Oversampling::x2,
          { "voice", 6.0f, 13.0f, { Figure::topToMids, -8.0f, -1.5f }, { Figure::levelRange, -10.0f, -3.0f } } },
        { "Acoustic Guitar",
          "Evens out strumming and picking and leaves the pick attack intact",
          0.0f, 8.0f, 90.0f, 20000.0f, 80.0f, 20000.0f, 100.0f, -20.0f,
          true, Character::typeI, Oversampling::x2,
          { "guitar", 0.8f, 3.0f, { Figure::onsetToBody, -1.0f, 3.0f }, { Figure::levelRange, -6.0f, -1.0f } } },
        { "Piano",
          "Gently narrows a piano's dynamics, with some warmth",
          0.0f, 15.0f, 40.0f, 20000.0f, 30.0f, 20000.0f, 100.0f, -24.1f,
          false, Character::typeII, Oversampling::x2,
          { "piano", 0.5f, 2.5f, { Figure::levelRange, -8.0f, -2.0f } } },
        { "New York Drums",
          "Parallel compression: a squashed copy of the kit under the dry one, for weight without losing the hits",
          4.0f, 22.0f, 20.0f, 20000.0f, 30.0f, 20000.0f, 50.0f, -21.9f,
          true, Character::typeIII, Oversampling::x4,
          { "drums", 10.0f, 25.0f, { Figure::onsetToBody, -1.0f, 6.0f }, { Figure::levelRange, -16.0f, -5.0f } } },
        { "Mix Bus Glue",
          "A couple of dB on the mix bus, to make the mix sit together",
          0.0f, 9.0f, 20.0f, 20000.0f, 30.0f, 20000.0f, 100.0f, -20.4f,
          true, Character::typeI, Oversampling::x2,
          { "mix", 1.0f, 3.0f, { Figure::levelRange, -6.0f, -1.0f } } },
        { "Gentle Leveller",
          "Barely there: rides the loudest peaks down by a dB or two",
          0.0f, 11.0f, 20.0f, 20000.0f, 20.0f, 20000.0f, 100.0f, -20.2f,
          false, Character::typeI, Oversampling::off,
          { "mix", 0.0f, 1.0f, { Figure::peakReduction, 1.0f, 3.0f } } },
        { "Character Only",
          "Saturation and harmonics without compression, for colour",
          2.0f, 3.0f, 20.0f, 20000.0f, 20.0f, 20000.0f, 100.0f, -17.2f,
          true, Character::typeII, Oversampling::x4,
          { "mix", 0.0f, 0.5f, { Figure::thd, -30.0f, 0.0f } } },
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

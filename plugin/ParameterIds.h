#pragma once

// The parameter IDs are a stored format: they appear in every host project and
// preset file. Every reader, binder and test takes them from here.
namespace ParameterIds
{
    inline constexpr const char* crust        = "knob1";
    inline constexpr const char* smash        = "knob2";
    inline constexpr const char* preLowCut    = "knob3";
    inline constexpr const char* preHighCut   = "knob4";
    inline constexpr const char* postLowCut   = "knob5";
    inline constexpr const char* postHighCut  = "knob6";
    inline constexpr const char* dryWet       = "knob7";
    inline constexpr const char* outputGain   = "knob8";
    inline constexpr const char* attackPower  = "AttacK power";
    inline constexpr const char* mainPower    = "poweR power";
    inline constexpr const char* phasePower   = "phasE power";
    inline constexpr const char* typeA        = "TypeA power";
    inline constexpr const char* typeB        = "TypeB power";
    inline constexpr const char* typeC        = "TypeC power";
    inline constexpr const char* typeD        = "TypeD power";
    inline constexpr const char* oversampling = "os";

    // Index order of the processor's parameter list.
    inline constexpr const char* all[] = { crust, smash, preLowCut, preHighCut, postLowCut, postHighCut,
                                           dryWet, outputGain, attackPower, mainPower, phasePower,
                                           typeA, typeB, typeC, typeD, oversampling };
    inline constexpr int count = 16;
}

namespace PresetProperties
{
    inline constexpr const char* currentPreset  = "Current_Selected_Preset";
    inline constexpr const char* presetModified = "Preset_Has_Been_Modified";

    // The current preset's file relative to the preset folder, "/" between
    // folders. Read from projects and preset files, so trusted only when it
    // names a regular preset file inside the preset folder.
    inline constexpr const char* presetPath     = "Current_Preset_Path";
}

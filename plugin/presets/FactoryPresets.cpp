/*
 * Builds the factory preset files in memory and reads and writes the marker recording the
 * installed set version and a hash of each file written. parameterValues turns a table entry into
 * id/value pairs, which fileContents writes into a copy of the parameter state before serialising
 * it. hashOf gives the digest that markerText writes as "hash name" lines under a heading that
 * carries the version, and that readMarker parses back.
 */
#include "FactoryPresets.h"

namespace FactoryPresets
{
namespace
{
    const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    constexpr const char* markerHeading = "QuillonV2 factory presets, set ";

    // Bigger markers are not ours.
    constexpr juce::int64 maxMarkerBytes = 64 * 1024;

    // Switch parameters are stored as 1 or 0.
    float on (bool value) { return value ? 1.0f : 0.0f; }
}

std::array<std::pair<const char*, float>, ParameterIds::count> parameterValues (const Preset& p)
{
    using namespace ParameterIds;
    // Main power is always 1 and phase 0; exactly one of typeA to typeD is 1, picked by character;
    // oversampling is stored as the enum's index, so x4 becomes 2.
    return { { { crust, p.crustDb },
               { smash, p.smash },
               { preLowCut, p.preLowCutHz },
               { preHighCut, p.preHighCutHz },
               { postLowCut, p.postLowCutHz },
               { postHighCut, p.postHighCutHz },
               { dryWet, p.dryWetPercent },
               { outputGain, p.outputGainDb },
               { attackPower, on (p.attack) },
               { mainPower, 1.0f },
               { phasePower, 0.0f },
               { typeA, on (p.character == Character::typeI) },
               { typeB, on (p.character == Character::typeII) },
               { typeC, on (p.character == Character::typeIII) },
               { typeD, on (p.character == Character::typeIV) },
               { oversampling, (float) p.oversampling } } };
}

juce::File fileIn (const juce::File& presetFolder, const Preset& preset)
{
    return presetFolder.getChildFile (folderName).getChildFile (juce::String (preset.name) + ".rcp");
}

juce::MemoryBlock fileContents (const Preset& preset, juce::ValueTree state)
{
    for (const auto& [id, value] : parameterValues (preset))
    {
        // An existing PARAM child with this id is updated; a missing one is appended, so the file
        // holds every value in the table.
        auto child = state.getChildWithProperty (idProperty, juce::String (id));

        if (! child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idProperty, juce::String (id), nullptr);
            state.appendChild (child, nullptr);
        }

        child.setProperty (valueProperty, value, nullptr);
    }

    // The path matches fileIn's location relative to the preset folder, e.g. "Factory/Kick.rcp".
    state.setProperty (PresetProperties::currentPreset, juce::String (preset.name), nullptr);
    state.setProperty (PresetProperties::presetModified, false, nullptr);
    state.setProperty (PresetProperties::presetPath, juce::String (folderName) + "/" + preset.name + ".rcp", nullptr);

    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    state.writeToStream (stream);
    stream.flush();
    return block;
}

//==============================================================================
juce::String hashOf (const juce::MemoryBlock& bytes)
{
    // FNV-1a, 64 bits: enough to notice a change; nothing here is secret.
    juce::uint64 hash = 0xcbf29ce484222325ull;

    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        hash ^= (juce::uint8) bytes[i];
        hash *= 0x100000001b3ull;
    }

    // Padded to 16 digits so readMarker's length check accepts every hash written here.
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}

Installed readMarker (const juce::File& marker)
{
    Installed installed;

    // A missing or oversized marker gives version 0 and no hashes.
    if (! marker.existsAsFile() || marker.getSize() > maxMarkerBytes)
        return installed;

    juce::StringArray lines;
    lines.addLines (marker.loadFileAsString());

    if (lines.isEmpty() || ! lines[0].startsWith (markerHeading))
        return installed;

    const auto version = lines[0].fromFirstOccurrenceOf (markerHeading, false, false).trim();

    // At most six digits keeps getIntValue well inside int range.
    if (version.isEmpty() || ! version.containsOnly ("0123456789") || version.length() > 6)
        return installed;

    for (int i = 1; i < lines.size(); ++i)
    {
        // Split at the first space only, because names can hold spaces: "Drum Bus.rcp" survives
        // intact. A malformed line is skipped without rejecting the rest.
        const auto hash = lines[i].upToFirstOccurrenceOf (" ", false, false);
        const auto name = lines[i].fromFirstOccurrenceOf (" ", false, false);

        if (hash.length() == 16 && hash.containsOnly ("0123456789abcdef") && name.isNotEmpty())
            installed.hashes[name] = hash;
    }

    // The version is set only once the heading has passed every check.
    installed.version = version.getIntValue();
    return installed;
}

juce::String markerText (const Installed& installed)
{
    juce::String text;
    // Same layout that readMarker checks: heading with version, then one line per file.
    text << markerHeading << installed.version << "\n";

    for (const auto& [name, hash] : installed.hashes)
        text << hash << " " << name << "\n";

    return text;
}
}

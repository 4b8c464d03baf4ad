#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "PresetBox.h"

#include <cstdlib>

// A new, empty folder under the temp directory that no other test process can
// be handed at the same time (mkdtemp creates it atomically; a name merely
// free at the moment of asking may be taken by a parallel test in between).
inline juce::File makeUniqueTempFolder (const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (prefix) + "-XXXXXX").getFullPathName().toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary folder from " + pattern);

    return juce::File (pattern);
}

// Points HOME at a fresh folder for the lifetime of the object.
class ScopedTempHome
{
public:
    ScopedTempHome()
        : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
          folder (makeUniqueTempFolder ("quillon-home"))
    {
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTempHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File presetFolder() const { return folder.getChildFile ("Documents/Brightfold/Presets/QuillonV2"); }

    const juce::String previous;
    const juce::File folder;
};

class ProcessorTest : public ::testing::Test
{
protected:
    ScopedTempHome home;
};

inline juce::RangedAudioParameter& parameter (GuipluginAudioProcessor& p, const char* id)
{
    auto* param = p.valueTreeState->getParameter (id);

    if (param == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);

    return *param;
}

inline float plainValue (GuipluginAudioProcessor& p, const char* id)
{
    return p.valueTreeState->getRawParameterValue (id)->load();
}

inline void setPlain (GuipluginAudioProcessor& p, const char* id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

inline juce::MemoryBlock stateOf (GuipluginAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

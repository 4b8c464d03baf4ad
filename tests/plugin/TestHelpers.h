#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "presets/FactoryPresets.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "presets/PresetBox.h"

#include <cstdlib>
#include <sys/stat.h>
#include <memory>

// A new, empty folder under the temp directory that no other test process can
// be handed at the same time (mkdtemp creates it atomically; a name merely
// free at the moment of asking may be taken by a parallel test in between).
inline juce::File makeUniqueTempFolder (const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (prefix) + "-XXXXXX").getFullPathName().toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary folder from " + pattern);

    // mkdtemp makes it private (0700); tests that run a child as another
    // user need it readable, as a folder made the ordinary way is.
    chmod (pattern.c_str(), 0755);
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

// Tests of preset lists hold only the presets they write: their user has
// deleted the factory presets the processor added when the list was first
// needed (FactoryPresetTests.cpp covers those), and kept its "Default".
inline void deleteFactoryPresets (GuipluginAudioProcessor& processor)
{
    processor.presetManager->preparePresetFolder();
    processor.presetManager->presetDirectory.getChildFile (FactoryPresets::folderName).deleteRecursively();
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const juce::String& value)
        : name (nameToSet),
          hadValue (std::getenv (nameToSet) != nullptr),
          previous (juce::SystemStats::getEnvironmentVariable (nameToSet, {}))
    {
        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv (name, previous.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    const bool hadValue;
    const juce::String previous;
};

// The plug-in builds without modal loops, so the framework's
// runDispatchLoopUntil is left out of it; this is the loop that function runs
// (the framework's Linux message queue).
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

inline void runMessagesFor (int milliseconds)
{
    const auto end = juce::Time::currentTimeMillis() + milliseconds;

    while (juce::Time::currentTimeMillis() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Delivers everything already queued on the message loop (asynchronous
// notifications among it): messages run in order, so once our own marker has
// run, so has everything posted before it.
inline void pumpMessages()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });

    while (! *delivered)
        runMessagesFor (5);
}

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

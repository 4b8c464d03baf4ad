// The built plug-in bundles as hosts see them: loaded through JUCE's VST3 and
// LV2 hosting, compared against quillon-render (the same processor code run
// in-process).

#include <JuceHeader.h>
#include <gtest/gtest.h>

// The VST3 SDK's own headers, as JUCE includes them.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/base/ipluginbase.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstdlib>
#include <dlfcn.h>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
// Expected host view of one parameter: the name findParameter looks up, and the normalised
// default.
struct ParameterFacts
{
    const char* id;
    const char* name;
    float defaultNormalised;
};

// Host-facing names and normalised defaults of the sixteen parameters.
const ParameterFacts parameterFacts[] = {
    { "knob1", "Crust", 24.0f / 34.0f }, { "knob2", "Smash", 0.0f }, { "knob3", "Pre LoCut", 0.0f },
    { "knob4", "Pre HiCut", 1.0f }, { "knob5", "Post LoCut", 0.0f }, { "knob6", "Post HighCut", 1.0f },
    { "knob7", "Dry/Wet", 1.0f }, { "knob8", "Output Gain", 71.0f / 81.0f }, { "AttacK power", "AttacK Power", 1.0f },
    { "poweR power", "Main Power", 1.0f }, { "phasE power", "Phase on/off", 0.0f }, { "TypeA power", "Type I", 1.0f },
    { "TypeB power", "Type II", 0.0f }, { "TypeC power", "Type III", 0.0f }, { "TypeD power", "Type IV", 0.0f },
    { "os", "OverSampling", 0.0f },
};

// A setting in both forms: plain for the renderer, normalised for a host.
struct Setting
{
    // The parameter id, used in the render tool's --set id=plain.
    const char* id;
    // The name shown to the host, used to find the hosted parameter.
    const char* name;
    // Value as text for the renderer. It must describe the same value as the normalised field, or
    // the reference and hosted audio will differ.
    juce::String plain;
    // Value passed to setValueNotifyingHost.
    float normalised;
};

// For the four-choice OverSampling parameter, 2x sits at 1/3 of 0, 1/3, 2/3 and 1, as the texts
// test also checks.
const std::vector<Setting> busySettings = {
    { "knob2", "Smash", "12", 12.0f / 25.0f },
    { "knob1", "Crust", "3", 27.0f / 34.0f },
    { "knob7", "Dry/Wet", "80", 0.8f },
    { "TypeB power", "Type II", "on", 1.0f },
    { "os", "OverSampling", "2x", 1.0f / 3.0f },
};

// The bundles and the renderer of this build, unless the environment names others
// (scripts/check-package.sh points them into the unpacked Debian package).
juce::String fromEnvironment (const char* name, const char* builtHere)
{
    // An empty variable counts as unset, so the build-time path is used.
    const auto* value = std::getenv (name);
    return value != nullptr && *value != 0 ? juce::String::fromUTF8 (value) : juce::String (builtHere);
}

juce::String vst3Bundle()   { return fromEnvironment ("QUILLON_VST3_BUNDLE", QUILLON_VST3_BUNDLE); }
juce::String lv2Bundle()    { return fromEnvironment ("QUILLON_LV2_BUNDLE", QUILLON_LV2_BUNDLE); }
juce::String renderPath()   { return fromEnvironment ("QUILLON_RENDER", QUILLON_RENDER_PATH); }

juce::File tempFolder()
{
    // Made once on the first call. Every later call returns the same folder, and main deletes it
    // at the end. Throws if it cannot be created.
    static const juce::File folder = []
    {
        // mkdtemp: parallel test processes never share (and delete) one folder.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("quillon-host-XXXXXX").getFullPathName().toStdString();

        // mkdtemp overwrites the Xs in the string's own buffer, so pattern then holds the created
        // path.
        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot create a temporary folder");

        return juce::File (pattern);
    }();
    return folder;
}

//==============================================================================
struct Format
{
    const char* name;
};

// Process-wide plug-in host. The format manager and the two descriptions are set up once. create
// returns null for a format whose bundle was not found.
class Host
{
public:
    static Host& get()
    {
        // Built on the first get and kept until the process exits, so every test shares the loaded
        // modules.
        static Host host;
        return host;
    }

    std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& format, double rate = 48000.0, int block = 512)
    {
        // Any name other than VST3 selects the LV2 description.
        auto& desc = format == "VST3" ? vst3 : lv2;

        if (desc == nullptr)
            return {};

        juce::String error;
        auto instance = manager.createPluginInstance (*desc, rate, block, error);
        // EXPECT rather than ASSERT, since this function returns a value. The instance is returned
        // even when an error was reported.
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

private:
    Host()
    {
        // The manager takes ownership of the format objects.
        manager.addFormat (new juce::VST3PluginFormat());
        manager.addFormat (new juce::LV2PluginFormat());

        for (auto* format : manager.getFormats())
        {
            juce::OwnedArray<juce::PluginDescription> found;

            if (format->getName() == "VST3")
            {
                // VST3 is found by bundle path, and only the first description found is kept.
                format->findAllTypesForFile (found, vst3Bundle());

                if (! found.isEmpty())
                    vst3 = std::make_unique<juce::PluginDescription> (*found[0]);
            }
            else if (format->getName() == "LV2")
            {
                // The bundle's parent folder is searched first, so the plug-in can then be looked
                // up by its URI instead of by file.
                format->searchPathsForPlugins (juce::FileSearchPath (juce::File (lv2Bundle()).getParentDirectory().getFullPathName()), false, false);
                format->findAllTypesForFile (found, QUILLON_LV2_URI);

                if (! found.isEmpty())
                    lv2 = std::make_unique<juce::PluginDescription> (*found[0]);
            }
        }
    }

    juce::AudioPluginFormatManager manager;
    std::unique_ptr<juce::PluginDescription> vst3, lv2;
};

// Returns the first parameter whose trimmed name, read up to 100 characters, equals the given
// name, or null if none does.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100).trim() == name)
            return param;

    return nullptr;
}

// Sets each setting through the host, then checks that the value now shown reads as the same
// number as the text for the requested value. Only the leading number is compared: 2x gives 2 on
// both sides, and a text such as on gives 0 on both.
void apply (juce::AudioPluginInstance& p, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
    {
        auto* param = findParameter (p, s.name);
        // A failed assertion returns from apply only, so callers carry on after it.
        ASSERT_NE (param, nullptr) << s.name;
        param->setValueNotifyingHost (s.normalised);
        EXPECT_EQ (param->getCurrentValueAsText().trim().getFloatValue(), param->getText (s.normalised, 100).trim().getFloatValue());
    }
}

// Deterministic test signal. The seed is fixed at 11, so every call with the same rate and length
// gives the same buffer. Each channel draws its own noise, and each quarter second restarts a
// burst that decays with time constant rate/40, plus a 220 Hz tone. At 48 kHz the burst repeats
// every 12000 samples and has fallen to about 0.37 by sample 1200. The peak stays below 0.9.
juce::AudioBuffer<float> programme (double rate, double seconds, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, (int) (rate * seconds));
    juce::Random random (11);

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const auto envelope = std::exp (-(float) (i % (int) (rate / 4)) / (float) (rate / 40));
        const auto tone = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate);

        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, envelope * (0.6f * (random.nextFloat() * 2.0f - 1.0f) + tone));
    }

    return b;
}

bool writeWav (const juce::File& f, const juce::AudioBuffer<float>& b, double rate)
{
    // The old file is removed first, so the new data is not written after the old file's contents.
    f.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the stream, and 32 bits writes floating-point samples. The file is
    // completed when the writer is destroyed at the end of this function.
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (f.createOutputStream().release(), rate,
                                                                     (unsigned int) b.getNumChannels(), 32, {}, 0));
    // False if no writer could be made or if writing failed.
    return w != nullptr && w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    // Returns an empty buffer when the file cannot be read. maxDifference then reports infinity,
    // so the comparison fails.
    std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (f.createInputStream().release(), true));

    if (r == nullptr)
        return {};

    juce::AudioBuffer<float> b ((int) r->numChannels, (int) r->lengthInSamples);
    r->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// The same input and settings through quillon-render: latency-compensated.
juce::AudioBuffer<float> reference (const juce::AudioBuffer<float>& in, double rate, const std::vector<Setting>& settings)
{
    // Fixed names in the shared folder: each call overwrites the previous call's files.
    const auto inFile = tempFolder().getChildFile ("ref-in.wav");
    const auto outFile = tempFolder().getChildFile ("ref-out.wav");
    EXPECT_TRUE (writeWav (inFile, in, rate));

    // Float output, then one --set id=plain per setting.
    juce::StringArray args { renderPath(), inFile.getFullPathName(), outFile.getFullPathName(), "--float", "--quiet" };

    for (const auto& s : settings)
        args.addArray ({ "--set", juce::String (s.id) + "=" + s.plain });

    juce::ChildProcess render;
    EXPECT_TRUE (render.start (args));
    const auto output = render.readAllProcessOutput();
    render.waitForProcessToFinish (60000);
    EXPECT_EQ (render.getExitCode(), 0u) << output;
    return readWav (outFile);
}

// Runs `in` through a hosted instance with the given block sizes (cycled),
// followed by `latency` samples of silence, and drops the first `latency`
// outputs, so the result lines up with the input.
juce::AudioBuffer<float> process (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& in, std::vector<int> blocks, bool bypassed = false)
{
    // The latency is read before processing, so the plug-in must already report its final value.
    // Example: 48000 input samples with latency 4 give a total of 48004.
    const auto latency = p.getLatencySamples();
    const auto total = in.getNumSamples() + latency;
    juce::AudioBuffer<float> all (in.getNumChannels(), total);
    all.clear();

    for (int ch = 0; ch < in.getNumChannels(); ++ch)
        all.copyFrom (ch, 0, in, ch, 0, in.getNumSamples());

    juce::MidiBuffer midi;
    size_t next = 0;

    for (int start = 0; start < total;)
    {
        // Sizes cycle through the plan, and the last block is cut to what remains. With a plan of
        // 17 and a total of 48004, the last block is 48004 minus 2823 times 17, which is 13.
        const auto n = std::min (blocks[next++ % blocks.size()], total - start);
        // A view onto the same memory from start, so the plug-in processes in place.
        juce::AudioBuffer<float> view (all.getArrayOfWritePointers(), all.getNumChannels(), start, n);

        if (bypassed)
            p.processBlockBypassed (view, midi);
        else
            p.processBlock (view, midi);

        start += n;
    }

    juce::AudioBuffer<float> out (in.getNumChannels(), in.getNumSamples());

    for (int ch = 0; ch < in.getNumChannels(); ++ch)
        out.copyFrom (ch, 0, all, ch, latency, in.getNumSamples());

    return out;
}

// Largest absolute sample difference over all channels, starting at from. Buffers of different
// shapes give infinity.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return std::numeric_limits<float>::infinity();

    float worst = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = from; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}

void prepare (juce::AudioPluginInstance& p, double rate, int block)
{
    // The rate and block size are set before prepareToPlay.
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// Parameter changes travel to the plug-in with the next blocks; run a few
// silent ones so the settings, their fades and the reported latency are in
// place (bypassed ones, when the host bypass is to be in place).
void settle (juce::AudioPluginInstance& p, int block, bool bypassed = false)
{
    juce::AudioBuffer<float> silence (p.getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi;

    const auto run = [&] (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            silence.clear();

            if (bypassed)
                p.processBlockBypassed (silence, midi);
            else
                p.processBlock (silence, midi);
        }
    };

    // At least 4096 samples, however small the blocks: switches fade.
    run (std::max (4, 4096 / block));

    // The plug-in reports a new latency from its message thread; a VST3
    // host hears of it through its own, an LV2 host with the next block.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    // One more block between the two dispatch loops, so a latency an LV2 host learns with a block
    // is delivered by the second loop.
    run (1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}
} // namespace

//==============================================================================
class HostTest : public ::testing::TestWithParam<const char*>
{
protected:
    // A missing bundle is recorded as a non-fatal failure. Each caller then asserts on the
    // returned pointer.
    std::unique_ptr<juce::AudioPluginInstance> create (double rate = 48000.0, int block = 512)
    {
        auto p = Host::get().create (GetParam(), rate, block);

        if (p == nullptr)
            ADD_FAILURE() << GetParam() << " bundle did not load";

        return p;
    }
};

TEST_P (HostTest, IdentityBusesAndLayouts)
{
    auto p = create();
    ASSERT_NE (p, nullptr);

    EXPECT_EQ (p->getName(), "QuillonV2");
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    // Zero or one program.
    EXPECT_LE (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };

    // An LV2 plug-in's ports are fixed in its bundle (stereo here), so only
    // VST3 can switch to mono.
    const auto monoOk = juce::String (GetParam()) == "VST3";

    // Mono to mono is accepted only under VST3, stereo to stereo under both, and any mismatch
    // between input and output under neither.
    for (const auto& c : { Case { Set::mono(), Set::mono(), monoOk }, Case { Set::stereo(), Set::stereo(), true },
                           Case { Set::mono(), Set::stereo(), false }, Case { Set::stereo(), Set::mono(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_P (HostTest, SixteenParametersWithTheirNamesDefaultsAndTexts)
{
    auto p = create();
    ASSERT_NE (p, nullptr);

    int ours = 0;

    for (const auto& facts : parameterFacts)
    {
        SCOPED_TRACE (facts.name);
        auto* param = findParameter (*p, facts.name);
        // Stops this test at the first missing name, so ours counts the names found up to that
        // point.
        ASSERT_NE (param, nullptr);
        ++ours;
        EXPECT_NEAR (param->getDefaultValue(), facts.defaultNormalised, 1e-4);
        EXPECT_NEAR (param->getValue(), facts.defaultNormalised, 1e-4);
    }

    EXPECT_EQ (ours, 16);

    // Anything beyond our sixteen is the wrapper's own bypass.
    for (auto* param : p->getParameters())
    {
        const auto name = param->getName (100).trim();
        const auto known = std::any_of (std::begin (parameterFacts), std::end (parameterFacts),
                                        [&] (const auto& f) { return name == f.name; });
        // The only extra parameter allowed is one whose name contains bypass.
        EXPECT_TRUE (known || name.containsIgnoreCase ("bypass")) << name;
    }

    // The choice is shown by its texts, and each text selects its own value.
    auto* os = findParameter (*p, "OverSampling");

    // Each choice text must map to a value that displays as that same text.
    for (const auto* choice : { "off", "2x", "4x", "8x" })
        EXPECT_EQ (os->getText (os->getValueForText (choice), 100), choice);

    EXPECT_EQ (os->getText (1.0f / 3.0f, 100), "2x");
    // Matches the Crust entry in busySettings, where 27/34 stands for 3.
    EXPECT_EQ (findParameter (*p, "Crust")->getText (27.0f / 34.0f, 100).getFloatValue(), 3.0f);
}

TEST_P (HostTest, MatchesTheInProcessRenderAtEveryRateAndBlockSize)
{
    // One reference render per rate. Each block plan gets a fresh instance, prepared with the
    // largest block in the plan.
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto in = programme (rate, 1.0);
        const auto expected = reference (in, rate, busySettings);

        const std::vector<std::vector<int>> blockPlans = { { 1 }, { 17 }, { 64 }, { 512 }, { 4096 }, { 100, 7, 512, 1, 333, 64 } };

        for (const auto& plan : blockPlans)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks starting " + juce::String (plan[0]));
            const auto maxBlock = *std::max_element (plan.begin(), plan.end());
            auto p = create (rate, maxBlock);
            ASSERT_NE (p, nullptr);
            apply (*p, busySettings);
            prepare (*p, rate, maxBlock);
            settle (*p, maxBlock);
            p->releaseResources();
            // Prepared a second time once the settings and latency are in place, so the measured
            // run starts right after a prepareToPlay.
            prepare (*p, rate, maxBlock);

            // 2x: the filters' delay in samples shrinks with the rate.
            EXPECT_EQ (p->getLatencySamples(), rate < 90000.0 ? 4 : 3);
            const auto got = process (*p, in, plan);

            // The LV2 host builds a new plug-in instance in every prepareToPlay
            // and restores the state into it, so the very start differs by the
            // compressor's start-up glides; from half a second on it must agree.
            const auto from = juce::String (GetParam()) == "LV2" ? got.getNumSamples() / 2 : 0;
            EXPECT_LE (maxDifference (got, expected, from), 1e-6f);
        }
    }
}

// Saves the state of a settled instance and restores it into a new one. The test checks that every
// listed parameter matches, then that both, after preparing again, give exactly the same output.
TEST_P (HostTest, StateRestoresIntoAFreshInstanceWithIdenticalSound)
{
    auto a = create();
    ASSERT_NE (a, nullptr);
    apply (*a, busySettings);
    prepare (*a, 48000.0, 512);
    settle (*a, 512);

    juce::MemoryBlock state;
    a->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto b = create();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());
    prepare (*b, 48000.0, 512);
    settle (*b, 512);

    for (const auto& facts : parameterFacts)
        EXPECT_NEAR (findParameter (*b, facts.name)->getValue(), findParameter (*a, facts.name)->getValue(), 1e-6) << facts.name;

    a->releaseResources();
    prepare (*a, 48000.0, 512);
    b->releaseResources();
    prepare (*b, 48000.0, 512);

    const auto in = programme (48000.0, 0.25);
    EXPECT_EQ (maxDifference (process (*a, in, { 512 }), process (*b, in, { 512 })), 0.0f);
}

TEST_P (HostTest, ReportedLatencyMatchesTheAudioAlsoAfterAChangeDuringPlayback)
{
    // Expected latency at 48 kHz for each OverSampling index: off 0, 2x 4, 4x 5, 8x 5.
    const int expectedLatency[] = { 0, 4, 5, 5 };
    const double rate = 48000.0;

    // Dry only: the delay of a low tone is the oversampling filters' delay.
    const auto measuredDelay = [rate] (juce::AudioPluginInstance& p)
    {
        juce::AudioBuffer<float> tone (2, 24000);

        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / rate));

        juce::AudioBuffer<float> out (tone);
        juce::MidiBuffer midi;

        for (int start = 0; start < out.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, std::min (512, out.getNumSamples() - start));
            p.processBlock (view, midi);
        }

        const auto phase = [rate] (const juce::AudioBuffer<float>& b)
        {
            double re = 0.0, im = 0.0;

            for (int i = 12000; i < 12000 + 4800; ++i)
            {
                const auto w = 2.0 * juce::MathConstants<double>::pi * 200.0 * i / rate;
                re += b.getSample (0, i) * std::cos (w);
                im += b.getSample (0, i) * std::sin (w);
            }

            // Both buffers go through the same formula, so only the difference between the two
            // phases matters.
            return std::atan2 (re, im);
        };

        // remainder wraps the phase difference into minus pi to pi. Dividing by the radians per
        // sample, about 0.0262 at 200 Hz and 48 kHz, turns it into samples, so delays are read
        // without ambiguity only within plus or minus 120 samples.
        const auto lag = std::remainder (phase (tone) - phase (out), 2.0 * juce::MathConstants<double>::pi);
        return lag / (2.0 * juce::MathConstants<double>::pi * 200.0 / rate);
    };

    for (int os = 0; os < 4; ++os)
    {
        SCOPED_TRACE (os);
        auto p = create();
        ASSERT_NE (p, nullptr);
        // Dry/Wet is set to fully dry before any audio.
        findParameter (*p, "Dry/Wet")->setValueNotifyingHost (0.0f);
        // os/3 gives 0, 1/3, 2/3 and 1, the four choices.
        findParameter (*p, "OverSampling")->setValueNotifyingHost ((float) os / 3.0f);
        prepare (*p, rate, 512);
        settle (*p, 512);
        EXPECT_EQ (p->getLatencySamples(), expectedLatency[os]);
        EXPECT_NEAR (measuredDelay (*p), expectedLatency[os], 1.0);

        // Change to 8x while playing: the host hears about the new latency
        // (the plug-in reports it from its message thread, and an LV2 host
        // reads it with the next block).
        findParameter (*p, "OverSampling")->setValueNotifyingHost (1.0f);

        // Settles up to 50 more times, stopping as soon as the reported latency reaches the 8x
        // value.
        for (int tries = 0; tries < 50 && p->getLatencySamples() != expectedLatency[3]; ++tries)
            settle (*p, 512);

        EXPECT_EQ (p->getLatencySamples(), expectedLatency[3]);
        EXPECT_NEAR (measuredDelay (*p), expectedLatency[3], 1.0);
    }
}

// With power off and Smash up, the output, once the reported latency is removed, must equal the
// input exactly at both OverSampling off and 8x. So a bypassed signal is still delayed by exactly
// the reported latency. Under VST3, the host bypass with power back on must do the same.
TEST_P (HostTest, PowerOffAndHostBypassKeepTheLatency)
{
    for (const auto& os : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (os);
        auto p = create();
        ASSERT_NE (p, nullptr);
        findParameter (*p, "OverSampling")->setValueNotifyingHost (os);
        findParameter (*p, "Main Power")->setValueNotifyingHost (0.0f);
        findParameter (*p, "Smash")->setValueNotifyingHost (0.8f);
        prepare (*p, 48000.0, 512);
        settle (*p, 512);

        const auto in = programme (48000.0, 0.2);
        EXPECT_EQ (maxDifference (process (*p, in, { 512 }), in), 0.0f);

        // JUCE's LV2 wrapper offers hosts no bypass of its own.
        if (juce::String (GetParam()) == "VST3")
        {
            ASSERT_NE (p->getBypassParameter(), nullptr);
            findParameter (*p, "Main Power")->setValueNotifyingHost (1.0f);
            // Settled with bypassed blocks, so that the host bypass is in place before measuring.
            settle (*p, 512, true);
            EXPECT_EQ (maxDifference (process (*p, in, { 512 }, true), in), 0.0f);
        }
    }
}

// Opens and closes the editor 20 times while another thread calls processBlock in a loop. The
// thread stops through running and is joined before the instance is destroyed.
TEST_P (HostTest, EditorOpensAndClosesWhileAudioRuns)
{
    auto p = create();
    ASSERT_NE (p, nullptr);
    prepare (*p, 48000.0, 256);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (5);

        while (running)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);

            p->processBlock (buffer, midi);
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        juce::DocumentWindow window ("QuillonV2", juce::Colours::black, 0);
        // The window does not own the editor, and it is cleared before the editor is reset.
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        // Gives the window 40 ms of message handling to show and lay out the editor.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
        EXPECT_GT (editor->getWidth(), 0);
        window.clearContentComponent();
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    running = false;
    audio.join();
}

TEST_P (HostTest, ManyInstancesAndTwoRunningIndependently)
{
    // 50 instances are created and destroyed, one at a time.
    for (int i = 0; i < 50; ++i)
    {
        auto p = create();
        ASSERT_NE (p, nullptr);
    }

    auto a = create();
    auto b = create();
    ASSERT_TRUE (a != nullptr && b != nullptr);
    apply (*a, busySettings);
    findParameter (*b, "Output Gain")->setValueNotifyingHost (61.0f / 81.0f); // -20 dB
    prepare (*a, 48000.0, 512);
    prepare (*b, 48000.0, 512);
    settle (*a, 512);
    settle (*b, 512);
    a->releaseResources();
    b->releaseResources();
    prepare (*a, 48000.0, 512);
    prepare (*b, 48000.0, 512);

    const auto in = programme (48000.0, 1.0);
    const auto outA = process (*a, in, { 512 });
    const auto outB = process (*b, in, { 512 });
    // LV2 is compared only from half a second on, as in the rate test.
    const auto from = juce::String (GetParam()) == "LV2" ? in.getNumSamples() / 2 : 0; // see above

    EXPECT_LE (maxDifference (outA, reference (in, 48000.0, busySettings), from), 1e-6f);
    // The second instance must match a render with only Output Gain changed, so the two instances'
    // settings must not leak into each other.
    EXPECT_LE (maxDifference (outB, reference (in, 48000.0, { { "knob8", "Output Gain", "-20", 61.0f / 81.0f } }), from), 1e-6f);
}

// Each test runs once per format, and the format name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P (Formats, HostTest, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& testInfo) { return std::string (testInfo.param); });

//==============================================================================
// Hosts show the maker as the VST3 module's factory states it: name, site, address.
// (The LV2 bundle's maker is checked with lv2info by scripts/check-package.sh.)
TEST (VST3Factory, NamesTheMakerWithSiteAndAddress)
{
    // The bundle must contain exactly one .so module.
    const auto modules = juce::File (vst3Bundle()).findChildFiles (juce::File::findFiles, true, "*.so");
    ASSERT_EQ (modules.size(), 1) << vst3Bundle();

    // Left loaded: the hosting tests load the same module and keep it for the whole run.
    auto* module = dlopen (modules[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();

    using GetFactory = Steinberg::IPluginFactory* (PLUGIN_API*) ();
    // The module's exported factory entry point. The factory is released after its info is read.
    const auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    EXPECT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, QUILLON_VENDOR);
    EXPECT_STREQ (info.url, QUILLON_VENDOR_URL);
    EXPECT_STREQ (info.email, QUILLON_VENDOR_EMAIL);
    factory->release();
}

//==============================================================================
// With no window manager on the X server, atoms such as WM_STATE and
// _NET_WM_WINDOW_TYPE do not exist; JUCE 7.0.5 then sends requests with atom 0
// and the default X error handler ends the process. Create them first, as a
// window manager would. The connection stays open: when its last client leaves,
// the X server resets and forgets them.
static void createWindowManagerAtoms()
{
    // Nothing is done without a display or without libX11.
    if (getenv ("DISPLAY") == nullptr)
        return;

    // libX11 is loaded at run time, so the tests do not link against it.
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    if (x11 == nullptr)
        return;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));

    if (openDisplay != nullptr && internAtom != nullptr)
    {
        if (auto* display = openDisplay (nullptr))
        {
            // With its last argument 0, XInternAtom creates each atom that does not exist yet.
            for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                      "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                      "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
                internAtom (display, name, 0);
        }
    }
}

int main (int argc, char** argv)
{
    // Runs before JUCE starts, so the atoms exist before any window is made.
    createWindowManagerAtoms();
    // Prints which bundles and renderer this run tests.
    std::cout << "VST3 " << vst3Bundle() << "\nLV2 " << lv2Bundle() << "\nquillon-render " << renderPath() << std::endl;

    char home[] = "/tmp/quillon-host-home-XXXXXX";

    // HOME changes only if the folder was created.
    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
        // The shared folder of reference WAV files is removed while JUCE is still initialised.
        tempFolder().deleteRecursively();
    }

    juce::File (home).deleteRecursively();
    return result;
}

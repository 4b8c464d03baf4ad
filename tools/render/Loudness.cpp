/*
 * Measures integrated loudness with libebur128. A State owns the library's handle, which is made
 * for the given channel count and sample rate and destroyed with the meter. add interleaves a
 * stretch of a JUCE buffer into a reused vector and feeds it to the library as frames, and
 * integratedLufs asks for the gated global loudness. The static overload measures a whole buffer
 * in one pass.
 */
#include "Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <limits>

struct LoudnessMeter::State
{
    State (int channels, double sampleRate)
        : meter (ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate), EBUR128_MODE_I)) {}

    ~State()
    {
        if (meter != nullptr)
            ebur128_destroy (&meter);
    }

    ebur128_state* meter;

    JUCE_DECLARE_NON_COPYABLE (State)
};

LoudnessMeter::LoudnessMeter (int channels, double sampleRate)
    : state (std::make_unique<State> (channels, sampleRate)),
      numChannels (channels)
{
    if (state->meter != nullptr && channels == 1)
        ebur128_set_channel (state->meter, 0, EBUR128_DUAL_MONO);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const juce::AudioBuffer<float>& audio, int start, int num)
{
    if (state->meter == nullptr || num <= 0)
        return;

    interleaved.resize ((size_t) (num * numChannels));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // The channel index is clamped to the buffer's last channel, so a mono buffer fed to a
        // stereo meter fills both channels from channel 0.
        const auto* samples = audio.getReadPointer (std::min (ch, audio.getNumChannels() - 1), start);

        for (int i = 0; i < num; ++i)
            interleaved[(size_t) (i * numChannels + ch)] = samples[i];
    }

    ebur128_add_frames_float (state->meter, interleaved.data(), (size_t) num);
}

double LoudnessMeter::integratedLufs() const
{
    double lufs = -std::numeric_limits<double>::infinity();

    // A non-finite result, such as the one silence gives, is returned as minus infinity.
    if (state->meter == nullptr || ebur128_loudness_global (state->meter, &lufs) != EBUR128_SUCCESS || ! std::isfinite (lufs))
        return -std::numeric_limits<double>::infinity();

    return lufs;
}

double LoudnessMeter::integratedLufs (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    LoudnessMeter meter (audio.getNumChannels(), sampleRate);
    meter.add (audio, 0, audio.getNumSamples());
    return meter.integratedLufs();
}

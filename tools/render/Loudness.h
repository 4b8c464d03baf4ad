#pragma once

#include <JuceHeader.h>

#include <memory>
#include <vector>

// Integrated loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks, the
// absolute gate at -70 LUFS and the relative one 10 LU below), measured by
// Debian's libebur128. A mono signal is measured as heard from two speakers
// (libebur128's dual mono), so that it reads like the same signal in stereo.
class LoudnessMeter
{
public:
    LoudnessMeter (int numChannels, double sampleRate);
    ~LoudnessMeter();

    // The channels of [start, start + num).
    void add (const juce::AudioBuffer<float>& audio, int start, int num);

    // LUFS; minus infinity for silence, or where the library takes no such rate.
    double integratedLufs() const;

    static double integratedLufs (const juce::AudioBuffer<float>& audio, double sampleRate);

private:
    struct State;   // the library's, which has no name to declare here
    std::unique_ptr<State> state;
    int numChannels;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};

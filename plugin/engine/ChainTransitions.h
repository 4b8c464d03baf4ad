#pragma once

#include <juce_dsp/juce_dsp.h>

#include "SignalChain.h"

#include <algorithm>
#include <cmath>

// How long the transitions around the chain take (the plug-in's own times
// by default; tests use short ones at low rates).
struct TransitionTimes
{
    double powerSeconds = SwitchFades::powerSeconds;
    double oversamplingSeconds = SwitchFades::oversamplingSeconds;
    double startSeconds = SwitchFades::startSeconds;
};

// What the host hears of a chain, block by block: the chain itself; the
// input delayed by the latency in effect (switched off or bypassed, so that
// toggling never shifts the track); a crossfade between the two when power
// or bypass changes; a fade out, switch and fade in when the "os" choice
// changes (the two paths differ in delay, so they cannot be crossfaded); a
// fade in after a restart. The chain runs whether heard or not, so that it
// comes back exactly where it would be and that block costs no more than
// any other.
//
// Input that is not audio (beyond InputLimits::maxUsableSample, infinite or
// not a number) silences its block while the chain is heard, every state
// starts again and the next block fades in; unheard, it passes as it is.
//
// Chain needs: process (AudioBlock, settings), reset(), switchOversampling
// (index), getOversamplingIndex(), getLatencySamples(), getMaxLatencySamples()
// and getReadout().
template <typename Chain>
class ChainTransitions
{
public:
    explicit ChainTransitions (Chain& chainToDrive, TransitionTimes transitionTimes = {})
        : chain (chainToDrive), times (transitionTimes)
    {
    }

    // After the chain's own prepare. Allocates. The first block takes power,
    // bypass and "os" as they are then, with nothing to fade from; fadeIn
    // starts the output with a fade all the same (a restart while playing).
    void prepare (double sampleRate, int maxBlockSize, int numChannels, bool fadeIn)
    {
        rate = sampleRate;
        latencyInEffect = chain.getLatencySamples();

        fadeShapes.clear();

        for (const auto seconds : { times.powerSeconds, times.oversamplingSeconds, times.startSeconds })
            fadeShapes.add (samplesFor (seconds));

        // Enough history for the longest latency of any choice.
        latencyHistory.setSize (numChannels, chain.getMaxLatencySamples() + 1);
        latencyHistory.clear();
        latencyHistoryPos = 0;
        delayedInput.setSize (numChannels, std::max (1, maxBlockSize));

        powerFade.finish();
        startsFresh = true;

        if (fadeIn)
            startOutputFade (OutputFade::in, times.startSeconds);
        else
            stopOutputFade();
    }

    void process (juce::AudioBuffer<float>& buffer, int numInputChannels, const ChainSettings& settings, bool chainWanted) noexcept
    {
        const auto numSamples = buffer.getNumSamples();
        const auto wantedOversampling = settings.oversamplingIndex;
        readout = {};
        readout.numSamples = numSamples;
        silenced = false;
        chainRan = false;
        chainRests = false;
        outputPeak = 0.0f;

        if (startsFresh)
        {
            startsFresh = false;
            chainHeard = chainWanted;
            powerFade.finish();
            switchOversamplingNow (wantedOversampling);
        }

        if (holdsUnusableInput (buffer, std::min (numInputChannels, buffer.getNumChannels())))
        {
            if (chainHeard || powerFade.isActive())
            {
                silenceAfterUnusableInput (buffer, wantedOversampling);
                return;
            }

            // Unheard, the chain starts again from silence instead of taking
            // the input in.
            chain.reset();
            chainRests = true;
        }

        for (int start = 0; start < numSamples;)
        {
            if (outputFade == OutputFade::none && wantedOversampling != chain.getOversamplingIndex())
                startOutputFade (OutputFade::out, times.oversamplingSeconds);

            if (! powerFade.isActive() && chainWanted != chainHeard)
            {
                chainHeard = chainWanted;
                powerFade.start (samplesFor (times.powerSeconds), 0, &fadeShapes);
            }

            // The chain keeps the "os" choice it has until the output is silent.
            auto n = std::min (numSamples - start, delayedInput.getNumSamples());

            if (outputFade == OutputFade::out)
                n = std::min (n, outputFadeRamp.getRemaining());

            juce::AudioBuffer<float> stretch (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processStretch (stretch, settings);
            start += n;

            // Silent now: the switch (to the same choice, when it was
            // changed back meanwhile, which starts its oversamplers afresh).
            if (outputFade == OutputFade::out && ! outputFadeRamp.isActive())
            {
                chain.switchOversampling (wantedOversampling);
                latencyInEffect = chain.getLatencySamples();
                startOutputFade (OutputFade::in, times.oversamplingSeconds);
            }
        }

        // The chain never makes a non-finite sample from usable input;
        // should it, the same way back as after unusable input.
        float sum = 0.0f;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* x = buffer.getReadPointer (ch);

            // A NaN or an infinity anywhere makes the sum of zeros
            // non-finite; the peak ignores a NaN. Eight sums and peaks side
            // by side, so that no addition waits for the one before (the
            // compiler then takes eight samples per step).
            constexpr int lanes = 8;
            float sums[lanes] {}, peaks[lanes] {};
            int i = 0;

            for (; i + lanes <= numSamples; i += lanes)
                for (int k = 0; k < lanes; ++k)
                {
                    sums[k] += x[i + k] * 0.0f;
                    peaks[k] = std::max (peaks[k], std::abs (x[i + k]));
                }

            for (; i < numSamples; ++i)
            {
                sums[0] += x[i] * 0.0f;
                peaks[0] = std::max (peaks[0], std::abs (x[i]));
            }

            for (int k = 0; k < lanes; ++k)
            {
                sum += sums[k];
                outputPeak = std::max (outputPeak, peaks[k]);
            }
        }

        if (sum != 0.0f && chainRan)
        {
            buffer.clear();
            resetAll();
            silenced = true;
            outputPeak = 0.0f;
            startOutputFade (OutputFade::in, times.startSeconds);
        }
    }

    // The latency of the audio the last block produced.
    int getLatencyInEffect() const noexcept { return latencyInEffect; }

    // Whether the last block's output came from the chain (at least in part).
    bool isChainHeard() const noexcept { return chainHeard && ! silenced; }

    // The chain's reduction over the last block, while it was heard.
    const ChainReadout& getReadout() const noexcept { return readout; }

    // The last block's output peak (a NaN does not count).
    float getOutputPeak() const noexcept { return outputPeak; }

    // Back to silence: the chain and the input's past.
    void resetAll() noexcept
    {
        chain.reset();
        latencyHistory.clear();
    }

private:
    enum class OutputFade { none, out, in };

    int samplesFor (double seconds) const noexcept { return (int) std::lround (seconds * rate); }

    void startOutputFade (OutputFade kind, double seconds) noexcept
    {
        outputFade = kind;
        outputFadeRamp.start (samplesFor (seconds), 0, &fadeShapes);
    }

    void stopOutputFade() noexcept
    {
        outputFade = OutputFade::none;
        outputFadeRamp.finish();
    }

    void switchOversamplingNow (int index) noexcept
    {
        if (index != chain.getOversamplingIndex())
        {
            chain.switchOversampling (index);
            latencyInEffect = chain.getLatencySamples();
        }
    }

    static bool holdsUnusableInput (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* x = buffer.getReadPointer (ch);
            int outside = 0;

            // A NaN fails the comparison too.
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                outside |= ! (std::abs (x[i]) <= InputLimits::maxUsableSample) ? 1 : 0;

            if (outside != 0)
                return true;
        }

        return false;
    }

    // The input's past is kept for the bypass delay as it is.
    void silenceAfterUnusableInput (juce::AudioBuffer<float>& buffer, int wantedOversampling) noexcept
    {
        delayByLatency (buffer, false);
        buffer.clear();
        chain.reset();
        powerFade.finish();
        silenced = true;

        // Silent anyway: a pending "os" change needs no fade of its own.
        switchOversamplingNow (wantedOversampling);
        startOutputFade (OutputFade::in, times.startSeconds);
    }

    // Keeps the input's recent past and, when asked, replaces the buffer with
    // the input delayed by the latency in effect (0 = unchanged).
    void delayByLatency (juce::AudioBuffer<float>& buffer, bool writeOutput) noexcept
    {
        const auto historySize = latencyHistory.getNumSamples();

        if (historySize == 0)
            return;

        const auto delay = juce::jlimit (0, historySize - 1, latencyInEffect);
        const auto numChannels = std::min (buffer.getNumChannels(), latencyHistory.getNumChannels());
        const auto numSamples = buffer.getNumSamples();
        int pos = latencyHistoryPos;

        // Only keeping the past: plain copies into the ring.
        if (! writeOutput)
        {
            for (int done = 0; done < numSamples;)
            {
                const auto n = std::min (numSamples - done, historySize - pos);

                for (int ch = 0; ch < numChannels; ++ch)
                    latencyHistory.copyFrom (ch, pos, buffer, ch, done, n);

                done += n;
                pos = (pos + n) % historySize;
            }

            latencyHistoryPos = pos;
            return;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* x = buffer.getWritePointer (ch);
            auto* h = latencyHistory.getWritePointer (ch);
            pos = latencyHistoryPos;

            for (int i = 0; i < numSamples; ++i)
            {
                h[pos] = x[i];
                int readPos = pos - delay;

                if (readPos < 0)
                    readPos += historySize;

                x[i] = h[readPos];

                if (++pos == historySize)
                    pos = 0;
            }
        }

        latencyHistoryPos = pos;
    }

    void processStretch (juce::AudioBuffer<float>& stretch, const ChainSettings& settings) noexcept
    {
        const auto n = stretch.getNumSamples();
        const auto numChannels = std::min (stretch.getNumChannels(), delayedInput.getNumChannels());
        const bool fading = powerFade.isActive();
        const bool inputHeard = fading || ! chainHeard;
        const bool processedHeard = fading || chainHeard;

        if (inputHeard)
        {
            juce::AudioBuffer<float> delayed (delayedInput.getArrayOfWritePointers(), numChannels, 0, n);

            for (int ch = 0; ch < numChannels; ++ch)
                delayed.copyFrom (ch, 0, stretch, ch, 0, n);

            delayByLatency (delayed, true);
        }
        else
        {
            delayByLatency (stretch, false);
        }

        if (! chainRests)
            chain.process (juce::dsp::AudioBlock<float> (stretch), settings);

        if (processedHeard)
        {
            chainRan = true;
            const auto& r = chain.getReadout();
            readout.peakReductionDb = std::max (readout.peakReductionDb, r.peakReductionDb);
            readout.reductionSumDb += r.reductionSumDb;
            readout.lastReductionDb = r.lastReductionDb;
        }

        if (! processedHeard)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                stretch.copyFrom (ch, 0, delayedInput, ch, 0, n);
        }
        else if (inputHeard)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* x = stretch.getWritePointer (ch);
                const auto* d = delayedInput.getReadPointer (ch);
                SwitchFade ramp = powerFade;

                for (int i = 0; i < n; ++i)
                {
                    const auto share = ramp.next();
                    const auto processedShare = chainHeard ? share : 1.0f - share;
                    x[i] = d[i] + processedShare * (x[i] - d[i]);
                }

                if (ch == numChannels - 1)
                    powerFade = ramp;
            }

            if (numChannels == 0)
                for (int i = 0; i < n; ++i)
                    powerFade.next();
        }

        if (outputFade != OutputFade::none)
        {
            const bool fadingOut = outputFade == OutputFade::out;
            SwitchFade ramp = outputFadeRamp;

            for (int ch = 0; ch < stretch.getNumChannels(); ++ch)
            {
                auto* x = stretch.getWritePointer (ch);
                ramp = outputFadeRamp;

                for (int i = 0; i < n; ++i)
                {
                    const auto share = ramp.next();
                    x[i] *= fadingOut ? 1.0f - share : share;
                }
            }

            if (stretch.getNumChannels() == 0)
                for (int i = 0; i < n; ++i)
                    ramp.next();

            outputFadeRamp = ramp;

            if (! fadingOut && ! outputFadeRamp.isActive())
                outputFade = OutputFade::none;
        }
    }

    Chain& chain;
    const TransitionTimes times;
    double rate = 44100.0;

    // The last input samples, so that a bypassed or switched-off block can be
    // delayed by exactly the latency in effect.
    juce::AudioBuffer<float> latencyHistory;
    int latencyHistoryPos = 0;
    int latencyInEffect = 0;

    // Whether the host hears the chain (on and not bypassed) or the delayed
    // input; powerFade crossfades from the other one.
    bool chainHeard = true;
    SwitchFade powerFade;
    FadeShapes fadeShapes; // the fades' shapes at the host's rate

    // The delayed input while it is heard, for a stretch of at most its size.
    juce::AudioBuffer<float> delayedInput;

    OutputFade outputFade = OutputFade::none;
    SwitchFade outputFadeRamp;

    bool startsFresh = true, silenced = false, chainRan = false, chainRests = false;
    float outputPeak = 0.0f;
    ChainReadout readout;
};

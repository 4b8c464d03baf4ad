/*
 * Characterises the plugin processor by driving it with generated sine signals and reading both
 * its output and its per-block gain-reduction readout. ToneWriter builds tone sequences whose
 * phase runs on without a jump, and runThrough feeds them in blocks and realigns the output by the
 * reported latency. The measure functions then turn the results into a static curve, attack and
 * release times, frequency and detector responses, harmonics and alias figures, using toneAt and
 * Spectrum. measureSheet runs them in a fixed order on one processor whose parameters they change,
 * and toJson and summaryText format the resulting Sheet.
 */
#include "Measure.h"

#include "ParameterIds.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Measure
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Fraction of a step the compressor's envelope still has to go after one time
// constant (its log constant is ln 0.367): 63.3 % of a step is done.
constexpr double remainingAfterTimeConstant = 0.367;

// Host blocks for the runs that read the compressor's gain reduction: one
// reading per block, 0.33 ms apart at 48 kHz.
constexpr int readoutBlockSize = 16;
// Host block for the runs that read only the output, not a per-block readout.
constexpr int blockSize = 512;

// Rounds to the nearest sample: 0.04 s is 1920 samples at 48 kHz and 1764 at 44.1 kHz.
int samplesFor (double seconds, double sampleRate) { return (int) std::lround (seconds * sampleRate); }

// A sine whose level and frequency change from stretch to stretch without a
// jump in phase.
class ToneWriter
{
public:
    explicit ToneWriter (double sampleRateToUse) : sampleRate (sampleRateToUse) {}

    // Appends numSamples samples at the given frequency and peak level, starting from the phase
    // where the previous stretch stopped.
    void add (int numSamples, double frequencyHz, double levelDb)
    {
        // Peak amplitude: -6 dB gives about 0.501.
        const auto amplitude = dbToGain (levelDb);
        // Phase advance per sample: 1 kHz at 48 kHz is 0.1309 rad.
        const auto step = twoPi * frequencyHz / sampleRate;

        for (int i = 0; i < numSamples; ++i)
        {
            signal.push_back ((float) (amplitude * std::sin (phase)));
            // Wrapping to one turn keeps the phase small, so sin keeps its precision over long
            // signals. The phase carries into the next add, which is how stretches join without a
            // jump.
            phase = std::fmod (phase + step, twoPi);
        }
    }

    int size() const { return (int) signal.size(); }

    // Callers read this directly and index into it at the positions they recorded from size().
    std::vector<float> signal;

private:
    double sampleRate, phase = 0.0;
};

// Looks a parameter up by id in the processor's value-tree state. A wrong id trips the assertion
// in debug builds.
juce::RangedAudioParameter& parameter (GuipluginAudioProcessor& processor, const char* id)
{
    auto* p = processor.valueTreeState->getParameter (id);
    jassert (p != nullptr);
    return *p;
}

// Sets a parameter from its plain value (a choice index, a decibel figure), converted to the
// normalised range the host sees. For example, index 2 of a five-choice parameter becomes 0.5.
void setPlain (GuipluginAudioProcessor& processor, const char* id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// Order of the FFT that covers at least the given time.
int fftOrderFor (double seconds, double sampleRate)
{
    // 0.3 s at 48 kHz is 14400 samples, whose log2 is 13.81, rounded up to order 14 (16384
    // points). Orders are kept between 10 and 18.
    return juce::jlimit (10, 18, (int) std::ceil (std::log2 (seconds * sampleRate)));
}

juce::String formatNumber (double value)
{
    // Four decimals, then trailing zeros and a bare point trimmed: 1.5 reads "1.5" and 100 reads
    // "100". A small negative that rounds to "-0" reads "0".
    auto text = juce::String (value, 4);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text == "-0" ? juce::String ("0") : text;
}

// Half of the spectrum's bins would make a JSON file of megabytes and a line
// no screen can show: the drawn spectrum keeps the loudest bin of each
// stretch of about this width.
constexpr double spectrumStepHz = 25.0;
constexpr double spectrumHighHz = 20000.0;
} // namespace

double gainToDb (double gain)
{
    // Gains of zero, below zero or NaN, and any whose level is under the floor, give floorDb. A
    // gain of 0.5 gives -6.02 dB.
    return gain > 0.0 ? std::max (floorDb, 20.0 * std::log10 (gain)) : floorDb;
}

// -20 dB gives 0.1, and +6 dB gives about 1.995.
double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

//==============================================================================
double sineLevelDb (const float* samples, int numSamples)
{
    // An empty stretch reads as the floor instead of dividing by zero.
    if (numSamples <= 0)
        return floorDb;

    double sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * samples[i];

    // RMS times the square root of two is a sine's peak, so the level matches ToneWriter's: a
    // full-scale sine over whole periods reads 0 dB.
    return gainToDb (std::sqrt (2.0 * sum / numSamples));
}

// Complex amplitude at one frequency, which need not fall on an FFT bin, computed as a single
// Hann-windowed DFT term.
std::complex<double> toneAt (const float* samples, int numSamples, double frequencyHz, double sampleRate)
{
    if (numSamples <= 0)
        return {};

    std::complex<double> sum;
    double windowSum = 0.0;
    const auto omega = twoPi * frequencyHz / sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        // A Hann window sampled at the centres of the samples, so it is symmetric over the stretch
        // and tapers both cut edges, which keeps leakage small.
        const auto w = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / numSamples);
        sum += w * (double) samples[i] * std::polar (1.0, -omega * i);
        windowSum += w;
    }

    // Scaling by 2 over the window's sum makes a sine of peak A return a magnitude of about A, so
    // the ratio of output to input magnitudes is the gain at that frequency.
    return 2.0 * sum / windowSum;
}

//==============================================================================
Spectrum::Spectrum (const float* samples, int order, double sampleRate, Window window)
    : fftSize (1 << order), lobeHalfWidth (window == Window::none ? 0 : 8), rate (sampleRate)
{
    // Albrecht's 7-term cosine window, side lobes below -180 dB.
    static constexpr double a[] = { 0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                                    0.01081174209837, 0.00077658482522, 0.00001388721735 };

    // JUCE's real-only transform works in place on twice the FFT size. The caller must supply
    // fftSize readable samples.
    std::vector<float> data ((size_t) fftSize * 2, 0.0f);

    for (int i = 0; i < fftSize; ++i)
    {
        // With no window every weight is 1. Blackman-Harris adds the seven cosine terms with
        // alternating signs.
        double w = window == Window::none ? 1.0 : 0.0;

        for (int k = 0; k < 7 && window == Window::blackmanHarris; ++k)
            w += (k % 2 == 0 ? a[k] : -a[k]) * std::cos (twoPi * k * i / fftSize);

        // The window's sum scales bin amplitudes and its sum of squares scales energies, so both
        // readings hold whichever window is used.
        windowSum += w;
        windowSquares += w * w;
        data[(size_t) i] = (float) (w * samples[i]);
    }

    juce::dsp::FFT fft (order);
    // With the second argument true, only the non-negative frequencies are computed, as
    // interleaved real and imaginary pairs, which the loop below reads.
    fft.performRealOnlyForwardTransform (data.data(), true);

    power.resize ((size_t) numBins());

    for (int k = 0; k < numBins(); ++k)
    {
        const double re = data[(size_t) (2 * k)], im = data[(size_t) (2 * k + 1)];
        // Squared magnitude per bin; levels and energies are both derived from it.
        power[(size_t) k] = re * re + im * im;
    }
}

double Spectrum::binLevelDb (int bin) const
{
    // The bin index is clamped into range. 2|X| over the window's sum is the peak of a sine
    // centred on that bin, so a full-scale on-bin sine reads 0 dB.
    return gainToDb (2.0 * std::sqrt (power[(size_t) juce::jlimit (0, numBins() - 1, bin)]) / windowSum);
}

int Spectrum::binOf (double frequencyHz) const
{
    return (int) std::lround (frequencyHz / binHz());
}

double Spectrum::energyIn (int firstBin, int lastBin) const
{
    // Out-of-range bins are clipped, and a range left empty sums to zero.
    firstBin = std::max (0, firstBin);
    lastBin = std::min (numBins() - 1, lastBin);
    double sum = 0.0;

    for (int k = firstBin; k <= lastBin; ++k)
        sum += power[(size_t) k];

    // A sine of peak A puts N A^2 sum(w^2) / 4 into its positive-frequency lobe.
    return 4.0 * sum / ((double) fftSize * windowSquares);
}

double Spectrum::amplitudeAt (double frequencyHz) const
{
    // Sums the whole main lobe, 8 bins on each side with a window and the centre bin alone without
    // one, so a tone between bins still reads its full amplitude. energyIn's scaling makes the
    // root of that sum the peak amplitude.
    const auto centre = binOf (frequencyHz);
    return std::sqrt (energyIn (centre - lobeHalfWidth, centre + lobeHalfWidth));
}

// Harmonics 2 to highest, each in dB relative to the fundamental. THD is the root of their summed
// energy over the fundamental.
HarmonicLevels harmonicsOf (const Spectrum& spectrum, double fundamentalHz, int highest)
{
    HarmonicLevels result;
    const auto fundamental = spectrum.amplitudeAt (fundamentalHz);
    const auto nyquistBin = spectrum.numBins() - 1;
    result.fundamentalDb = gainToDb (fundamental);
    double harmonicEnergy = 0.0;

    for (int h = 2; h <= highest; ++h)
    {
        // A harmonic whose lobe would reach the Nyquist bin is entered at the floor and left out
        // of the THD, so the list keeps one entry per harmonic.
        if (spectrum.binOf (h * fundamentalHz) + spectrum.lobeHalfWidthBins() >= nyquistBin)
        {
            result.harmonicDb.push_back (floorDb);
            continue;
        }

        const auto amplitude = spectrum.amplitudeAt (h * fundamentalHz);
        harmonicEnergy += amplitude * amplitude;
        // A silent fundamental gives floor readings instead of a division by zero.
        result.harmonicDb.push_back (fundamental > 0.0 ? gainToDb (amplitude / fundamental) : floorDb);
    }

    result.thdDb = fundamental > 0.0 ? gainToDb (std::sqrt (harmonicEnergy) / fundamental) : floorDb;
    return result;
}

namespace
{
// The bins on a harmonic below Nyquist or at DC, with their lobes.
std::vector<bool> harmonicBins (const Spectrum& spectrum, double fundamentalHz)
{
    const auto lastBin = spectrum.numBins() - 1;
    const auto lobe = spectrum.lobeHalfWidthBins();
    std::vector<bool> onHarmonic ((size_t) spectrum.numBins(), false);
    const auto mark = [&] (int centre)
    {
        for (int k = std::max (0, centre - lobe); k <= std::min (lastBin, centre + lobe); ++k)
            onHarmonic[(size_t) k] = true;
    };

    // DC is marked so that an offset in the output is not counted as aliasing.
    mark (0);

    // The fundamental (h = 1) and each harmonic up to the last bin are marked. Harmonics above
    // Nyquist fold back elsewhere and stay unmarked, so they count as aliases.
    for (int h = 1; spectrum.binOf (h * fundamentalHz) <= lastBin; ++h)
        mark (spectrum.binOf (h * fundamentalHz));

    return onHarmonic;
}

// The lowest harmonic above the first that folds onto the bin, if the
// fundamental sits on bin k: h k = +-bin modulo the FFT size, so h is bin
// (or minus bin) times the inverse of k, which exists as k is odd.
int harmonicFoldingOnto (const Spectrum& spectrum, double fundamentalHz, int bin)
{
    const auto k = std::llround (fundamentalHz / spectrum.binHz());

    // Only a fundamental exactly on an odd bin, within a millionth of a bin, can be traced. An
    // even k has no inverse modulo a power of two, and a tone between bins smears its folds.
    if (k % 2 == 0 || std::abs ((double) k * spectrum.binHz() - fundamentalHz) > 1.0e-6 * spectrum.binHz())
        return 0;

    const auto n = (std::uint64_t) spectrum.size();
    const auto mask = n - 1;
    auto inverse = (std::uint64_t) k;   // Newton's iteration doubles the correct low bits each step.

    // For odd k, k times k is 1 modulo 8, so the starting value has 3 correct bits. Six steps give
    // 6, 12, 24, 48 and 96 correct bits, which covers all 64 bits of the unsigned arithmetic; its
    // wraparound is the modulo.
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - (std::uint64_t) k * inverse;

    // The mask reduces modulo the FFT size. up is the harmonic that lands on +bin, and down the
    // one that lands on -bin, the mirror image a fold produces. With n = 16, k = 3 and bin 7, the
    // inverse is 11, up = 77 mod 16 = 13 and down = 99 mod 16 = 3; indeed harmonic 3 sits at 9,
    // which folds to 16 - 9 = 7.
    const auto up = ((std::uint64_t) bin * inverse) & mask;
    const auto down = ((n - (std::uint64_t) bin) * inverse) & mask;
    const auto h = std::min (up, down);
    // 1 is the fundamental itself and 0 is DC, so both return 0, as does a bin that cannot be
    // traced.
    return h >= 2 ? (int) h : 0;
}
} // namespace

double aliasEnergyDb (const Spectrum& spectrum, double fundamentalHz)
{
    // The negated comparison also rejects NaN.
    if (! (fundamentalHz > 0.0))
        return floorDb;

    const auto onHarmonic = harmonicBins (spectrum, fundamentalHz);
    double alias = 0.0;

    // Every unmarked bin counts. Their energies are added, and the root of the sum is compared
    // with the fundamental as an amplitude ratio.
    for (int k = 0; k < spectrum.numBins(); ++k)
        if (! onHarmonic[(size_t) k])
            alias += spectrum.energyIn (k, k);

    const auto fundamental = spectrum.amplitudeAt (fundamentalHz);
    return fundamental > 0.0 ? gainToDb (std::sqrt (alias) / fundamental) : floorDb;
}

WorstAlias worstAliasOf (const Spectrum& spectrum, double fundamentalHz)
{
    WorstAlias worst;
    const auto fundamental = spectrum.amplitudeAt (fundamentalHz);

    if (! (fundamentalHz > 0.0) || ! (fundamental > 0.0))
        return worst;

    const auto onHarmonic = harmonicBins (spectrum, fundamentalHz);
    int loudest = -1;
    double loudestEnergy = 0.0;

    for (int k = 0; k < spectrum.numBins(); ++k)
    {
        // The comparison is strict, so the lowest of equally loud bins is kept and bins with no
        // energy never count.
        if (! onHarmonic[(size_t) k] && spectrum.energyIn (k, k) > loudestEnergy)
        {
            loudest = k;
            loudestEnergy = spectrum.energyIn (k, k);
        }
    }

    // When no unmarked bin holds energy, the default WorstAlias is returned.
    if (loudest < 0)
        return worst;

    worst.levelDb = gainToDb (std::sqrt (loudestEnergy) / fundamental);
    worst.frequencyHz = loudest * spectrum.binHz();
    // 0 when the bin cannot be traced to a harmonic.
    worst.harmonic = harmonicFoldingOnto (spectrum, fundamentalHz, loudest);
    return worst;
}

// An odd bin is chosen so that harmonicFoldingOnto can invert it.
double binExactHz (double frequencyHz, int order, double sampleRate)
{
    const auto n = (double) (1 << order);
    // With 15000 Hz, order 14 (16384 points) and 44.1 kHz, the tone sits at bin 5572.79. The odd
    // bin below is 5571, 5573 is nearer, and the result is 15000.57 Hz.
    auto k = 2.0 * std::floor ((frequencyHz * n / sampleRate - 1.0) / 2.0) + 1.0;   // the odd number at or below

    // The nearer of the two odd neighbours (the lower if both are as near), inside the band.
    if (std::abs ((k + 2.0) * sampleRate / n - frequencyHz) < std::abs (k * sampleRate / n - frequencyHz))
        k += 2.0;

    // Both clamp limits are odd for any order of 2 or more, so clamping keeps k odd and away from
    // DC and Nyquist.
    return juce::jlimit (1.0, n / 2.0 - 1.0, k) * sampleRate / n;
}

//==============================================================================
std::vector<float> runThrough (GuipluginAudioProcessor& processor, const std::vector<float>& input,
                               double sampleRate, int blockSizeToUse, const std::function<void (int)>& afterBlock)
{
    // Each run sets the rate and the block size and prepares the processor again before feeding
    // it.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSizeToUse);
    processor.prepareToPlay (sampleRate, blockSizeToUse);

    // At least one channel, so a processor reporting none still gets a buffer.
    const auto numChannels = std::max (1, processor.getTotalNumOutputChannels());
    const auto latency = processor.getLatencySamples();
    const auto length = (int) input.size();
    // latency extra samples are fed so that the output for the last input sample emerges.
    const auto total = length + latency;

    std::vector<float> output ((size_t) length, 0.0f);
    juce::AudioBuffer<float> buffer (numChannels, blockSizeToUse);
    juce::MidiBuffer midi;

    // The input followed by `latency` samples of silence; the first `latency`
    // output samples are dropped, so the result lines up with the input.
    for (int fed = 0; fed < total;)
    {
        const auto num = std::min (blockSizeToUse, total - fed);
        const auto fromInput = juce::jlimit (0, num, length - fed);
        // The last block may be shorter. The allocation is kept and only the size changes.
        buffer.setSize (numChannels, num, false, false, true);
        buffer.clear();

        // The mono input goes to every channel, and only channel 0 of the output is kept.
        for (int ch = 0; ch < numChannels; ++ch)
            if (fromInput > 0)
                buffer.copyFrom (ch, 0, input.data() + fed, fromInput);

        processor.processBlock (buffer, midi);

        for (int i = 0; i < num; ++i)
        {
            // Output sample fed + i belongs to input sample fed + i - latency: with a latency of
            // 64, the first 64 outputs are dropped.
            const auto at = fed + i - latency;

            if (at >= 0 && at < length)
                output[(size_t) at] = buffer.getSample (0, i);
        }

        fed += num;

        // Called after processBlock with the samples fed so far, this block included, so the
        // callback reads the readout of the block just processed. It also runs for the trailing
        // silent blocks.
        if (afterBlock)
            afterBlock (fed);
    }

    processor.releaseResources();
    return output;
}

//==============================================================================
// An ascending staircase: the compressor's attack is its fast direction, so
// each step settles quickly. Each level is measured over the last 40 ms of
// its hold (40 whole periods of the tone).
StaticCurve measureStaticCurve (GuipluginAudioProcessor& processor, double sampleRate)
{
    // At 48 kHz this gives 9600 samples of pre-roll at the lowest level, 4800 per level and a
    // 1920-sample measuring window.
    const auto preRoll = samplesFor (0.2, sampleRate);
    const auto hold = samplesFor (0.1, sampleRate);
    const auto window = samplesFor (0.04, sampleRate);

    StaticCurve curve;
    ToneWriter tone (sampleRate);
    tone.add (preRoll, toneHz, staticLowDb);

    // Levels run from staticLowDb to staticHighDb inclusive: a 60 dB range in 2 dB steps would
    // give 30 steps and 31 levels.
    const auto numSteps = (int) std::lround ((staticHighDb - staticLowDb) / staticStepDb);

    for (int i = 0; i <= numSteps; ++i)
    {
        curve.inputDb.push_back (staticLowDb + i * staticStepDb);
        tone.add (hold, toneHz, curve.inputDb.back());
    }

    const auto numLevels = (int) curve.inputDb.size();
    std::vector<double> reductionSum ((size_t) numLevels, 0.0);
    std::vector<int> reductionCount ((size_t) numLevels, 0);

    // Blocks of 16 samples give one gain-reduction reading per 16 samples to average over each
    // window.
    const auto output = runThrough (processor, tone.signal, sampleRate, readoutBlockSize, [&] (int fed)
    {
        // The reading belongs to the level whose measuring window holds the block's last sample.
        const auto last = fed - 1 - preRoll;
        // At 48 kHz, fed = 23200 gives last = 13599 and level 2. 13599 mod 4800 is 3999, inside
        // the window that starts at 2880, so the reading counts for level 2. During the pre-roll
        // last is negative and nothing counts.
        const auto level = last / hold;

        if (last >= 0 && level < numLevels && last % hold >= hold - window)
        {
            reductionSum[(size_t) level] += processor.getBlockReadout().lastReductionDb;
            ++reductionCount[(size_t) level];
        }
    });

    for (int i = 0; i < numLevels; ++i)
    {
        const auto end = preRoll + (i + 1) * hold;
        // runThrough has removed the latency, so the output window lies at the same positions as
        // the last 40 ms of this level in the input.
        curve.outputDb.push_back (sineLevelDb (output.data() + end - window, window));
        // Mean of the readings taken in the window, or 0 if no block ended inside it.
        curve.gainReductionDb.push_back (reductionCount[(size_t) i] > 0 ? reductionSum[(size_t) i] / reductionCount[(size_t) i]
                                                                          : 0.0);
    }

    return curve;
}

//==============================================================================
namespace
{
// Time at which the readings first cross `target`, interpolated between the
// two readings around the crossing; NaN if they never do.
double crossingMs (const TimeResponse& r, double fromMs, double target, bool rising)
{
    // Starts at 1 so that each reading has a predecessor to interpolate from.
    for (size_t i = 1; i < r.timeMs.size(); ++i)
    {
        if (r.timeMs[i] < fromMs)
            continue;

        const auto a = r.gainReductionDb[i - 1], b = r.gainReductionDb[i];
        const bool crossed = rising ? b >= target : b <= target;

        if (! crossed)
            continue;

        // The interpolation starts no earlier than fromMs, so a crossing between a reading before
        // the step and one after it is placed after the step.
        const auto t0 = std::max (fromMs, r.timeMs[i - 1]);
        // The linear fraction is clamped to the interval. When the two readings are equal, the
        // later reading's time is taken.
        const auto fraction = b != a ? juce::jlimit (0.0, 1.0, (target - a) / (b - a)) : 1.0;
        return t0 + fraction * (r.timeMs[i] - t0);
    }

    return std::nan ("");
}
} // namespace

TimeResponse measureTimeResponse (GuipluginAudioProcessor& processor, double sampleRate)
{
    // At 48 kHz the pre-roll is 14400 samples at the low level. Time 0 is the start of the high
    // stretch.
    const auto preRoll = samplesFor (0.3, sampleRate);
    const auto high = samplesFor (timeHighMs / 1000.0, sampleRate);
    const auto after = samplesFor (timeAfterMs / 1000.0, sampleRate);

    ToneWriter tone (sampleRate);
    tone.add (preRoll, toneHz, timeLowDb);
    tone.add (high, toneHz, timeHighDb);
    tone.add (after, toneHz, timeLowDb);

    TimeResponse r;
    runThrough (processor, tone.signal, sampleRate, readoutBlockSize, [&] (int fed)
    {
        const auto timeMs = (fed - preRoll) * 1000.0 / sampleRate;

        // Not the silence that flushes the latency out.
        if (timeMs >= -timeBeforeMs && fed <= tone.size())
        {
            r.timeMs.push_back (timeMs);
            r.gainReductionDb.push_back (processor.getBlockReadout().lastReductionDb);
        }
    });

    // Time constants of the two steps in reduction: the reading before each
    // step and the one it settles to (at the end of the next part).
    double before = 0.0, settledHigh = 0.0;

    // before ends as the last reading ahead of the step up, and settledHigh as the last one at or
    // before the step down. The small tolerance keeps a reading at exactly timeHighMs despite
    // rounding in the computed time.
    for (size_t i = 0; i < r.timeMs.size(); ++i)
    {
        if (r.timeMs[i] < 0.0)
            before = r.gainReductionDb[i];

        if (r.timeMs[i] <= timeHighMs + 1.0e-9)
            settledHigh = r.gainReductionDb[i];
    }

    // The last reading, at the end of the low stretch, or 0 if nothing was read.
    const auto settledLow = r.gainReductionDb.empty() ? 0.0 : r.gainReductionDb.back();

    // Attack is the time from the step up until the reduction has covered 63.3 % of its rise:
    // rising from 0 to 10 dB, the target is 6.33 dB. A change of 0.01 dB or less leaves attackMs
    // as TimeResponse sets it.
    if (settledHigh - before > 0.01)
        r.attackMs = crossingMs (r, 0.0, before + (1.0 - remainingAfterTimeConstant) * (settledHigh - before), true);

    // Release runs from the step down until the reduction falls to 36.7 % of its drop above the
    // settled low. From 10 dB to 0 dB the target is 3.67 dB, and the step-down time is subtracted.
    if (settledHigh - settledLow > 0.01)
        r.releaseMs = crossingMs (r, timeHighMs, settledLow + remainingAfterTimeConstant * (settledHigh - settledLow), false)
                    - timeHighMs;

    return r;
}

//==============================================================================
// Stepped sines, 20 per decade through 1 kHz, each held until the filters and
// the compressor have settled; the gain is the ratio of the output's and the
// input's component at the tone, over the same Hann-windowed stretch.
FrequencyResponse measureFrequencyResponse (GuipluginAudioProcessor& processor, double sampleRate)
{
    FrequencyResponse response;

    // 61 tones at toneHz × 10^(k/20), 20 per decade, from 1.7 decades below toneHz to 1.3 decades
    // above.
    for (int k = -34; k <= 26; ++k)
        response.frequencyHz.push_back (toneHz * std::pow (10.0, k / 20.0));

    // The grid ends a hair inside the band (19.95 Hz, 19953 Hz); the band's own ends replace those.
    response.frequencyHz.front() = responseLowHz;
    response.frequencyHz.back() = responseHighHz;

    struct Window { int start, length; };
    std::vector<Window> windows;
    ToneWriter tone (sampleRate);

    for (const auto hz : response.frequencyHz)
    {
        // Settling time is 50 ms or 4 periods, whichever is longer: 200 ms at 20 Hz.
        tone.add (samplesFor (std::max (0.05, 4.0 / hz), sampleRate), hz, responseLevelDb);
        // The measuring window is 40 ms or 10 periods: 500 ms at 20 Hz and 40 ms at 1 kHz.
        const auto length = samplesFor (std::max (0.04, 10.0 / hz), sampleRate);
        // The window starts where the settling stretch ended, recorded before the window's samples
        // are added.
        windows.push_back ({ tone.size(), length });
        tone.add (length, hz, responseLevelDb);
    }

    const auto output = runThrough (processor, tone.signal, sampleRate, blockSize);

    for (size_t i = 0; i < windows.size(); ++i)
    {
        const auto& w = windows[i];
        const auto in = toneAt (tone.signal.data() + w.start, w.length, response.frequencyHz[i], sampleRate);
        const auto out = toneAt (output.data() + w.start, w.length, response.frequencyHz[i], sampleRate);
        // Only magnitudes are compared, so phase is ignored. A silent input gives the floor.
        response.magnitudeDb.push_back (std::abs (in) > 0.0 ? gainToDb (std::abs (out) / std::abs (in)) : floorDb);
    }

    return response;
}

//==============================================================================
namespace
{
// The output's spectrum over its last part, after 0.3 s of the tone.
Spectrum settledSpectrum (GuipluginAudioProcessor& processor, double sampleRate, double frequencyHz, double levelDb,
                          Spectrum::Window window = Spectrum::Window::blackmanHarris)
{
    const auto order = fftOrderFor (0.3, sampleRate);
    ToneWriter tone (sampleRate);
    // 0.3 s to settle, then exactly one FFT length, which is the stretch analysed.
    tone.add (samplesFor (0.3, sampleRate) + (1 << order), frequencyHz, levelDb);
    const auto output = runThrough (processor, tone.signal, sampleRate, blockSize);
    // The last 2^order output samples.
    return Spectrum (output.data() + output.size() - (size_t) (1 << order), order, sampleRate, window);
}
} // namespace

Harmonics measureHarmonics (GuipluginAudioProcessor& processor, double sampleRate)
{
    const auto spectrum = settledSpectrum (processor, sampleRate, toneHz, harmonicsLevelDb);

    Harmonics h;
    h.levels = harmonicsOf (spectrum, toneHz);

    // Bins per drawn point: about 25 Hz worth, and at least one bin.
    const auto step = std::max (1, (int) std::lround (spectrumStepHz / spectrum.binHz()));
    const auto lastBin = std::min (spectrum.numBins() - 1, spectrum.binOf (spectrumHighHz));

    // Bin 0 (DC) is left out. Each group reports its loudest bin and that bin's frequency, so
    // narrow peaks survive the thinning.
    for (int first = 1; first <= lastBin; first += step)
    {
        int loudest = first;

        for (int k = first; k < std::min (first + step, lastBin + 1); ++k)
            if (spectrum.binLevelDb (k) > spectrum.binLevelDb (loudest))
                loudest = k;

        h.spectrumHz.push_back (loudest * spectrum.binHz());
        h.spectrumDb.push_back (spectrum.binLevelDb (loudest));
    }

    return h;
}

namespace
{
int oversamplingIndexOf (GuipluginAudioProcessor& processor)
{
    // The raw value of the choice parameter is its index.
    return (int) processor.valueTreeState->getRawParameterValue (ParameterIds::oversampling)->load();
}

// Each "os" choice in turn, the processor's own set again afterwards.
void forEachChoice (GuipluginAudioProcessor& processor, const std::function<void()>& measure)
{
    // The current index is restored after the loop, so later measurements see the sheet's own
    // setting.
    const auto own = oversamplingIndexOf (processor);

    for (int index = 0; index < processor.oversamplingChoices.size(); ++index)
    {
        setPlain (processor, ParameterIds::oversampling, (float) index);
        measure();
    }

    setPlain (processor, ParameterIds::oversampling, (float) own);
}

// A settled bin-exact tone near aliasToneHz; no window, so every alias has a bin of its own.
AliasFigures aliasFiguresAt (GuipluginAudioProcessor& processor, double sampleRate, double& toneHz)
{
    const auto order = fftOrderFor (0.3, sampleRate);
    // toneHz is an out-parameter, written on every call with the same value.
    toneHz = binExactHz (aliasToneHz, order, sampleRate);
    // No window: the tone is bin-exact, so its energy stays in its own bin and the lobe half-width
    // is 0.
    const auto spectrum = settledSpectrum (processor, sampleRate, toneHz, aliasLevelDb, Spectrum::Window::none);
    return { aliasEnergyDb (spectrum, toneHz), worstAliasOf (spectrum, toneHz) };
}
} // namespace

Aliasing measureAliasing (GuipluginAudioProcessor& processor, double sampleRate)
{
    Aliasing a;
    a.choices = processor.oversamplingChoices;
    // Index of the processor's own choice, used to pick the sheet's figures out of the list.
    a.sheetChoice = oversamplingIndexOf (processor);
    a.sheet.sampleRate = sampleRate;

    // First pass: every oversampling choice at the settings under test, in the order of
    // oversamplingChoices.
    forEachChoice (processor, [&]
    {
        a.sheet.figures.push_back (aliasFiguresAt (processor, sampleRate, a.sheet.toneHz));
    });

    for (int index = 0; index < a.choices.size(); ++index)
    {
        // Second pass: each run starts with every parameter at its default, so the drive is the
        // same whatever the sheet's settings. These values stay set after the function returns.
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());

        // Type IV alone, as the editor's radio group would leave it.
        setPlain (processor, ParameterIds::typeA, 0.0f);
        setPlain (processor, ParameterIds::typeD, 1.0f);
        setPlain (processor, ParameterIds::smash, (float) aliasSmash);
        setPlain (processor, ParameterIds::crust, (float) aliasCrustDb);
        setPlain (processor, ParameterIds::oversampling, (float) index);

        // Measured at aliasSampleRate, not at the sheet's rate.
        a.fixedDrive.figures.push_back (aliasFiguresAt (processor, aliasSampleRate, a.fixedDrive.toneHz));
    }

    return a;
}

//==============================================================================
ToneSteps detectorTones (double sampleRate, double levelDb)
{
    ToneSteps steps;

    // Third-octave centres, 10^(k/10) kHz; the first (50.1 Hz) is the band's own end.
    for (int k = -13; toneHz * std::pow (10.0, k / 10.0) <= detectorHighHz * 1.001; ++k)
        steps.frequencyHz.push_back (toneHz * std::pow (10.0, k / 10.0));

    steps.frequencyHz.front() = detectorLowHz;

    // Rounds a sample count to whole detector blocks, at least one. Every settle end and window
    // length passes through it, so each window starts and ends on a block boundary and lines up
    // with the per-block readouts that meanPerWindow sums.
    const auto wholeBlocks = [] (double samples) { return std::max (1, (int) std::lround (samples / detectorBlockSize)) * detectorBlockSize; };
    ToneWriter tone (sampleRate);

    for (const auto hz : steps.frequencyHz)
    {
        // Settled after the change of tone (the side chain's filters, the
        // reduction's ripple) for 30 ms and 4 periods, then measured over at
        // least 20 ms and 3 whole periods: within 0.1 dB of what half a
        // second of each gives, where the reduction rises and where it falls.
        const auto settleEnd = wholeBlocks (tone.size() + std::max (0.03, 4.0 / hz) * sampleRate);
        tone.add (settleEnd - tone.size(), hz, levelDb);
        // At 100 Hz this is max(3, 2) = 3 periods, or 30 ms; at 1 kHz it is 20 periods, or 20 ms.
        const auto periods = std::ceil (std::max (3.0, 0.02 * hz));
        const auto length = wholeBlocks (periods * sampleRate / hz);
        steps.windows.push_back ({ tone.size(), length });
        tone.add (length, hz, levelDb);
    }

    steps.signal = std::move (tone.signal);
    return steps;
}

std::vector<double> meanPerWindow (const ToneSteps& steps, const std::vector<double>& reductionSumPerBlock)
{
    std::vector<double> means;

    for (const auto& w : steps.windows)
    {
        // Windows lie on block boundaries, so these divisions are exact.
        const auto first = w.start / detectorBlockSize;
        const auto count = w.length / detectorBlockSize;
        double sum = 0.0;

        // Blocks past the end of the readouts are skipped.
        for (int b = first; b < first + count && b < (int) reductionSumPerBlock.size(); ++b)
            sum += reductionSumPerBlock[(size_t) b];

        // The block values are summed and divided by the window's length in samples.
        means.push_back (sum / w.length);
    }

    return means;
}

double detectorLevelFor (const StaticCurve& curve)
{
    // Picks the first static-curve level within the detector's range whose reduction reaches
    // detectorReductionDb, so the detector test runs where the compressor is reducing. If none
    // qualifies, the top of the range is used.
    for (size_t i = 0; i < curve.inputDb.size(); ++i)
        if (curve.inputDb[i] >= detectorLowestDb - 1.0e-9 && curve.inputDb[i] <= detectorHighestDb + 1.0e-9
            && curve.gainReductionDb[i] >= detectorReductionDb)
            return curve.inputDb[i];

    return detectorHighestDb;
}

DetectorResponse measureDetectorResponse (GuipluginAudioProcessor& processor, double sampleRate, double levelDb)
{
    DetectorResponse response;
    response.levelDb = levelDb;
    response.choices = processor.oversamplingChoices;
    const auto steps = detectorTones (sampleRate, levelDb);
    response.frequencyHz = steps.frequencyHz;

    // One curve per oversampling choice, in the order of the choices.
    forEachChoice (processor, [&]
    {
        std::vector<double> sums;
        // With blocks of detectorBlockSize, the readout list has one entry per block, indexed from
        // the start of the signal.
        runThrough (processor, steps.signal, sampleRate, detectorBlockSize,
                    [&] (int) { sums.push_back (processor.getBlockReadout().reductionSumDb); });
        response.meanReductionDb.push_back (meanPerWindow (steps, sums));
    });

    return response;
}

double spreadDb (const DetectorResponse& response)
{
    // The largest difference between choices at any one tone: 0 with no tones or with a single
    // choice.
    double spread = 0.0;

    for (size_t tone = 0; tone < response.frequencyHz.size(); ++tone)
    {
        auto lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();

        for (const auto& curve : response.meanReductionDb)
        {
            lo = std::min (lo, curve[tone]);
            hi = std::max (hi, curve[tone]);
        }

        spread = std::max (spread, hi - lo);
    }

    return spread;
}

//==============================================================================
std::vector<Setting> settingsOf (GuipluginAudioProcessor& processor)
{
    std::vector<Setting> settings;

    for (const auto* id : ParameterIds::all)
    {
        auto& p = parameter (processor, id);
        const auto plain = (double) processor.valueTreeState->getRawParameterValue (id)->load();
        // Names are cut to 64 characters.
        Setting s { id, p.getName (64), {}, {} };

        // Choices are stored as their name, booleans as on/off text and a JSON boolean, and
        // everything else as text and a number.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
        {
            s.text = choice->getCurrentChoiceName();
            s.value = s.text;
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
        {
            s.text = plain != 0.0 ? "on" : "off";
            s.value = plain != 0.0;
        }
        else
        {
            s.text = formatNumber (plain);
            s.value = plain;
        }

        settings.push_back (s);
    }

    return settings;
}

Sheet measureSheet (GuipluginAudioProcessor& processor, double sampleRate, const juce::String& name)
{
    Sheet sheet;
    sheet.name = name;
    sheet.sampleRate = sampleRate;
    // Settings are read first, before the measurements move the oversampling choice and, in
    // measureAliasing, every parameter.
    sheet.settings = settingsOf (processor);
    sheet.staticCurve = measureStaticCurve (processor, sampleRate);
    sheet.latencySamples = processor.getLatencySamples();
    sheet.timeResponse = measureTimeResponse (processor, sampleRate);
    sheet.frequencyResponse = measureFrequencyResponse (processor, sampleRate);
    // The detector level depends on the static curve, so that curve must be measured first.
    sheet.detectorResponse = measureDetectorResponse (processor, sampleRate, detectorLevelFor (sheet.staticCurve));
    sheet.harmonics = measureHarmonics (processor, sampleRate);
    // Runs last, because its fixed-drive pass leaves the parameters at their defaults with the
    // fixed-drive values set.
    sheet.aliasing = measureAliasing (processor, sampleRate);
    return sheet;
}

// Reduction at any input level, interpolated linearly between the curve's points and held at its
// ends; inputDb must ascend. Between -12 dB at 2 dB and -8 dB at 4 dB, -10 dB gives 3 dB. An empty
// curve gives NaN.
double gainReductionAt (const StaticCurve& curve, double inputDb)
{
    const auto& x = curve.inputDb;

    if (x.empty())
        return std::nan ("");

    if (inputDb <= x.front())
        return curve.gainReductionDb.front();

    for (size_t i = 1; i < x.size(); ++i)
        if (inputDb <= x[i])
        {
            const auto fraction = (inputDb - x[i - 1]) / (x[i] - x[i - 1]);
            return curve.gainReductionDb[i - 1] + fraction * (curve.gainReductionDb[i] - curve.gainReductionDb[i - 1]);
        }

    return curve.gainReductionDb.back();
}

//==============================================================================
namespace
{
juce::var number (double value, int decimals)
{
    // Non-finite values become an empty var rather than a number that JSON cannot hold.
    if (! std::isfinite (value))
        return {};

    const auto scale = std::pow (10.0, decimals);
    // 3.14159 with 3 decimals becomes 3.142.
    return std::round (value * scale) / scale;
}

juce::var numbers (const std::vector<double>& values, int decimals)
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int) values.size());

    for (const auto v : values)
        list.add (number (v, decimals));

    return list;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The var takes the object and counts references to it, so no delete is needed.
    auto* o = new juce::DynamicObject();

    for (const auto& [key, value] : properties)
        o->setProperty (key, value);

    return o;
}

constexpr int dbDecimals = 3;
} // namespace

juce::var toJson (const Sheet& sheet)
{
    // Settings are keyed by parameter id.
    auto* settings = new juce::DynamicObject();

    for (const auto& s : sheet.settings)
        settings->setProperty (s.id, s.value);

    const auto& a = sheet.aliasing;
    juce::Array<juce::var> choices;

    for (const auto& c : a.choices)
        choices.add (c);

    const auto aliasRun = [&] (const AliasRun& run, juce::var drive)
    {
        std::vector<double> energy, worst, worstHz, harmonic;

        for (const auto& f : run.figures)
        {
            energy.push_back (f.energyDb);
            worst.push_back (f.worst.levelDb);
            worstHz.push_back (f.worst.frequencyHz);
            harmonic.push_back (f.worst.harmonic);
        }

        auto result = object ({
            { "frequencyHz", number (run.toneHz, 3) },
            { "sampleRate", run.sampleRate },
            { "aliasEnergyDb", numbers (energy, dbDecimals) },
            { "worstAliasDb", numbers (worst, dbDecimals) },
            { "worstAliasHz", numbers (worstHz, 2) },
            { "worstAliasHarmonic", numbers (harmonic, 0) } });

        // The run at the sheet's settings passes an empty var and so gets no drive entry.
        if (drive.isObject())
            result.getDynamicObject()->setProperty ("drive", drive);

        return result;
    };

    auto* fixedDriveEnergy = new juce::DynamicObject();

    // Fixed-drive energy per choice, keyed by the choice's name. Only pairs present on both lists
    // are written.
    for (int i = 0; i < a.choices.size() && i < (int) a.fixedDrive.figures.size(); ++i)
        fixedDriveEnergy->setProperty (a.choices[i], number (a.fixedDrive.figures[(size_t) i].energyDb, dbDecimals));

    // The figures for the processor's own choice, or default figures when that index has none.
    const auto own = (size_t) a.sheetChoice < a.sheet.figures.size() ? a.sheet.figures[(size_t) a.sheetChoice] : AliasFigures();

    const auto& d = sheet.detectorResponse;
    auto* detectorCurves = new juce::DynamicObject();

    for (int i = 0; i < d.choices.size() && i < (int) d.meanReductionDb.size(); ++i)
        detectorCurves->setProperty (d.choices[i], numbers (d.meanReductionDb[(size_t) i], dbDecimals));

    const auto& t = sheet.timeResponse;
    const auto& h = sheet.harmonics;

    // The summary repeats figures from the sections below, at fewer decimals.
    return object ({
        { "name", sheet.name },
        { "sampleRate", sheet.sampleRate },
        { "latencySamples", sheet.latencySamples },
        { "settings", settings },
        { "summary", object ({
              { "thdDb", number (h.levels.thdDb, 2) },
              { "gainReductionAtMinus10DbfsDb", number (gainReductionAt (sheet.staticCurve, -10.0), 2) },
              { "attackMs", number (t.attackMs, 2) },
              { "releaseMs", number (t.releaseMs, 2) },
              { "detectorSpreadDb", number (spreadDb (d), 2) },
              { "aliasEnergyDb", number (own.energyDb, 2) },
              { "worstAliasDb", number (own.worst.levelDb, 2) },
              { "worstAliasHz", number (own.worst.frequencyHz, 1) },
              { "fixedDriveAliasEnergyDb", fixedDriveEnergy } }) },
        { "staticCurve", object ({
              { "frequencyHz", toneHz },
              { "inputDb", numbers (sheet.staticCurve.inputDb, 1) },
              { "outputDb", numbers (sheet.staticCurve.outputDb, dbDecimals) },
              { "gainReductionDb", numbers (sheet.staticCurve.gainReductionDb, dbDecimals) } }) },
        { "timeResponse", object ({
              { "frequencyHz", toneHz },
              { "lowDb", timeLowDb },
              { "highDb", timeHighDb },
              { "stepUpMs", 0.0 },
              { "stepDownMs", timeHighMs },
              { "attackMs", number (t.attackMs, 3) },
              { "releaseMs", number (t.releaseMs, 3) },
              { "timeMs", numbers (t.timeMs, 3) },
              { "gainReductionDb", numbers (t.gainReductionDb, dbDecimals) } }) },
        { "frequencyResponse", object ({
              { "levelDb", responseLevelDb },
              { "frequencyHz", numbers (sheet.frequencyResponse.frequencyHz, 2) },
              { "magnitudeDb", numbers (sheet.frequencyResponse.magnitudeDb, dbDecimals) } }) },
        { "detectorResponse", object ({
              { "levelDb", d.levelDb },
              { "frequencyHz", numbers (d.frequencyHz, 2) },
              { "meanReductionDb", detectorCurves },
              { "spreadDb", number (spreadDb (d), dbDecimals) } }) },
        { "harmonics", object ({
              { "frequencyHz", toneHz },
              { "levelDb", harmonicsLevelDb },
              { "fundamentalDb", number (h.levels.fundamentalDb, dbDecimals) },
              { "harmonicsDb", numbers (h.levels.harmonicDb, dbDecimals) },
              { "thdDb", number (h.levels.thdDb, dbDecimals) },
              { "spectrumHz", numbers (h.spectrumHz, 2) },
              { "spectrumDb", numbers (h.spectrumDb, 2) } }) },
        { "aliasing", object ({
              { "levelDb", aliasLevelDb },
              { "choices", choices },
              { "sheetChoice", a.choices[a.sheetChoice] },
              { "atTheseSettings", aliasRun (a.sheet, {}) },
              { "fixedDrive", aliasRun (a.fixedDrive, object ({ { ParameterIds::typeD, true },
                                                                 { ParameterIds::smash, aliasSmash },
                                                                 { ParameterIds::crust, aliasCrustDb } })) } }) },
    });
}

juce::String summaryText (const Sheet& sheet)
{
    // Non-finite values and floor readings print as a dash.
    const auto db = [] (double v) { return std::isfinite (v) && v > floorDb ? juce::String (v, 1) + " dB" : juce::String ("-"); };
    const auto ms = [] (double v) { return std::isfinite (v) ? juce::String (v, 2) + " ms" : juce::String ("-"); };

    const auto& a = sheet.aliasing;
    juce::StringArray alias;

    // One entry per oversampling choice from the fixed-drive run.
    for (int i = 0; i < a.choices.size() && i < (int) a.fixedDrive.figures.size(); ++i)
        alias.add (a.choices[i] + " " + db (a.fixedDrive.figures[(size_t) i].energyDb));

    const auto own = (size_t) a.sheetChoice < a.sheet.figures.size() ? a.sheet.figures[(size_t) a.sheetChoice] : AliasFigures();
    const auto kHz = juce::String (a.sheet.toneHz / 1000.0, 3) + " kHz";

    return "  THD (2nd to 10th) at -6 dBFS, 1 kHz: " + db (sheet.harmonics.levels.thdDb) + "\n"
         + "  gain reduction at -10 dBFS: " + db (gainReductionAt (sheet.staticCurve, -10.0)) + "\n"
         + "  attack " + ms (sheet.timeResponse.attackMs) + ", release " + ms (sheet.timeResponse.releaseMs) + "\n"
         + "  detector, " + juce::String (detectorLowHz, 0) + " Hz to " + juce::String (detectorHighHz / 1000.0, 0) + " kHz at " + juce::String (sheet.detectorResponse.levelDb, 0) + " dBFS: \"os\" choices within "
               + juce::String (spreadDb (sheet.detectorResponse), 2) + " dB\n"
         + "  worst alias (" + kHz + ", os " + a.choices[a.sheetChoice] + "): " + db (own.worst.levelDb)
               + " at " + juce::String (juce::roundToInt (own.worst.frequencyHz)) + " Hz, all alias energy " + db (own.energyDb) + "\n"
         + "  alias energy (15 kHz, 44.1 kHz, fixed drive): " + alias.joinIntoString (", ") + "\n";
}
} // namespace Measure

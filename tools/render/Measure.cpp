#include "Measure.h"

#include "ParameterIds.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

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
constexpr int blockSize = 512;

int samplesFor (double seconds, double sampleRate) { return (int) std::lround (seconds * sampleRate); }

// A sine whose level and frequency change from stretch to stretch without a
// jump in phase.
class ToneWriter
{
public:
    explicit ToneWriter (double sampleRateToUse) : sampleRate (sampleRateToUse) {}

    void add (int numSamples, double frequencyHz, double levelDb)
    {
        const auto amplitude = dbToGain (levelDb);
        const auto step = twoPi * frequencyHz / sampleRate;

        for (int i = 0; i < numSamples; ++i)
        {
            signal.push_back ((float) (amplitude * std::sin (phase)));
            phase = std::fmod (phase + step, twoPi);
        }
    }

    int size() const { return (int) signal.size(); }

    std::vector<float> signal;

private:
    double sampleRate, phase = 0.0;
};

juce::RangedAudioParameter& parameter (GuipluginAudioProcessor& processor, const char* id)
{
    auto* p = processor.valueTreeState->getParameter (id);
    jassert (p != nullptr);
    return *p;
}

void setPlain (GuipluginAudioProcessor& processor, const char* id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// Order of the FFT that covers at least the given time.
int fftOrderFor (double seconds, double sampleRate)
{
    return juce::jlimit (10, 18, (int) std::ceil (std::log2 (seconds * sampleRate)));
}

juce::String formatNumber (double value)
{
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
    return gain > 0.0 ? std::max (floorDb, 20.0 * std::log10 (gain)) : floorDb;
}

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

//==============================================================================
double sineLevelDb (const float* samples, int numSamples)
{
    if (numSamples <= 0)
        return floorDb;

    double sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * samples[i];

    return gainToDb (std::sqrt (2.0 * sum / numSamples));
}

std::complex<double> toneAt (const float* samples, int numSamples, double frequencyHz, double sampleRate)
{
    if (numSamples <= 0)
        return {};

    std::complex<double> sum;
    double windowSum = 0.0;
    const auto omega = twoPi * frequencyHz / sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / numSamples);
        sum += w * (double) samples[i] * std::polar (1.0, -omega * i);
        windowSum += w;
    }

    return 2.0 * sum / windowSum;
}

//==============================================================================
Spectrum::Spectrum (const float* samples, int order, double sampleRate)
    : fftSize (1 << order), rate (sampleRate)
{
    // Albrecht's 7-term cosine window, side lobes below -180 dB.
    static constexpr double a[] = { 0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                                    0.01081174209837, 0.00077658482522, 0.00001388721735 };

    std::vector<float> data ((size_t) fftSize * 2, 0.0f);

    for (int i = 0; i < fftSize; ++i)
    {
        double w = 0.0;

        for (int k = 0; k < 7; ++k)
            w += (k % 2 == 0 ? a[k] : -a[k]) * std::cos (twoPi * k * i / fftSize);

        windowSum += w;
        windowSquares += w * w;
        data[(size_t) i] = (float) (w * samples[i]);
    }

    juce::dsp::FFT fft (order);
    fft.performRealOnlyForwardTransform (data.data(), true);

    power.resize ((size_t) numBins());

    for (int k = 0; k < numBins(); ++k)
    {
        const double re = data[(size_t) (2 * k)], im = data[(size_t) (2 * k + 1)];
        power[(size_t) k] = re * re + im * im;
    }
}

double Spectrum::binLevelDb (int bin) const
{
    return gainToDb (2.0 * std::sqrt (power[(size_t) juce::jlimit (0, numBins() - 1, bin)]) / windowSum);
}

int Spectrum::binOf (double frequencyHz) const
{
    return (int) std::lround (frequencyHz / binHz());
}

double Spectrum::energyIn (int firstBin, int lastBin) const
{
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
    const auto centre = binOf (frequencyHz);
    return std::sqrt (energyIn (centre - lobeHalfWidthBins, centre + lobeHalfWidthBins));
}

HarmonicLevels harmonicsOf (const Spectrum& spectrum, double fundamentalHz, int highest)
{
    HarmonicLevels result;
    const auto fundamental = spectrum.amplitudeAt (fundamentalHz);
    const auto nyquistBin = spectrum.numBins() - 1;
    result.fundamentalDb = gainToDb (fundamental);
    double harmonicEnergy = 0.0;

    for (int h = 2; h <= highest; ++h)
    {
        if (spectrum.binOf (h * fundamentalHz) + Spectrum::lobeHalfWidthBins >= nyquistBin)
        {
            result.harmonicDb.push_back (floorDb);
            continue;
        }

        const auto amplitude = spectrum.amplitudeAt (h * fundamentalHz);
        harmonicEnergy += amplitude * amplitude;
        result.harmonicDb.push_back (fundamental > 0.0 ? gainToDb (amplitude / fundamental) : floorDb);
    }

    result.thdDb = fundamental > 0.0 ? gainToDb (std::sqrt (harmonicEnergy) / fundamental) : floorDb;
    return result;
}

double aliasEnergyDb (const Spectrum& spectrum, double fundamentalHz)
{
    if (! (fundamentalHz > 0.0))
        return floorDb;

    const auto lastBin = spectrum.numBins() - 1;
    std::vector<bool> onHarmonic ((size_t) spectrum.numBins(), false);
    const auto mark = [&] (int centre)
    {
        for (int k = std::max (0, centre - Spectrum::lobeHalfWidthBins);
             k <= std::min (lastBin, centre + Spectrum::lobeHalfWidthBins); ++k)
            onHarmonic[(size_t) k] = true;
    };

    mark (0);

    for (int h = 1; spectrum.binOf (h * fundamentalHz) <= lastBin; ++h)
        mark (spectrum.binOf (h * fundamentalHz));

    double alias = 0.0;

    for (int k = 0; k <= lastBin; ++k)
        if (! onHarmonic[(size_t) k])
            alias += spectrum.energyIn (k, k);

    const auto fundamental = spectrum.amplitudeAt (fundamentalHz);
    return fundamental > 0.0 ? gainToDb (std::sqrt (alias) / fundamental) : floorDb;
}

//==============================================================================
std::vector<float> runThrough (GuipluginAudioProcessor& processor, const std::vector<float>& input,
                               double sampleRate, int blockSizeToUse, const std::function<void (int)>& afterBlock)
{
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSizeToUse);
    processor.prepareToPlay (sampleRate, blockSizeToUse);

    const auto numChannels = std::max (1, processor.getTotalNumOutputChannels());
    const auto latency = processor.getLatencySamples();
    const auto length = (int) input.size();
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
        buffer.setSize (numChannels, num, false, false, true);
        buffer.clear();

        for (int ch = 0; ch < numChannels; ++ch)
            if (fromInput > 0)
                buffer.copyFrom (ch, 0, input.data() + fed, fromInput);

        processor.processBlock (buffer, midi);

        for (int i = 0; i < num; ++i)
        {
            const auto at = fed + i - latency;

            if (at >= 0 && at < length)
                output[(size_t) at] = buffer.getSample (0, i);
        }

        fed += num;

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
    const auto preRoll = samplesFor (0.2, sampleRate);
    const auto hold = samplesFor (0.1, sampleRate);
    const auto window = samplesFor (0.04, sampleRate);

    StaticCurve curve;
    ToneWriter tone (sampleRate);
    tone.add (preRoll, toneHz, staticLowDb);

    const auto numSteps = (int) std::lround ((staticHighDb - staticLowDb) / staticStepDb);

    for (int i = 0; i <= numSteps; ++i)
    {
        curve.inputDb.push_back (staticLowDb + i * staticStepDb);
        tone.add (hold, toneHz, curve.inputDb.back());
    }

    const auto numLevels = (int) curve.inputDb.size();
    std::vector<double> reductionSum ((size_t) numLevels, 0.0);
    std::vector<int> reductionCount ((size_t) numLevels, 0);

    const auto output = runThrough (processor, tone.signal, sampleRate, readoutBlockSize, [&] (int fed)
    {
        // The reading belongs to the level whose measuring window holds the block's last sample.
        const auto last = fed - 1 - preRoll;
        const auto level = last / hold;

        if (last >= 0 && level < numLevels && last % hold >= hold - window)
        {
            reductionSum[(size_t) level] += -processor.compressor.getGainReduction();
            ++reductionCount[(size_t) level];
        }
    });

    for (int i = 0; i < numLevels; ++i)
    {
        const auto end = preRoll + (i + 1) * hold;
        curve.outputDb.push_back (sineLevelDb (output.data() + end - window, window));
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
    for (size_t i = 1; i < r.timeMs.size(); ++i)
    {
        if (r.timeMs[i] < fromMs)
            continue;

        const auto a = r.gainReductionDb[i - 1], b = r.gainReductionDb[i];
        const bool crossed = rising ? b >= target : b <= target;

        if (! crossed)
            continue;

        const auto t0 = std::max (fromMs, r.timeMs[i - 1]);
        const auto fraction = b != a ? juce::jlimit (0.0, 1.0, (target - a) / (b - a)) : 1.0;
        return t0 + fraction * (r.timeMs[i] - t0);
    }

    return std::nan ("");
}
} // namespace

TimeResponse measureTimeResponse (GuipluginAudioProcessor& processor, double sampleRate)
{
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
            r.gainReductionDb.push_back (-processor.compressor.getGainReduction());
        }
    });

    // Time constants of the two steps in reduction: the reading before each
    // step and the one it settles to (at the end of the next part).
    double before = 0.0, settledHigh = 0.0;

    for (size_t i = 0; i < r.timeMs.size(); ++i)
    {
        if (r.timeMs[i] < 0.0)
            before = r.gainReductionDb[i];

        if (r.timeMs[i] <= timeHighMs + 1.0e-9)
            settledHigh = r.gainReductionDb[i];
    }

    const auto settledLow = r.gainReductionDb.empty() ? 0.0 : r.gainReductionDb.back();

    if (settledHigh - before > 0.01)
        r.attackMs = crossingMs (r, 0.0, before + (1.0 - remainingAfterTimeConstant) * (settledHigh - before), true);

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
        tone.add (samplesFor (std::max (0.05, 4.0 / hz), sampleRate), hz, responseLevelDb);
        const auto length = samplesFor (std::max (0.04, 10.0 / hz), sampleRate);
        windows.push_back ({ tone.size(), length });
        tone.add (length, hz, responseLevelDb);
    }

    const auto output = runThrough (processor, tone.signal, sampleRate, blockSize);

    for (size_t i = 0; i < windows.size(); ++i)
    {
        const auto& w = windows[i];
        const auto in = toneAt (tone.signal.data() + w.start, w.length, response.frequencyHz[i], sampleRate);
        const auto out = toneAt (output.data() + w.start, w.length, response.frequencyHz[i], sampleRate);
        response.magnitudeDb.push_back (std::abs (in) > 0.0 ? gainToDb (std::abs (out) / std::abs (in)) : floorDb);
    }

    return response;
}

//==============================================================================
namespace
{
// The output's spectrum over its last part, after `settleSeconds` of the tone.
Spectrum settledSpectrum (GuipluginAudioProcessor& processor, double sampleRate, double frequencyHz, double levelDb)
{
    const auto order = fftOrderFor (0.3, sampleRate);
    ToneWriter tone (sampleRate);
    tone.add (samplesFor (0.3, sampleRate) + (1 << order), frequencyHz, levelDb);
    const auto output = runThrough (processor, tone.signal, sampleRate, blockSize);
    return Spectrum (output.data() + output.size() - (size_t) (1 << order), order, sampleRate);
}
} // namespace

Harmonics measureHarmonics (GuipluginAudioProcessor& processor, double sampleRate)
{
    const auto spectrum = settledSpectrum (processor, sampleRate, toneHz, harmonicsLevelDb);

    Harmonics h;
    h.levels = harmonicsOf (spectrum, toneHz);

    const auto step = std::max (1, (int) std::lround (spectrumStepHz / spectrum.binHz()));
    const auto lastBin = std::min (spectrum.numBins() - 1, spectrum.binOf (spectrumHighHz));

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

Aliasing measureAliasing (GuipluginAudioProcessor& processor)
{
    Aliasing a;
    a.choices = processor.oversamplingChoices;

    for (int index = 0; index < a.choices.size(); ++index)
    {
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());

        // Type IV alone, as the editor's radio group would leave it.
        setPlain (processor, ParameterIds::typeA, 0.0f);
        setPlain (processor, ParameterIds::typeD, 1.0f);
        setPlain (processor, ParameterIds::smash, (float) aliasSmash);
        setPlain (processor, ParameterIds::crust, (float) aliasCrustDb);
        setPlain (processor, ParameterIds::oversampling, (float) index);

        const auto spectrum = settledSpectrum (processor, aliasSampleRate, aliasToneHz, aliasLevelDb);
        a.aliasEnergyDb.push_back (aliasEnergyDb (spectrum, aliasToneHz));
    }

    return a;
}

//==============================================================================
std::vector<Setting> settingsOf (GuipluginAudioProcessor& processor)
{
    std::vector<Setting> settings;

    for (const auto* id : ParameterIds::all)
    {
        auto& p = parameter (processor, id);
        const auto plain = (double) processor.valueTreeState->getRawParameterValue (id)->load();
        Setting s { id, p.getName (64), {}, {} };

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
    sheet.settings = settingsOf (processor);
    sheet.staticCurve = measureStaticCurve (processor, sampleRate);
    sheet.latencySamples = processor.getLatencySamples();
    sheet.timeResponse = measureTimeResponse (processor, sampleRate);
    sheet.frequencyResponse = measureFrequencyResponse (processor, sampleRate);
    sheet.harmonics = measureHarmonics (processor, sampleRate);
    sheet.aliasing = measureAliasing (processor);
    return sheet;
}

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
    if (! std::isfinite (value))
        return {};

    const auto scale = std::pow (10.0, decimals);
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
    auto* o = new juce::DynamicObject();

    for (const auto& [key, value] : properties)
        o->setProperty (key, value);

    return o;
}

constexpr int dbDecimals = 3;
} // namespace

juce::var toJson (const Sheet& sheet)
{
    auto* settings = new juce::DynamicObject();

    for (const auto& s : sheet.settings)
        settings->setProperty (s.id, s.value);

    auto* aliasByChoice = new juce::DynamicObject();
    juce::Array<juce::var> choices;

    for (const auto& c : sheet.aliasing.choices)
        choices.add (c);

    for (int i = 0; i < sheet.aliasing.choices.size(); ++i)
        aliasByChoice->setProperty (sheet.aliasing.choices[i], number (sheet.aliasing.aliasEnergyDb[(size_t) i], dbDecimals));

    const auto& t = sheet.timeResponse;
    const auto& h = sheet.harmonics;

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
              { "aliasEnergyDb", aliasByChoice } }) },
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
        { "harmonics", object ({
              { "frequencyHz", toneHz },
              { "levelDb", harmonicsLevelDb },
              { "fundamentalDb", number (h.levels.fundamentalDb, dbDecimals) },
              { "harmonicsDb", numbers (h.levels.harmonicDb, dbDecimals) },
              { "thdDb", number (h.levels.thdDb, dbDecimals) },
              { "spectrumHz", numbers (h.spectrumHz, 2) },
              { "spectrumDb", numbers (h.spectrumDb, 2) } }) },
        { "aliasing", object ({
              { "frequencyHz", aliasToneHz },
              { "levelDb", aliasLevelDb },
              { "sampleRate", aliasSampleRate },
              { "drive", object ({ { ParameterIds::typeD, true },
                                   { ParameterIds::smash, aliasSmash },
                                   { ParameterIds::crust, aliasCrustDb } }) },
              { "choices", choices },
              { "aliasEnergyDb", numbers (sheet.aliasing.aliasEnergyDb, dbDecimals) } }) },
    });
}

juce::String summaryText (const Sheet& sheet)
{
    const auto db = [] (double v) { return std::isfinite (v) ? juce::String (v, 1) + " dB" : juce::String ("-"); };
    const auto ms = [] (double v) { return std::isfinite (v) ? juce::String (v, 2) + " ms" : juce::String ("-"); };

    juce::StringArray alias;

    for (int i = 0; i < sheet.aliasing.choices.size(); ++i)
        alias.add (sheet.aliasing.choices[i] + " " + db (sheet.aliasing.aliasEnergyDb[(size_t) i]));

    return "  THD (2nd to 10th) at -6 dBFS, 1 kHz: " + db (sheet.harmonics.levels.thdDb) + "\n"
         + "  gain reduction at -10 dBFS: " + db (gainReductionAt (sheet.staticCurve, -10.0)) + "\n"
         + "  attack " + ms (sheet.timeResponse.attackMs) + ", release " + ms (sheet.timeResponse.releaseMs) + "\n"
         + "  alias energy (15 kHz, 44.1 kHz, fixed drive): " + alias.joinIntoString (", ") + "\n";
}
} // namespace Measure

/*
 * Synthesizes short stereo test signals (a drum kit, its kick and snare alone, the kit in a
 * reverb, bass, a voice-like line, plucked guitar, piano, and a mix of these) at any sample rate,
 * each with the sample positions of its onsets. make picks a generator by name. The generator sums
 * its sounds into a Stereo of doubles with bounds-checked adds, pushes onset samples into the
 * caller's vector and returns the buffer. make then scales it to peakDb and converts it to a
 * two-channel float AudioBuffer. Each generator seeds its own juce::Random with a fixed value, so
 * a given name and rate always render the same samples.
 */
#include "TestMaterial.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace TestMaterial
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Sixteenth notes at the tempo; every signal starts a little after zero, so
// the first hit has a lead-in like the others.
constexpr double stepSeconds = 60.0 / tempoBpm / 4.0;
constexpr double leadInSeconds = 0.05;

// Example: -6 dB gives 10^(-0.3), about 0.501; 0 dB gives exactly 1.
double decibelsToGain (double db) { return std::pow (10.0, db / 20.0); }

// A place between the speakers, -1 (left) to 1 (right), at equal power; the
// centre is 1 on both sides.
struct Pan
{
    // The angle runs from 0 at -1 to pi/2 at 1. The sqrt2 factor makes left squared plus right
    // squared equal 2 everywhere, so the centre reads 1 and 1 and a hard-left source reads about
    // 1.414 and 0.
    explicit Pan (double position)
        : left (std::cos ((position + 1.0) * juce::MathConstants<double>::pi / 4.0) * juce::MathConstants<double>::sqrt2),
          right (std::sin ((position + 1.0) * juce::MathConstants<double>::pi / 4.0) * juce::MathConstants<double>::sqrt2) {}

    double left, right;
};

const Pan centre (0.0);

// A pair of equal-length double channels that every generator sums its sounds into. Gain staging
// happens only through mix and peakAt.
class Stereo
{
public:
    explicit Stereo (int numSamples) : left ((size_t) numSamples), right ((size_t) numSamples) {}

    int size() const noexcept { return (int) left.size(); }

    // Samples outside the buffer are dropped, so a hit whose tail runs past the end, or a
    // consonant starting before zero, is cut off rather than writing out of range.
    void add (int i, double x, const Pan& pan)
    {
        if (i < 0 || i >= size())
            return;

        left[(size_t) i] += x * pan.left;
        right[(size_t) i] += x * pan.right;
    }

    // Reads `other` up to this buffer's own length, so `other` must be at least as long; every
    // generator sizes its buffer with sampleAt (seconds, rate), so their lengths match.
    void mix (const Stereo& other, double gain)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] += gain * other.left[i];
            right[i] += gain * other.right[i];
        }
    }

    // Scaled so that the highest sample of either channel reads `db`.
    Stereo& peakAt (double db)
    {
        // One peak is shared by both channels, so the stereo balance survives scaling. An all-zero
        // buffer is left as it is. Example: a peak of 0.5 at db 0 multiplies every sample by 2.
        double peak = 0.0;

        for (size_t i = 0; i < left.size(); ++i)
            peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });

        if (peak > 0.0)
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] *= decibelsToGain (db) / peak;
                right[i] *= decibelsToGain (db) / peak;
            }

        return *this;
    }

    // Channel 0 takes left and channel 1 takes right, narrowed from double to float.
    juce::AudioBuffer<float> toBuffer() const
    {
        juce::AudioBuffer<float> buffer (2, size());

        for (int i = 0; i < size(); ++i)
        {
            buffer.setSample (0, i, (float) left[(size_t) i]);
            buffer.setSample (1, i, (float) right[(size_t) i]);
        }

        return buffer;
    }

    std::vector<double> left, right;
};

// RBJ's biquads, the cut-off kept below Nyquist so that every rate the
// renderer takes gives a stable filter.
class Biquad
{
public:
    // bandPass uses the form whose peak gain is 0 dB (b0 = alpha), so a formant filter's level
    // does not grow with its Q.
    enum class Kind { lowPass, highPass, bandPass };

    // Coefficients come only from set. The member defaults describe a pass-through that the
    // constructor overwrites at once.
    Biquad (Kind k, double hz, double q, double rate) { set (k, hz, q, rate); }

    // Only the coefficients change; z1 and z2 are kept, so the voice's formant filters can be
    // re-tuned mid-signal without a jump in their state.
    void set (Kind kind, double hz, double q, double rate)
    {
        // Example at 44100 Hz: any request above 19845 Hz is held at 19845, and any below 10 Hz is
        // held at 10.
        const auto w = twoPi * std::clamp (hz, 10.0, 0.45 * rate) / rate;
        const auto alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
        const auto a0 = 1.0 + alpha;

        switch (kind)
        {
            case Kind::lowPass:  b0 = (1.0 - c) / 2.0; b1 = 1.0 - c;    b2 = b0; break;
            case Kind::highPass: b0 = (1.0 + c) / 2.0; b1 = -(1.0 + c); b2 = b0; break;
            case Kind::bandPass: b0 = alpha;           b1 = 0.0;         b2 = -alpha; break;
        }

        b0 /= a0; b1 /= a0; b2 /= a0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }

    // Transposed direct form II: z1 and z2 carry the two delayed partial sums from one sample to
    // the next.
    double process (double x) noexcept
    {
        const auto y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

private:
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, z1 = 0.0, z2 = 0.0;
};

// Smooths with a time constant of 1/(2 pi hz) seconds. The voice builds glides from it by passing
// hz = 1/(2 pi tau): for tau 0.03, a = 1 - exp(-1/(0.03 rate)), a 30 ms glide.
class OnePoleLowPass
{
public:
    // The cap at 0.45 times the rate keeps a below 1, so the filter cannot overshoot. The state
    // starts at zero, so a first constant input is approached gradually.
    OnePoleLowPass (double hz, double rate) : a (1.0 - std::exp (-twoPi * std::min (hz, 0.45 * rate) / rate)) {}
    double process (double x) noexcept { return z += a * (x - z); }

private:
    double a, z = 0.0;
};

// A sawtooth with its steps smoothed (polyBLEP), so that it does not alias.
class Saw
{
public:
    // The increment is cycles per sample and must stay below 1, because a single subtraction wraps
    // the phase. The phase starts at 0 in each new Saw, so every bass note starts its cycle
    // afresh.
    double next (double increment) noexcept
    {
        phase += increment;

        if (phase >= 1.0)
            phase -= 1.0;

        return 2.0 * phase - 1.0 - step (phase, increment);
    }

private:
    // Just after the wrap, t = 0 gives -1; just before it, t near 1 gives +1. Subtracting these
    // from the naive -1 and +1 pulls both sides of the jump to 0, which spreads the step over two
    // samples.
    static double step (double t, double dt) noexcept
    {
        if (t < dt)
        {
            t /= dt;
            return t + t - t * t - 1.0;
        }

        if (t > 1.0 - dt)
        {
            t = (t - 1.0) / dt;
            return t * t + t + t + 1.0;
        }

        return 0.0;
    }

    double phase = 0.0;
};

double noise (juce::Random& random) { return random.nextDouble() * 2.0 - 1.0; }
int sampleAt (double seconds, double rate) { return (int) std::lround (seconds * rate); }
double hz (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

//==============================================================================
// Drums. Each hit starts at zero and rises within a millisecond or less.
void addKick (Stereo& out, double rate, int at, double velocity, juce::Random& random)
{
    // Filtered noise for the beater's click; it is drawn from the shared Random, so it uses up
    // numbers that later hits' timing would otherwise get.
    Biquad click (Biquad::Kind::bandPass, 2500.0, 1.0, rate);
    OnePoleLowPass soften (3000.0, rate);
    double phase = 0.0;

    // Rendered for 0.45 s. At 100 ms the body has fallen to e^-1 and by the end to about e^-4.5.
    for (int n = 0; n < sampleAt (0.45, rate); ++n)
    {
        const auto t = n / rate;
        // The pitch falls from 143 Hz at the hit toward 48 Hz with an 18 ms time constant.
        // Accumulating phase rather than computing sin (2 pi f t) keeps the sweep free of jumps.
        phase += twoPi * (48.0 + 95.0 * std::exp (-t / 0.018)) / rate;
        // The 0.8 ms rise starts the body at exactly zero.
        const auto body = std::sin (phase) * (1.0 - std::exp (-t / 0.0008)) * std::exp (-t / 0.1);
        // The click's level grows with velocity (0.8 at zero, 2.0 at one) before the overall
        // velocity applies, so hard hits are brighter as well as louder.
        const auto tick = soften.process (click.process (noise (random))) * std::exp (-t / 0.0015) * (0.8 + 1.2 * velocity);
        out.add (at + n, velocity * (body + tick), centre);
    }
}

// The pitch falls from 205 to 175 Hz over about 10 ms, with a second partial at 1.6 times the
// phase. The wires decay in two stages: a 0.3 s tail plus a 4 ms burst at 0.3 of its level.
void addSnare (Stereo& out, double rate, int at, double velocity, double position, juce::Random& random)
{
    const Pan pan (position);
    Biquad crackBand (Biquad::Kind::bandPass, 3000.0, 0.7, rate);
    OnePoleLowPass crackLow (6000.0, rate);
    double phase = 0.0;

    for (int n = 0; n < sampleAt (0.4, rate); ++n)
    {
        const auto t = n / rate;
        phase += twoPi * (175.0 + 30.0 * std::exp (-t / 0.01)) / rate;
        const auto thump = (0.75 * std::sin (phase) + 0.25 * std::sin (1.6 * phase)) * std::exp (-t / 0.06);
        // The wires rattle within bounds: their noise is rounded off at the
        // top rather than left with the rare high peaks of filtered noise.
        const auto wires = std::tanh (6.0 * crackLow.process (crackBand.process (noise (random)))) / 3.0;
        const auto crack = wires * (std::exp (-t / 0.3) + 0.3 * std::exp (-t / 0.004));
        out.add (at + n, velocity * (1.0 - std::exp (-t / 0.0004)) * (0.75 * thump + 1.6 * crack), pan);
    }
}

// Rendered for six decay time constants, where the level is down to exp(-6), about 0.0025. The
// hats sit at 0.4 toward the right.
void addHat (Stereo& out, double rate, int at, double velocity, double decaySeconds, juce::Random& random)
{
    Biquad high (Biquad::Kind::highPass, 7000.0, 0.7, rate);
    OnePoleLowPass low (12000.0, rate);
    const Pan pan (0.4);

    for (int n = 0; n < sampleAt (6.0 * decaySeconds, rate); ++n)
        out.add (at + n, velocity * low.process (high.process (noise (random))) * std::exp (-n / rate / decaySeconds), pan);
}

struct Hit
{
    int step;
    double velocity;
};

// Where a sixteenth falls, a couple of milliseconds early or late as played.
int stepStart (int step, double rate, juce::Random& random)
{
    // Each call draws one random number. The timing of every later hit therefore depends on how
    // many numbers the earlier hits used: changing a hit's length or order moves the jitter of all
    // those after it.
    return sampleAt (leadInSeconds + step * stepSeconds + 0.002 * noise (random), rate);
}

constexpr Hit kitKicks[] = { { 0, 1.0 }, { 3, 0.55 }, { 8, 0.95 }, { 10, 0.8 }, { 16, 1.0 }, { 19, 0.6 }, { 24, 0.9 }, { 26, 0.75 }, { 30, 0.7 } };
constexpr Hit kitSnares[] = { { 4, 1.0 }, { 12, 0.95 }, { 20, 1.0 }, { 28, 0.9 } };
constexpr Hit kitGhosts[] = { { 7, 0.22 }, { 14, 0.3 }, { 23, 0.25 }, { 31, 0.35 } };

// Kick and snare hits are the onsets; ghost notes and hats are not.
Stereo drums (double rate, std::vector<int>& onsets)
{
    // Two bars of sixteenths: every pattern's steps lie in 0 to 31.
    Stereo out (sampleAt (seconds, rate));
    // A fixed seed: the jitter, click noise and hat noise repeat exactly on every render at a
    // given rate.
    juce::Random random (230001);

    for (const auto& h : kitKicks)
    {
        const auto at = stepStart (h.step, rate, random);
        addKick (out, rate, at, h.velocity, random);
        onsets.push_back (at);
    }

    for (const auto& h : kitSnares)
    {
        const auto at = stepStart (h.step, rate, random);
        addSnare (out, rate, at, 0.75 * h.velocity, -0.1, random);
        onsets.push_back (at);
    }

    for (const auto& h : kitGhosts)
        addSnare (out, rate, stepStart (h.step, rate, random), 0.75 * h.velocity, -0.1, random);

    // Hats on every eighth (even steps). Quarters (step % 4 == 0) are accented at 0.7 and the rest
    // sit at 0.45, each within plus or minus 0.1. Only step 22 is open, with a 0.25 s decay
    // against 0.03 s.
    for (int step = 0; step < 32; step += 2)
    {
        const auto open = step == 22;
        const auto velocity = (step % 4 == 0 ? 0.7 : 0.45) + 0.1 * noise (random);
        addHat (out, rate, stepStart (step, rate, random), 0.15 * velocity, open ? 0.25 : 0.03, random);
    }

    // Kick onsets are pushed before snare onsets, so sorting is needed to hand back one ascending
    // list.
    std::sort (onsets.begin(), onsets.end());
    return out;
}

// The steps are ascending, so the onsets come out ascending without a sort.
Stereo kick (double rate, std::vector<int>& onsets)
{
    constexpr Hit hits[] = { { 0, 1.0 }, { 4, 0.8 }, { 8, 0.95 }, { 11, 0.6 }, { 12, 0.85 }, { 16, 1.0 },
                             { 20, 0.75 }, { 24, 0.9 }, { 27, 0.65 }, { 28, 0.8 } };
    Stereo out (sampleAt (seconds, rate));
    juce::Random random (230002);

    for (const auto& h : hits)
    {
        const auto at = stepStart (h.step, rate, random);
        addKick (out, rate, at, h.velocity, random);
        onsets.push_back (at);
    }

    return out;
}

// Every hit, soft ones included, is an onset here, centred and at full velocity scale, unlike the
// kit's snares.
Stereo snare (double rate, std::vector<int>& onsets)
{
    constexpr Hit hits[] = { { 0, 0.65 }, { 2, 0.5 },  { 4, 1.0 },  { 6, 0.55 },  { 7, 0.5 },   { 10, 0.6 },  { 12, 0.95 },
                             { 14, 0.5 }, { 16, 0.65 }, { 18, 0.55 }, { 20, 1.0 }, { 22, 0.6 },  { 24, 0.55 }, { 25, 0.6 },
                             { 26, 0.6 }, { 27, 0.65 }, { 28, 1.0 }, { 29, 0.6 },  { 30, 0.65 }, { 31, 0.7 } };
    Stereo out (sampleAt (seconds, rate));
    juce::Random random (230003);

    for (const auto& h : hits)
    {
        const auto at = stepStart (h.step, rate, random);
        addSnare (out, rate, at, h.velocity, 0.0, random);
        onsets.push_back (at);
    }

    return out;
}

// The kit through a long, dense reverb, a little of the direct sound
// left, the top dulled by the distance.
Stereo room (double rate, std::vector<int>& onsets)
{
    // The onsets are the kit's kicks and snares, already sorted by drums.
    auto direct = drums (rate, onsets);
    direct.peakAt (0.0);
    // juce::Reverb works on float arrays, so the kit is copied out of the double channels.
    std::vector<float> left (direct.left.begin(), direct.left.end()), right (direct.right.begin(), direct.right.end());

    juce::Reverb reverb;
    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.85f;
    parameters.damping = 0.45f;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    reverb.setParameters (parameters);
    reverb.setSampleRate (rate);
    // Processes in place. The dry level of 0 leaves only the reverb in `left` and `right`.
    reverb.processStereo (left.data(), right.data(), (int) left.size());

    Stereo wet (direct.size());
    wet.left.assign (left.begin(), left.end());
    wet.right.assign (right.begin(), right.end());
    // The wet signal is brought to 0 dB first, so the direct sound added at 0.6 has a fixed ratio
    // to it whatever the reverb's own level.
    wet.peakAt (0.0).mix (direct, 0.6);

    // Separate filters per channel, since each one carries state.
    OnePoleLowPass dullLeft (7000.0, rate), dullRight (7000.0, rate);

    for (int i = 0; i < wet.size(); ++i)
    {
        wet.left[(size_t) i] = dullLeft.process (wet.left[(size_t) i]);
        wet.right[(size_t) i] = dullRight.process (wet.right[(size_t) i]);
    }

    return wet;
}

//==============================================================================
// Eighth notes, each a smoothed sawtooth and a sine an octave below the
// filter's sweep, through a low-pass that closes after the pluck.
Stereo bass (double rate, std::vector<int>& onsets)
{
    struct Note
    {
        int midi;
        double velocity, gate;   // gate: the share of the eighth the note lasts
    };

    // Sixteen eighths, one per entry, in order. The midi note 28 is about 41.2 Hz, and a gate of
    // 0.5 makes a short note.
    constexpr Note notes[] = { { 28, 1.0, 0.9 }, { 28, 0.55, 0.5 }, { 40, 0.8, 0.9 }, { 28, 0.6, 0.9 },
                               { 31, 0.9, 0.9 }, { 31, 0.5, 0.5 }, { 33, 0.95, 0.9 }, { 35, 0.65, 0.9 },
                               { 28, 1.0, 0.9 }, { 28, 0.5, 0.5 }, { 38, 0.85, 0.9 }, { 28, 0.6, 0.9 },
                               { 33, 0.9, 0.9 }, { 35, 0.55, 0.5 }, { 31, 0.75, 0.9 }, { 28, 0.45, 0.9 } };
    Stereo out (sampleAt (seconds, rate));

    for (size_t k = 0; k < std::size (notes); ++k)
    {
        const auto& note = notes[k];
        // Note k starts at eighth k, so every note, short ones included, is an onset.
        const auto at = sampleAt (leadInSeconds + (double) k * 2.0 * stepSeconds, rate);
        const auto gateSeconds = note.gate * 2.0 * stepSeconds;
        const auto f = hz (note.midi);
        // A fresh oscillator and filter state for each note, so one note's ringing never leaks
        // into the next through the filter.
        Saw saw;
        double sub = 0.0, low = 0.0, band = 0.0;
        onsets.push_back (at);

        // Rendered 80 ms past the gate, long enough for the 12 ms release to fall to about
        // exp(-6.7).
        for (int n = 0; n < sampleAt (gateSeconds + 0.08, rate); ++n)
        {
            const auto t = n / rate;
            // At velocity 1 the cut-off starts at 1750 Hz and after 60 ms is near 250 + 552 = 802
            // Hz. Softer notes open less.
            const auto cutoff = std::min (250.0 + 1500.0 * note.velocity * std::exp (-t / 0.06), 0.45 * rate);

            // A state-variable low-pass (trapezoidal), Q about 0.8.
            const auto g = std::tan (juce::MathConstants<double>::pi * cutoff / rate);
            // 1/Q, the damping of the state-variable filter.
            const auto k2 = 1.0 / 0.8;
            const auto x = saw.next (f / rate);
            const auto hp = (x - (k2 + g) * band - low) / (1.0 + g * (k2 + g));
            const auto bp = g * hp + band;
            const auto lp = g * bp + low;
            band = g * hp + bp;
            low = g * bp + lp;

            // The sine runs at f, the same frequency as the saw, with its own phase.
            sub += twoPi * f / rate;
            // A 3 ms rise from zero, a sag from 1.0 toward 0.7 over about 100 ms, then a 12 ms
            // fall once the gate ends.
            const auto amplitude = (1.0 - std::exp (-t / 0.003)) * (0.7 + 0.3 * std::exp (-t / 0.1))
                                 * (t < gateSeconds ? 1.0 : std::exp (-(t - gateSeconds) / 0.012));
            out.add (at + n, note.velocity * amplitude * (0.7 * lp + 0.5 * std::sin (sub)), centre);
        }
    }

    return out;
}

//==============================================================================
// A voice-like line: a pulse-like source with a falling spectrum through
// three formant filters that glide from vowel to vowel, syllables of uneven
// loudness, some sibilants and stops, a breath between two phrases, and low
// rumble under all of it (a stand's or a room's).
Stereo voice (double rate, std::vector<int>& onsets)
{
    // `s` and `t` differ only in hiss length and level below.
    enum class Consonant { none, s, t };

    // Times and lengths are in seconds. The syllables must be in start order, since the pitch and
    // vowel tables walk them forward.
    struct Syllable
    {
        double start, length, levelDb;
        int vowel;           // index into formants
        Consonant consonant;
        double semitones;    // above the voice's base pitch
    };

    constexpr double formants[][3] = { { 800.0, 1200.0, 2500.0 },   // a
                                       { 500.0, 1800.0, 2500.0 },   // e
                                       { 300.0, 2200.0, 3000.0 },   // i
                                       { 500.0, 900.0, 2400.0 },    // o
                                       { 350.0, 800.0, 2300.0 } };  // u
    constexpr double formantGains[] = { 1.0, 0.6, 0.35 };
    constexpr double bandwidthsHz[] = { 80.0, 100.0, 120.0 };

    constexpr Syllable syllables[] = {
        { 0.10, 0.24, 0.0, 0, Consonant::none, 0.0 },   { 0.38, 0.20, -6.0, 1, Consonant::t, 2.0 },
        { 0.62, 0.30, -7.0, 3, Consonant::none, 4.0 },  { 0.98, 0.22, -4.0, 2, Consonant::s, 2.0 },
        { 1.25, 0.18, -9.0, 4, Consonant::none, -1.0 }, { 1.47, 0.33, -6.0, 0, Consonant::none, 0.0 },
        { 2.00, 0.26, -3.0, 1, Consonant::s, 3.0 },     { 2.32, 0.24, -6.0, 0, Consonant::t, 5.0 },
        { 2.60, 0.30, -5.0, 2, Consonant::none, 2.0 },  { 2.96, 0.20, -9.0, 3, Consonant::t, 0.0 },
        { 3.20, 0.34, -2.0, 0, Consonant::s, -2.0 },    { 3.60, 0.32, -7.0, 4, Consonant::none, -3.0 }
    };

    // Per-sample tables: the target pitch, the vowel index, and the voiced signal rendered once
    // across the whole length.
    const auto numSamples = sampleAt (seconds, rate);
    std::vector<double> pitch ((size_t) numSamples), voiced ((size_t) numSamples);
    std::vector<int> vowelAt ((size_t) numSamples);

    // Each syllable's pitch and vowel from 50 ms before it starts, so that the
    // voice glides into it.
    for (int i = 0, current = 0; i < numSamples; ++i)
    {
        // Before the first syllable's glide point the first syllable's values hold; in a gap the
        // previous syllable's stay. Example: syllable 1 starts at 0.38 s, so its targets take over
        // at 0.33 s.
        while (current + 1 < (int) std::size (syllables) && i >= sampleAt (syllables[current + 1].start - 0.05, rate))
            ++current;

        pitch[(size_t) i] = syllables[current].semitones;
        vowelAt[(size_t) i] = syllables[current].vowel;
    }

    juce::Random random (230006);
    Saw source;
    // tilt's 600 Hz one-pole gives the source its falling spectrum. pitchGlide's time constant is
    // 30 ms.
    OnePoleLowPass tilt (600.0, rate), pitchGlide (1.0 / (twoPi * 0.03), rate);
    // Starting frequencies only; the loop below re-tunes all three every 32 samples.
    std::array<Biquad, 3> formantFilters { Biquad (Biquad::Kind::bandPass, 800.0, 10.0, rate),
                                           Biquad (Biquad::Kind::bandPass, 1200.0, 12.0, rate),
                                           Biquad (Biquad::Kind::bandPass, 2500.0, 20.0, rate) };
    // 20 ms glides. Settled below so that they do not start at 0 Hz, which the biquad would clamp
    // to 10 Hz.
    std::array<OnePoleLowPass, 3> formantGlides { OnePoleLowPass (1.0 / (twoPi * 0.02), rate),
                                                  OnePoleLowPass (1.0 / (twoPi * 0.02), rate),
                                                  OnePoleLowPass (1.0 / (twoPi * 0.02), rate) };

    // Start each glide at the first vowel.
    for (size_t f = 0; f < 3; ++f)
        for (int settle = 0; settle < sampleAt (0.5, rate); ++settle)
            formantGlides[f].process (formants[syllables[0].vowel][f]);

    // The voiced sound at one level throughout.
    for (int i = 0; i < numSamples; ++i)
    {
        // Adds vibrato at 5.5 Hz, plus or minus 0.3 semitone, on top of the glided pitch.
        const auto semitones = pitchGlide.process (pitch[(size_t) i]) + 0.3 * std::sin (twoPi * 5.5 * i / rate);
        const auto f0 = 180.0 * std::pow (2.0, semitones / 12.0);
        // The base pitch is 180 Hz. Example: +4 semitones gives 180 * 2^(4/12), about 226.8 Hz.
        // The added noise is a faint breath under the tone.
        const auto glottal = tilt.process (source.next (f0 / rate)) + 0.02 * noise (random);

        // The formants move every 32 samples, smoothly enough for a voice.
        for (size_t f = 0; f < 3; ++f)
        {
            const auto formantHz = formantGlides[f].process (formants[vowelAt[(size_t) i]][f]);

            // Q is the centre divided by a fixed bandwidth, so each formant keeps its bandwidth in
            // Hz as it moves. Example: 800 Hz over 80 Hz gives Q 10.
            if (i % 32 == 0)
                formantFilters[f].set (Biquad::Kind::bandPass, formantHz, formantHz / bandwidthsHz[f], rate);
        }

        for (size_t f = 0; f < 3; ++f)
            voiced[(size_t) i] += formantGains[f] * formantFilters[f].process (glottal);
    }

    // Each syllable at its own level (its RMS: vowels differ a lot in how
    // loud the same source makes them), shaped by a quick rise and a slower
    // fall, a consonant's noise before it.
    Stereo out (numSamples);
    Biquad hissBand (Biquad::Kind::bandPass, 6500.0, 1.0, rate);

    for (const auto& s : syllables)
    {
        // Clamped to the buffer's end. The onset is the voiced start, after any consonant.
        const auto begin = sampleAt (s.start, rate), end = std::min (numSamples, sampleAt (s.start + s.length, rate));
        onsets.push_back (begin);

        double sum = 0.0;

        for (int i = begin; i < end; ++i)
            sum += voiced[(size_t) i] * voiced[(size_t) i];

        // The gain sets the window's RMS to levelDb. The 1e-12 floor on the mean square and the
        // minimum count of 1 keep a silent or empty window from dividing by zero.
        const auto gain = decibelsToGain (s.levelDb) / std::sqrt (std::max (1.0e-12, sum / std::max (1, end - begin)));

        for (int i = begin; i < end; ++i)
        {
            // A 20 ms rise and a 40 ms fall, each a raised cosine. Example: 10 ms in, rise is 0.5
            // and the shape 0.5 * (1 - cos (pi/2)) = 0.5.
            const auto rise = std::min (1.0, (i - begin) / rate / 0.02), fall = std::min (1.0, (end - i) / rate / 0.04);
            const auto shape = 0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * std::min (rise, fall)));
            out.add (i, gain * shape * voiced[(size_t) i], centre);
        }

        if (s.consonant != Consonant::none)
        {
            // Absolute levels, not RMS-matched like the vowels. A `t` is 1.5 times louder than an
            // `s`.
            const auto hissLevel = decibelsToGain (s.levelDb) * (s.consonant == Consonant::s ? 1.0 : 1.5);
            // An `s` starts 70 ms before the syllable and a `t` 12 ms before; both run 10 ms into
            // it. hissBand keeps its state from one consonant to the next.
            const auto from = std::max (0, begin - sampleAt (s.consonant == Consonant::s ? 0.07 : 0.012, rate));

            // The start is clamped at 0 above and the end at numSamples here, so the hiss stays in
            // range on both sides.
            for (int i = from; i < std::min (numSamples, begin + sampleAt (0.01, rate)); ++i)
                out.add (i, hissLevel * hissBand.process (noise (random)), centre);
        }
    }

    // Rumble some 30 dB below the voice's peak.
    out.peakAt (0.0);
    // Two 60 Hz low-passes in series for a steeper slope. Peaking first fixes the rumble's level
    // against the voice whatever the syllable gains came to.
    Biquad rumbleA (Biquad::Kind::lowPass, 60.0, 0.7, rate), rumbleB (Biquad::Kind::lowPass, 60.0, 0.7, rate);

    for (int i = 0; i < numSamples; ++i)
        out.add (i, 0.25 * rumbleB.process (rumbleA.process (noise (random))), centre);

    return out;
}

//==============================================================================
// Plucked strings (Karplus-Strong): a burst of noise, as bright as the pluck
// is hard, circulating in a delay line a period long through an averaging
// loss. A string plucked again stops its last note, as a real one would.
class Strings
{
public:
    // Holds a reference to `o`, which must outlive it. Notes are only queued by pluck and are
    // written into `o` by render.
    Strings (Stereo& o, double r) : out (o), rate (r) {}

    // Plucks on one string must be queued in time order, because render stops a note at the first
    // later entry on that string.
    void pluck (int string, int at, double frequencyHz, double velocity)
    {
        notes.push_back ({ string, at, frequencyHz, velocity });
    }

    // Call once, after every pluck: each call adds all queued notes to the buffer again. Noise is
    // drawn note by note in queue order.
    void render (juce::Random& random)
    {
        for (size_t k = 0; k < notes.size(); ++k)
        {
            const auto& note = notes[k];
            auto end = out.size();

            // The next pluck on the same string sets where this note is stopped. With none, it
            // rings to the buffer's end.
            for (size_t later = k + 1; later < notes.size(); ++later)
                if (notes[later].string == note.string && notes[later].at > note.at)
                {
                    end = std::min (end, notes[later].at);
                    break;
                }

            // The averaging loss adds half a sample of delay, so 0.5 is taken off the line length.
            // Example at 44100 Hz and 110 Hz: 400.9 - 0.5 rounds to 400, a loop of 400.5 samples.
            // Two samples is the least.
            const auto period = std::max (2, (int) std::lround (rate / note.frequencyHz - 0.5));
            std::vector<double> line ((size_t) period);
            // The cut-off runs from 800 Hz at velocity 0 to 6800 Hz at velocity 1, so harder
            // plucks start brighter.
            OnePoleLowPass pick (800.0 + 6000.0 * note.velocity, rate);

            for (auto& x : line)
                x = pick.process (noise (random));

            // String 0 sits at -0.5 and string 5 at +0.5, in steps of 0.2.
            const Pan pan (-0.5 + 0.2 * note.string);
            size_t index = 0;

            // A note continues 10 ms past its stop point so that its 3 ms fade can finish.
            for (int n = 0; note.at + n < std::min (out.size(), end + sampleAt (0.01, rate)); ++n)
            {
                const auto y = line[index];
                const auto next = line[(index + 1) % line.size()];
                line[index] = 0.999 * 0.5 * (y + next);
                index = (index + 1) % line.size();

                // Before the stop point this is 1. After it the level falls with a 3 ms time
                // constant, like a string damped by the next pick.
                const auto stopping = note.at + n >= end ? std::exp (-(note.at + n - end) / (0.003 * rate)) : 1.0;
                out.add (note.at + n, note.velocity * y * stopping, pan);
            }
        }
    }

private:
    struct Note
    {
        int string, at;
        double frequencyHz, velocity;
    };

    Stereo& out;
    double rate;
    std::vector<Note> notes;
};

Stereo guitar (double rate, std::vector<int>& onsets)
{
    // The six strings' notes of each chord, low to high; 0 leaves a string out.
    constexpr double chordG[] = { 98.00, 123.47, 146.83, 196.00, 246.94, 392.00 };
    // The C chord's 0 keeps its strings out. A down stroke on it sounds first at 7 ms, after the
    // onset logged at the stroke's start.
    constexpr double chordC[] = { 0.0, 130.81, 164.81, 196.00, 261.63, 329.63 };

    struct Strum
    {
        int eighth;
        const double* chord;
        bool down;
        double velocity;
    };

    // Eighths 0 to 7 are strummed; the picked notes take eighths 8 to 15.
    const Strum strums[] = { { 0, chordG, true, 1.0 }, { 2, chordG, true, 0.8 }, { 3, chordG, false, 0.55 },
                             { 5, chordC, false, 0.6 }, { 6, chordC, true, 0.9 }, { 7, chordC, false, 0.5 } };

    struct Picked
    {
        int eighth, string;
        double frequencyHz, velocity;
    };

    constexpr Picked picked[] = { { 8, 0, 82.41, 0.9 },   { 9, 1, 123.47, 0.5 },  { 10, 2, 164.81, 0.6 },
                                  { 11, 4, 246.94, 0.45 }, { 12, 5, 329.63, 0.8 }, { 13, 4, 246.94, 0.4 },
                                  { 14, 3, 196.00, 0.55 }, { 15, 1, 123.47, 0.7 } };

    Stereo out (sampleAt (seconds, rate));
    Strings strings (out, rate);
    juce::Random random (230007);
    // The same grid as the bass: eighth k starts at the lead-in plus k eighths.
    const auto eighthStart = [rate] (int eighth) { return sampleAt (leadInSeconds + eighth * 2.0 * stepSeconds, rate); };

    for (const auto& s : strums)
    {
        const auto at = eighthStart (s.eighth);
        onsets.push_back (at);

        // Down strokes sweep all six strings low to high, 7 ms apart; up
        // strokes the top four, high to low, 5 ms apart.
        for (int k = 0; k < (s.down ? 6 : 4); ++k)
        {
            // Down strokes take k as the string, 0 to 5. Up strokes take 5 - k, strings 5 down to
            // 2.
            const auto string = s.down ? k : 5 - k;

            // Each string's velocity varies by up to 15 percent and is halved, so a six-string
            // strum does not swamp the single picked notes.
            if (s.chord[string] > 0.0)
                strings.pluck (string, at + sampleAt ((s.down ? 0.007 : 0.005) * k, rate), s.chord[string],
                               0.5 * s.velocity * (0.85 + 0.15 * random.nextDouble()));
        }
    }

    // Each picked note is its own onset. A pick on a string still ringing from the strum stops
    // that earlier note.
    for (const auto& p : picked)
    {
        const auto at = eighthStart (p.eighth);
        onsets.push_back (at);
        strings.pluck (p.string, at, p.frequencyHz, 0.8 * p.velocity);
    }

    strings.render (random);
    return out;
}

//==============================================================================
// Piano-like notes: slightly stretched partials, the higher ones softer and
// shorter, brighter the harder the key is struck, a quick first decay and a
// long second one, a soft hammer thump, and the dampers at the key's release.
void addPianoNote (Stereo& out, double rate, int at, int release, int midi, double velocity, juce::Random& random)
{
    const auto f0 = hz (midi);
    // The long decay scales with the inverse square root of frequency, held to 1 to 8 s. Example:
    // middle C (261.6 Hz) gets 4 s; midi 36 (about 65.4 Hz) gets 8 s.
    const auto longDecay = std::clamp (4.0 * std::sqrt (261.6 / f0), 1.0, 8.0);
    // midi 60 is centred; lower notes go left. Example: midi 36 sits at -0.6.
    const Pan pan ((midi - 60) / 40.0);
    // Partials stop at 7 kHz, or at 0.45 of the rate if that is lower, which keeps them below
    // Nyquist.
    const auto highest = std::min (7000.0, 0.45 * rate);
    OnePoleLowPass hammer (2000.0, rate);

    for (int n = 1; n <= 16; ++n)
    {
        // Each partial is a little sharp of n * f0, more so higher up. Example: the 10th is
        // sqrt(1.04), about 2 percent, sharp.
        const auto f = n * f0 * std::sqrt (1.0 + 0.0004 * n * n);

        if (f > highest)
            break;

        // Falls as n^-0.9, times an exponential whose slope shrinks with velocity: about exp(-0.15
        // (n-1)) at velocity 1 against exp(-0.45 (n-1)) at 0, so harder notes are brighter.
        const auto amplitude = velocity * std::pow (n, -0.9) * std::exp (-(n - 1) * (0.45 - 0.3 * velocity));
        // Higher partials die sooner. Example: with a 4 s long decay, the 5th partial's is 4 /
        // 2.4, about 1.67 s.
        const auto decay = longDecay / (1.0 + 0.35 * (n - 1));
        // Multiplying by a unit complex number each sample advances the phase by 2 pi f / rate
        // without calling sin.
        const auto rotation = std::polar (1.0, twoPi * f / rate);
        const auto firstStep = std::exp (-1.0 / (0.25 * decay * rate)), secondStep = std::exp (-1.0 / (decay * rate));
        const auto damperStep = std::exp (-1.0 / (0.08 * rate));
        std::complex<double> phasor (0.0, 1.0);
        // The phasor starts at (0, 1), so its real part, the output, starts at zero. The two
        // envelopes start at 0.6 and 0.4; the first decays four times as fast.
        double first = 0.6, second = 0.4, damper = 1.0;

        // The note ends at the buffer's end or once the damper is down to 1e-4, which takes about
        // 0.74 s after the release (80 ms time constant). Notes released past the end run to the
        // buffer's end.
        for (int i = at; i < out.size() && damper > 1.0e-4; ++i)
        {
            out.add (i, amplitude * (first + second) * damper * phasor.real(), pan);
            phasor *= rotation;
            first *= firstStep;
            second *= secondStep;

            if (i >= release)
                damper *= damperStep;
        }
    }

    // A 20 ms burst of 2 kHz low-passed noise with a 4 ms decay.
    for (int n = 0; n < sampleAt (0.02, rate); ++n)
        out.add (at + n, 0.15 * velocity * hammer.process (noise (random)) * std::exp (-n / (0.004 * rate)), pan);
}

// Chords in start order. `end` is each chord's release in seconds; the last three entries are a
// single-note line over the final bass chord.
Stereo piano (double rate, std::vector<int>& onsets)
{
    struct Chord
    {
        double start, end, velocity;
        std::vector<int> notes;
    };

    const Chord chords[] = { { 0.05, 0.55, 0.4, { 48, 52, 55, 60 } },        { 0.55, 1.05, 0.5, { 45, 52, 57, 60 } },
                             { 1.05, 1.55, 0.7, { 41, 48, 53, 57 } },       { 1.55, 2.55, 0.9, { 43, 50, 55, 59, 62 } },
                             { 2.55, 3.05, 0.65, { 48, 55, 60, 64 } },       { 3.05, 4.0, 0.5, { 36, 48 } },
                             { 3.05, 3.30, 0.45, { 64 } }, { 3.30, 3.55, 0.4, { 62 } }, { 3.55, 4.0, 0.35, { 60 } } };

    Stereo out (sampleAt (seconds, rate));
    juce::Random random (230008);

    for (const auto& c : chords)
    {
        const auto at = sampleAt (c.start, rate);

        // Only the last onset is compared, so chords that start together, as two do at 3.05 s,
        // give one onset. It relies on chords being in start order.
        if (onsets.empty() || onsets.back() != at)
            onsets.push_back (at);

        // The fingers of a chord land within a few milliseconds.
        for (size_t k = 0; k < c.notes.size(); ++k)
            addPianoNote (out, rate, at + sampleAt (0.003 * random.nextDouble(), rate), sampleAt (c.end, rate), c.notes[k],
                          c.velocity * (0.9 + 0.1 * random.nextDouble()), random);
    }

    return out;
}

//==============================================================================
// Each part at its own peak first, then balanced as in a mix; the drums' onsets.
Stereo mix (double rate, std::vector<int>& onsets)
{
    // Only the drums' kicks and snares are reported as onsets.
    auto mix = drums (rate, onsets);
    mix.peakAt (0.0);
    // A shared sink for the other parts' onsets, which are not returned.
    std::vector<int> unused;
    mix.mix (bass (rate, unused).peakAt (0.0), 0.7);
    mix.mix (voice (rate, unused).peakAt (0.0), 0.6);
    mix.mix (guitar (rate, unused).peakAt (0.0), 0.45);
    mix.mix (piano (rate, unused).peakAt (0.0), 0.35);
    return mix;
}
} // namespace

// Returns nothing for an unknown name. The comparison is the exact, case-sensitive match of
// juce::String against each entry.
std::optional<Material> make (const juce::String& name, double rate)
{
    using Maker = Stereo (*) (double, std::vector<int>&);
    // Every generator has the same signature: a rate in, onsets appended to the vector, a buffer
    // out at its natural level.
    const std::pair<const char*, Maker> makers[] = { { "drums", drums }, { "kick", kick }, { "snare", snare }, { "room", room },
                                                     { "bass", bass }, { "voice", voice }, { "guitar", guitar },
                                                     { "piano", piano }, { "mix", mix } };

    for (const auto& [n, maker] : makers)
        if (name == n)
        {
            Material m;
            // The generator fills m.onsets directly. The whole result is then scaled to peakDb, so
            // any gains set inside a generator only matter relative to one another.
            m.audio = maker (rate, m.onsets).peakAt (peakDb).toBuffer();
            return m;
        }

    // No entry matched `name`.
    return std::nullopt;
}
}

/*
 * Tests for the Fet compressor, run once for each sample type in PellamTest::SampleTypes plus
 * float-only and float-against-double checks. Each test configures instances through init and the
 * setters, then feeds samples in place through processStereo, processMono or the block calls, and
 * reads getGainReduction in dB after each step. The expected numbers come from a hard-knee law:
 * settled reduction is the overshoot above 0 dB after the input gain, times 1 - 1/ratio. Other
 * tests check the envelope and gain-glide timing, recovery from silence and non-finite input,
 * reset and state copying, and bit-exact agreement between mono, stereo, block, fused and plain
 * paths.
 */
#include "Pellam.h"
#include "PellamInternal.h"
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// Alias for the nested compressor template, so tests can name it per sample type.
template <typename T>
using Fet = Pellam::Compressor::Fet<T>;

// Fixture template holding helpers shared by every typed test; it has no state of its own.
template <typename T>
class FetTest : public ::testing::Test
{
protected:
    // Runs a constant level on both channels and returns the last left output.
    static T runConstant (Fet<T>& fet, T level, int numSamples)
    {
        // Starting at level means a sample count of zero returns the input level unchanged.
        T left = level;
        for (int i = 0; i < numSamples; ++i)
        {
            left = level;
            T right = level;
            // The side chain input is held at zero, so these runs use only the programme on both
            // channels.
            fet.processStereo (left, right, T (0));
        }
        return left;
    }

    // Amplitude ratio to decibels, e.g. dB (2.0) is about 6.02 and dB (0.5) about -6.02.
    static double dB (double gain) { return 20.0 * std::log10 (gain); }
};

// Every TYPED_TEST below is compiled and run once for each type in PellamTest::SampleTypes.
TYPED_TEST_SUITE (FetTest, PellamTest::SampleTypes);

// With only init called, the defaults must leave the signal bit for bit untouched and report no
// reduction.
TYPED_TEST (FetTest, FreshCompressorPassesASineUnchanged)
{
    using T = TypeParam;
    Fet<T> fet;
    fet.init (44100.0f);

    for (int i = 0; i < 44100; ++i)
    {
        // A 0.5 amplitude 1 kHz sine peaks well below the 0 dB threshold; the right channel is
        // negated so a channel mix-up or sign error fails.
        const auto x = static_cast<T> (0.5 * std::sin (2.0 * M_PI * 1000.0 * i / 44100.0));
        T left = x, right = -x;
        fet.processStereo (left, right, T (0));
        // Exact equality means the default input and output gains must act as exactly 1, not
        // merely close to it.
        ASSERT_EQ (left, x) << "sample " << i;
        ASSERT_EQ (right, -x) << "sample " << i;
    }

    EXPECT_EQ (fet.getGainReduction(), T (0));
}

// Expected reductions follow -(inputDb + dB (level)) x (1 - 1/ratio). For example, Ratio20 with 20
// dB input and level 0.5 overshoots by 13.98 dB, and 13.98 x 0.95 gives about -13.28 dB. Ratio1
// gives zero at any overshoot.
TYPED_TEST (FetTest, SettlesAtTheHardKneeReduction)
{
    using T = TypeParam;
    using F = Fet<T>;

    // Each case gives the ratio step, the input gain in dB, the constant sample level, and the
    // expected settled reduction in dB.
    struct Case { typename F::RatioType ratio; double inputDb; double level; double expectedDb; };
    const Case cases[] = {
        { F::RatioAll, 12.0, 1.0, -11.25 },                            // 12 dB x 15/16
        { F::Ratio4, 0.0, 2.0, -this->dB (2.0) * 0.75 },               // -4.52
        { F::Ratio4, 0.0, 0.99, 0.0 },                                 // below the threshold
        { F::Ratio2, 6.0, 1.0, -3.0 },
        { F::Ratio20, 20.0, 0.5, -(20.0 + this->dB (0.5)) * 0.95 },
        { F::Ratio1, 24.0, 1.0, 0.0 },
        // Settled, the level is taken before the input gain up to 120 dB of
        // it; past that the gain is applied first.
        { F::RatioAll, 119.0, 1.0, -119.0 * 15.0 / 16.0 },
        { F::Ratio2, 130.0, 1.0, -65.0 },
        { F::RatioAll, 300.0, 1.0, -281.25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "ratio step " << c.ratio << ", input " << c.inputDb << " dB, level " << c.level);
        // A new instance per case, so no envelope state carries from one case into the next.
        F fet;
        fet.init (48000.0f);
        fet.setRatio (c.ratio);
        // With an instant attack the rising reduction reaches its target at once, so the release
        // setting plays no part here.
        fet.setAttack (F::AttackInstant);
        fet.setRelease (F::Release50ms);
        fet.setInput (static_cast<T> (c.inputDb));

        // One second at 48 kHz, far more than the attack needs to settle.
        const T output = this->runConstant (fet, static_cast<T> (c.level), 48000);
        const double reduction = static_cast<double> (fet.getGainReduction());
        EXPECT_NEAR (reduction, c.expectedDb, 1e-4);

        // Without RatioAll the saturation share is zero: the output is the
        // input gain and the gain reduction, nothing else.
        if (c.ratio != F::RatioAll)
        {
            // Predicted output is level x 10^((inputDb + reduction) / 20). For Ratio2 at 6 dB and
            // level 1, this is 10^(3/20), about 1.4125.
            const double expected = c.level * std::pow (10.0, (c.inputDb + reduction) / 20.0);
            EXPECT_NEAR (static_cast<double> (output), expected, 1e-6 * expected);
        }
    }
}

// The saturation weight is checked at sqrt (reduction / 6 dB), capped at 1. For example, 1.5 dB
// gives sqrt (0.25) = 0.5 and 3 dB gives sqrt (0.5); 6 and 9 dB both give 1.
TYPED_TEST (FetTest, SaturationWeightFollowsTheSquareRootOfTheReductionShare)
{
    using T = TypeParam;

    struct Case { double reductionDb; double weight; };
    const Case cases[] = { { 1.5, 0.5 }, { 3.0, std::sqrt (0.5) }, { 6.0, 1.0 }, { 9.0, 1.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.reductionDb << " dB of reduction");
        Fet<T> fet;
        fet.init (48000.0f);
        fet.setRatio (Fet<T>::RatioAll);
        fet.setAttack (Fet<T>::AttackInstant);
        fet.setRelease (Fet<T>::Release50ms);

        // RatioAll settles at 15/16 (0.9375) of the overshoot, so the level sits reductionDb /
        // 0.9375 dB above 0 dB. For 1.5 dB that is 1.6 dB, a level of about 1.2023.
        const double level = std::pow (10.0, c.reductionDb / 0.9375 / 20.0);
        const double output = static_cast<double> (this->runConstant (fet, static_cast<T> (level), 48000));
        const double reduction = static_cast<double> (fet.getGainReduction());
        // ASSERT, because the weight solved below is meaningless if the reduction did not land
        // where intended.
        ASSERT_NEAR (reduction, -c.reductionDb, 1e-4);

        // out = in x G x ((1 - w) + k w), with k = tanh (m) / m held by the
        // factor envelope; solve for w.
        const double gain = std::pow (10.0, reduction / 20.0);
        // For any positive level, tanh (m) / m is below 1, so the denominator in the next line is
        // never zero.
        const double factor = std::tanh (level) / level;
        // Rearranging out = in x G x ((1 - w) + k w) gives w = (out / (in x G) - 1) / (k - 1).
        const double weight = (output / (level * gain) - 1.0) / (factor - 1.0);
        EXPECT_NEAR (weight, c.weight, 1e-4);
    }
}

// After heavy reduction and saturation, digital silence must come out exactly zero with no NaN in
// the meter. The reduction must then release back to within 0.001 dB of zero.
TYPED_TEST (FetTest, SilenceGivesSilenceAndNoNaN)
{
    using T = TypeParam;
    Fet<T> fet;
    fet.init (48000.0f);
    fet.setRatio (Fet<T>::RatioAll);
    fet.setAttack (Fet<T>::Attack20us);
    fet.setRelease (Fet<T>::Release50ms);
    fet.setInput (T (10));

    // Loud first, so that the silence meets a saturated, reducing compressor.
    const PellamTest::Programme<T> programme (48000, 7);
    for (std::size_t i = 0; i < programme.left.size(); ++i)
    {
        T left = programme.left[i], right = programme.right[i];
        fet.processStereo (left, right, T (0));
    }
    // About 0.1 s at 48 kHz of a sine at amplitude 2, on top of the 10 dB input gain, to push the
    // reduction past -6 dB before the silence.
    for (int i = 0; i < 4800; ++i)
    {
        T left = static_cast<T> (2.0 * std::sin (0.1 * i)), right = left;
        fet.processStereo (left, right, T (0));
    }
    // Guards the test's own precondition: without deep reduction, the silence would prove nothing
    // about release from a reduced state.
    ASSERT_LT (fet.getGainReduction(), T (-6));

    for (int i = 0; i < 48000; ++i)
    {
        T left = T (0), right = T (0);
        fet.processStereo (left, right, T (0));
        ASSERT_EQ (left, T (0)) << "sample " << i;
        ASSERT_EQ (right, T (0)) << "sample " << i;
        ASSERT_FALSE (std::isnan (fet.getGainReduction())) << "sample " << i;
    }
    // One second of silence is twenty 50 ms release times, so the reduction is expected to sit
    // within 0.001 dB of zero.
    EXPECT_GT (fet.getGainReduction(), T (-1e-3));

    // The saturation factor kept its last value through the silence.
    T left = T (0.5), right = T (0.5);
    // A single non-zero sample after the silence must come out finite and positive, not zero or
    // NaN from a stale factor.
    fet.processStereo (left, right, T (0));
    EXPECT_TRUE (std::isfinite (left));
    EXPECT_GT (left, T (0));
}

// When both stereo channels carry the same left signal, the stereo output and meter must equal
// mono bit for bit, across these ratio, attack and side chain settings.
TYPED_TEST (FetTest, MonoIsTheLeftChannelOfStereo)
{
    using T = TypeParam;
    using F = Fet<T>;

    struct Case { typename F::RatioType ratio; typename F::AttackType attack; bool sideChain; double inputDb; };
    const Case cases[] = {
        { F::RatioAll, F::Attack20us, false, 10.0 },
        { F::RatioAll, F::AttackInstant, true, 14.0 },
        { F::Ratio4, F::Attack800us, false, 6.0 },
    };

    const PellamTest::Programme<T> programme (24000, 11);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "ratio step " << c.ratio << ", side chain " << c.sideChain);
        F mono, stereo;
        // Both instances receive identical settings, so any difference can only come from the mono
        // and stereo code paths.
        for (F* fet : { &mono, &stereo })
        {
            fet->init (96000.0f);
            fet->setRatio (c.ratio);
            fet->setAttack (c.attack);
            fet->setRelease (F::Release225ms);
            fet->setSideChain (c.sideChain);
            fet->setInput (static_cast<T> (c.inputDb));
            fet->setOutput (T (-3));
        }

        for (std::size_t i = 0; i < programme.left.size(); ++i)
        {
            T x = programme.left[i];
            mono.processMono (x, programme.sideChain[i]);

            // Right is fed the left sample too, so the stereo detector sees two identical
            // channels, matching what mono sees.
            T left = programme.left[i], right = programme.left[i];
            stereo.processStereo (left, right, programme.sideChain[i]);

            ASSERT_EQ (x, left) << "sample " << i;
            ASSERT_EQ (mono.getGainReduction(), stereo.getGainReduction()) << "sample " << i;
        }
    }
}

TYPED_TEST (FetTest, SideChainDrivesTheDetectorAfterTheInputGain)
{
    using T = TypeParam;

    struct Case { double sideChain; double inputDb; double expectedDb; };
    const Case cases[] = {
        { 0.0, 12.0, 0.0 },                                   // whatever the programme
        { 0.5, 12.0, -(12.0 + this->dB (0.5)) * 0.9375 },
        { 0.25, 6.0, 0.0 },                                   // -6 dB after the input gain
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "side chain " << c.sideChain << ", input " << c.inputDb << " dB");
        Fet<T> fet;
        fet.init (48000.0f);
        fet.setRatio (Fet<T>::RatioAll);
        fet.setAttack (Fet<T>::AttackInstant);
        fet.setRelease (Fet<T>::Release50ms);
        fet.setSideChain (true);
        fet.setInput (static_cast<T> (c.inputDb));

        // Programme far above the threshold, which the detector must not hear.
        T maxReduction = T (0);
        for (int i = 0; i < 48000; ++i)
        {
            T left = T (4), right = T (-4);
            fet.processStereo (left, right, static_cast<T> (c.sideChain));
            // The most negative reduction seen over the run, used to prove that no sample was ever
            // reduced in the zero cases.
            maxReduction = std::min (maxReduction, fet.getGainReduction());
        }

        EXPECT_NEAR (static_cast<double> (fet.getGainReduction()), c.expectedDb, 1e-4);
        // Exact-zero checking applies only to the cases whose settled value is zero; for the
        // others the trace passes through intermediate values.
        if (c.expectedDb == 0.0)
        {
            EXPECT_EQ (maxReduction, T (0));
        }
    }
}

TYPED_TEST (FetTest, EnvelopeFollowsTheTimeTables)
{
    using T = TypeParam;
    using F = Fet<T>;

    // Share of the way from the settled reduction to a new target covered
    // after a number of samples: one step shows the coefficient, the step's
    // own time shows 63.3 % (lambda 63).
    struct Case { typename F::AttackType attack; typename F::ReleaseType release; float sampleRate; bool rising; int samples; double share; double tolerance; };
    const Case cases[] = {
        { F::Attack20us, F::Release50ms, 176400.0f, true, 1, 0.2473, 5e-5 },  // 44.1 kHz x 4
        { F::Attack800us, F::Release50ms, 44100.0f, true, 1, 0.0280127, 1e-6 },
        { F::Attack10ms, F::Release50ms, 44100.0f, true, 441, 0.633, 0.002 },
        { F::AttackInstant, F::Release50ms, 48000.0f, true, 1, 1.0, 1e-6 },
        { F::AttackInstant, F::Release50ms, 48000.0f, false, 2400, 0.633, 0.002 },
        { F::AttackInstant, F::Release1100ms, 44100.0f, false, 48510, 0.633, 0.002 },
        { F::AttackInstant, F::ReleaseInstant, 44100.0f, false, 1, 1.0, 1e-6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "attack step " << c.attack << ", release step " << c.release << ", " << c.sampleRate << " Hz");
        F fet;
        // Ratio20 gives a level-2 target of -6.02 x 0.95, about -5.72 dB. Setters come before init
        // here, relying on init keeping settings.
        fet.setRatio (F::Ratio20);
        fet.setAttack (c.attack);
        fet.setRelease (c.release);
        fet.init (c.sampleRate);

        // Let the ratio settle in silence; to test a release, settle at 2.0.
        this->runConstant (fet, T (0), static_cast<int> (c.sampleRate / 2));
        if (! c.rising)
        {
            // An instant attack settles the reduction at level 2 within 10 ms; the attack under
            // test is then put back so only the release is measured.
            fet.setAttack (F::AttackInstant);
            this->runConstant (fet, T (2), static_cast<int> (c.sampleRate / 100));
            fet.setAttack (c.attack);
        }

        const double before = static_cast<double> (fet.getGainReduction());
        const double target = c.rising ? -this->dB (2.0) * 0.95 : 0.0;
        this->runConstant (fet, c.rising ? T (2) : T (0), c.samples);

        // Fraction of the distance from the starting reduction to the target that was covered in
        // the measured samples.
        const double share = (static_cast<double> (fet.getGainReduction()) - before) / (target - before);
        EXPECT_NEAR (share, c.share, c.tolerance);
    }
}

// A 6 dB input gain, 10^(6/20) which is about 1.9953, must glide rather than jump. It must be 99 %
// there after 20 ms, then land exactly on its target.
TYPED_TEST (FetTest, InputGainGlidesAndSnapsOntoItsTarget)
{
    using T = TypeParam;
    Fet<T> fet;
    fet.init (44100.0f);
    fet.setInput (T (6));

    const T x = T (0.1);
    const T target = std::pow (T (10), T (6) / T (20));
    std::vector<T> outputs;
    for (int i = 0; i < 44100; ++i)
    {
        T left = x, right = x;
        fet.processStereo (left, right, T (0));
        outputs.push_back (left);
    }

    // 20 ms at 44.1 kHz is 882 samples: 99 % of the way.
    const double share = (static_cast<double> (outputs[881] / x) - 1.0) / (static_cast<double> (target) - 1.0);
    EXPECT_NEAR (share, 0.99, 0.001);

    EXPECT_NEAR (static_cast<double> (target), 1.9953, 1e-4);
    // Exact equality: once settled, the smoother must stop at the target value itself, not
    // approach it forever.
    EXPECT_EQ (outputs.back(), x * target);
}

TYPED_TEST (FetTest, InitAndSettersCommuteAndInitRepeats)
{
    using T = TypeParam;
    using F = Fet<T>;

    // Settings applied in every order below; only where init falls relative to them differs.
    const auto setUp = [] (F& fet)
    {
        fet.setRatio (F::RatioAll);
        fet.setAttack (F::Attack540us);
        fet.setRelease (F::Release225ms);
        fet.setInput (T (9));
        fet.setOutput (T (-2));
    };

    // Four sequences: init then settings, settings then init, init at another rate then settings
    // then re-init, and init twice. All must give identical output streams.
    const std::function<void (F&)> orders[] = {
        [&] (F& fet) { fet.init (96000.0f); setUp (fet); },
        [&] (F& fet) { setUp (fet); fet.init (96000.0f); },
        [&] (F& fet) { fet.init (44100.0f); setUp (fet); fet.init (96000.0f); },
        [&] (F& fet) { fet.init (96000.0f); setUp (fet); fet.init (96000.0f); },
    };

    const PellamTest::Programme<T> programme (24000, 5, 96000.0);

    std::vector<T> reference;
    for (const auto& order : orders)
    {
        F fet;
        order (fet);

        std::vector<T> outputs;
        for (std::size_t i = 0; i < programme.left.size(); ++i)
        {
            T left = programme.left[i], right = programme.right[i];
            fet.processStereo (left, right, T (0));
            // Left and right are interleaved into one vector, so a single comparison covers both
            // channels.
            outputs.push_back (left);
            outputs.push_back (right);
        }

        // The first order's output becomes the reference that every later order must match
        // exactly.
        if (reference.empty())
        {
            reference = outputs;
        }
        else
        {
            EXPECT_EQ (outputs, reference);
        }
    }
}

// One non-finite sample is injected halfway into the first second. Every later output and meter
// value must be finite, a NaN detector value must leave the reduction unchanged for that sample,
// and the envelope must rejoin an untouched twin.
TYPED_TEST (FetTest, RecoversFromInfiniteAndNaNSamples)
{
    using T = TypeParam;
    using F = Fet<T>;
    const T inf = std::numeric_limits<T>::infinity();
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const T big = std::numeric_limits<T>::max();

    // A NaN detector value is ignored: the reduction holds for that sample.
    struct Case { const char* name; T left; T right; T sideChain; bool useSideChain; bool holds; };
    const Case cases[] = {
        { "+inf left", inf, T (0), T (0), false, false },
        { "-inf right", T (0), -inf, T (0), false, false },
        { "largest finite on both (the mean overflows)", big, big, T (0), false, false },
        { "NaN left", nan, T (0), T (0), false, true },
        { "+inf side chain", T (0), T (0), inf, true, false },
        { "NaN side chain", T (0), T (0), nan, true, true },
    };

    const PellamTest::Programme<T> programme (3 * 48000, 3);
    // Index 24000, half a second in at 48 kHz.
    constexpr std::size_t badSample = 24000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        F fet, reference;
        for (F* f : { &fet, &reference })
        {
            f->init (48000.0f);
            f->setRatio (F::RatioAll);
            f->setAttack (F::Attack20us);
            f->setRelease (F::Release50ms);
            f->setSideChain (c.useSideChain);
            f->setInput (T (12));
        }

        for (std::size_t i = 0; i < programme.left.size(); ++i)
        {
            T left = programme.left[i], right = programme.right[i], sideChain = programme.sideChain[i];
            // The reference instance always gets the clean programme, for the final comparison.
            T refLeft = left, refRight = right;
            reference.processStereo (refLeft, refRight, sideChain);

            // Read before processing, so the hold case can compare the meter across the bad
            // sample.
            const T before = fet.getGainReduction();
            if (i == badSample)
            {
                left = c.left;
                right = c.right;
                sideChain = c.sideChain;
            }
            fet.processStereo (left, right, sideChain);

            if (i == badSample && c.holds)
            {
                EXPECT_EQ (fet.getGainReduction(), before);
            }

            // The bad sample's own output is not checked; only the samples after it must be
            // finite.
            if (i > badSample)
            {
                ASSERT_TRUE (std::isfinite (fet.getGainReduction())) << "sample " << i;
                ASSERT_TRUE (std::isfinite (left) && std::isfinite (right)) << "sample " << i;
            }
        }

        // Two seconds later the envelope has found the programme again.
        EXPECT_NEAR (static_cast<double> (fet.getGainReduction()), static_cast<double> (reference.getGainReduction()), 1e-3);
    }
}

TYPED_TEST (FetTest, ResetBehavesLikeAFreshCompressorWithTheSameSettings)
{
    using T = TypeParam;
    using F = Fet<T>;

    // Settings shared by the used and the fresh instance; reset must keep them while clearing
    // state.
    const auto setUp = [] (F& fet)
    {
        fet.init (96000.0f);
        fet.setRatio (F::RatioAll);
        fet.setAttack (F::AttackInstant);
        fet.setRelease (F::Release400ms);
        fet.setSideChain (true);
        fet.setInput (T (8));
        fet.setOutput (T (3));
    };

    struct Case { const char* name; std::function<void (F&)> misuse; };
    const Case cases[] = {
        { "after loud programme", [] (F&) {} },
        { "after an infinite input gain poisoned the smoothers", [] (F& fet)
          {
              // This value overflows the input gain smoothing, which is how the smoother state
              // gets corrupted for this case.
              fet.setInput (T (1e6)); // 10^50000: infinite, then inf - inf
              T left = T (0.5), right = T (0.5);
              fet.processStereo (left, right, T (0.5));
              fet.processStereo (left, right, T (0.5));
              fet.setInput (T (8));
          } },
    };

    const PellamTest::Programme<T> programme (48000, 13, 96000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        F used, fresh;
        setUp (used);
        setUp (fresh);

        for (std::size_t i = 0; i < programme.left.size(); ++i)
        {
            // Programme and side chain are scaled by 4, so reset is tested from deep reduction and
            // saturation.
            T left = programme.left[i] * T (4), right = programme.right[i] * T (4);
            used.processStereo (left, right, programme.sideChain[i] * T (4));
        }
        c.misuse (used);

        // Everything after this call must match a never-used instance bit for bit, starting with a
        // zero meter.
        used.reset();
        EXPECT_EQ (used.getGainReduction(), T (0));

        // A loud start saturates at once, so that any state reset() missed
        // shows in the first samples.
        for (std::size_t i = 0; i < programme.left.size(); ++i)
        {
            // 480 samples is 5 ms at 96 kHz of a ±1.5 burst before the programme resumes.
            const bool burst = i < 480;
            T left = burst ? T (1.5) : programme.left[i];
            T right = burst ? T (-1.5) : programme.right[i];
            const T sideChain = burst ? T (1.5) : programme.sideChain[i];
            T freshLeft = left, freshRight = right;
            used.processStereo (left, right, sideChain);
            fresh.processStereo (freshLeft, freshRight, sideChain);
            ASSERT_EQ (left, freshLeft) << "sample " << i;
            ASSERT_EQ (right, freshRight) << "sample " << i;
            ASSERT_EQ (used.getGainReduction(), fresh.getGainReduction()) << "sample " << i;
        }
    }
}

// The float instance uses fast tanh, log10 and 10^x, the double one the C
// library's: on programme material they must agree far below audibility.
TEST (FetPrecision, FloatTracksDoubleOnProgrammeMaterial)
{
    using F = Fet<float>;
    using D = Fet<double>;

    // Both instances receive the same float-rounded samples, so the only difference is the
    // arithmetic inside.
    const PellamTest::Programme<double> programme (4 * 48000, 21);

    for (const bool sideChain : { false, true })
    {
        SCOPED_TRACE (sideChain ? "side chain" : "programme detector");
        F single;
        D reference;
        single.init (48000.0f);
        reference.init (48000.0f);
        single.setRatio (F::RatioAll);
        reference.setRatio (D::RatioAll);
        single.setAttack (sideChain ? F::AttackInstant : F::Attack20us);
        reference.setAttack (sideChain ? D::AttackInstant : D::Attack20us);
        single.setRelease (F::Release50ms);
        reference.setRelease (D::Release50ms);
        single.setSideChain (sideChain);
        reference.setSideChain (sideChain);
        single.setInput (14.0f);
        reference.setInput (14.0);

        double worst = 0.0, worstReduction = 0.0;
        for (std::size_t i = 0; i < programme.left.size(); ++i)
        {
            auto left = static_cast<float> (programme.left[i]);
            auto right = static_cast<float> (programme.right[i]);
            const auto side = static_cast<float> (programme.sideChain[i]);
            // The double reference starts from the float-rounded values, not the original doubles,
            // so input rounding is excluded from the error.
            double refLeft = left, refRight = right;

            single.processStereo (left, right, side);
            reference.processStereo (refLeft, refRight, side);

            // Worst absolute output difference on either channel over the whole run.
            worst = std::max ({ worst, std::abs (left - refLeft), std::abs (right - refRight) });
            worstReduction = std::max (worstReduction, std::abs (single.getGainReduction() - reference.getGainReduction()));
        }

        // Mostly the float time-constant rule (1 - exp near 1 keeps about
        // four digits of a 50 ms coefficient), not the fast functions.
        EXPECT_LT (worst, 1e-4);          // -80 dB below full scale
        EXPECT_LT (worstReduction, 1e-3); // dB
    }
}

// Processors with fused multiply-add take their own build of the per-sample
// path; both must sound the same, and mono must stay the left channel of
// stereo in each.
TEST (FetPrecision, FusedAndPlainPathsAgree)
{
    using F = Fet<float>;
    using Pellam::detail::FetAccess;

    // A default instance, used only to ask whether the fused path is the default on this
    // processor.
    F probe;
    if (! FetAccess::usesFusedMultiplyAdd (probe))
        GTEST_SKIP() << "this processor has no fused multiply-add: only the plain path exists";

    const PellamTest::Programme<double> programme (2 * 48000, 33);

    for (const bool sideChain : { false, true })
    {
        SCOPED_TRACE (sideChain ? "side chain" : "programme detector");
        F fused, plain, plainMono, plainPair;
        // Three instances are forced onto the plain path, and the default instance stays fused;
        // the assert checks that the switch took effect.
        FetAccess::useFusedMultiplyAdd (plain, false);
        FetAccess::useFusedMultiplyAdd (plainMono, false);
        FetAccess::useFusedMultiplyAdd (plainPair, false);
        ASSERT_FALSE (FetAccess::usesFusedMultiplyAdd (plain));

        for (F* f : { &fused, &plain, &plainMono, &plainPair })
        {
            f->init (48000.0f);
            f->setRatio (F::RatioAll);
            f->setAttack (sideChain ? F::AttackInstant : F::Attack20us);
            f->setRelease (F::Release50ms);
            f->setSideChain (sideChain);
            f->setInput (14.0f);
        }

        double worst = 0.0;
        for (std::size_t i = 0; i < programme.left.size(); ++i)
        {
            auto left = static_cast<float> (programme.left[i]);
            auto right = static_cast<float> (programme.right[i]);
            auto mono = left;
            const auto side = static_cast<float> (programme.sideChain[i]);
            // pairRight is set to left on purpose, so plainPair is stereo with two identical
            // channels and must equal plainMono.
            float plainLeft = left, plainRight = right, pairLeft = left, pairRight = left;

            fused.processStereo (left, right, side);
            plain.processStereo (plainLeft, plainRight, side);
            plainMono.processMono (mono, side);
            plainPair.processStereo (pairLeft, pairRight, side);

            // Fused against plain stereo, each fed the real left and right programme.
            worst = std::max ({ worst, std::abs (static_cast<double> (left - plainLeft)),
                                std::abs (static_cast<double> (right - plainRight)) });
            ASSERT_EQ (mono, pairLeft) << "sample " << i;
        }

        // The fused path may differ by rounding, but not by more than 1e-6 at the output or 1e-4
        // dB in the meter.
        EXPECT_LT (worst, 1e-6); // -120 dB: a few ulp at full scale
        EXPECT_NEAR (fused.getGainReduction(), plain.getGainReduction(), 1e-4f);
    }
}

// The block operations are the per-sample ones in order, bit for bit, on
// either path, whatever the block sizes and however the settings move
// between blocks (the gain smoothers then run the unsettled path).
TEST (FetBlocks, BlockOperationsEqualThePerSampleCalls)
{
    using F = Fet<float>;
    using Pellam::detail::FetAccess;

    const PellamTest::Programme<float> programme (30000, 41);
    // Block sizes are used in turn, from 1 to 4096, so blocks start and end at many offsets.
    const std::size_t blockSizes[] = { 1, 7, 512, 33, 4096, 250 };

    struct Case { bool fused; bool sideChain; bool stereo; };
    const Case cases[] = {
        { true, true, true }, { true, false, true }, { true, true, false }, { true, false, false },
        { false, true, true }, { false, false, true }, { false, true, false }, { false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "fused " << c.fused << ", side chain " << c.sideChain << ", stereo " << c.stereo);
        F blocks, samples;

        for (F* f : { &blocks, &samples })
        {
            // The path is chosen before init, on both instances alike.
            FetAccess::useFusedMultiplyAdd (*f, c.fused);
            f->init (96000.0f);
            f->setRatio (F::RatioAll);
            f->setRelease (F::Release50ms);
            f->setAttack (c.sideChain ? F::AttackInstant : F::Attack20us);
            f->setSideChain (c.sideChain);
        }

        std::vector<float> left (programme.left), right (programme.right);
        std::vector<float> expectedLeft (programme.left), expectedRight (programme.right);
        std::size_t start = 0;

        for (int block = 0; start < left.size(); ++block)
        {
            // The last block is cut down to the samples that remain.
            const auto n = std::min (blockSizes[block % 6], left.size() - start);
            // Input gain steps through 4, 7, 10, 13 and 16 dB block by block, with the output gain
            // at a third of it. The gains therefore never settle between blocks.
            const auto inputDb = static_cast<float> (4 + 3 * (block % 5));

            for (F* f : { &blocks, &samples })
            {
                f->setInput (inputDb);
                f->setOutput (inputDb / 3.0f);
            }

            // Off, the side chain is not read: the block call gets none.
            const auto* side = c.sideChain ? programme.sideChain.data() + start : nullptr;

            if (c.stereo)
                blocks.processStereoBlock (left.data() + start, right.data() + start, side, n);
            else
                blocks.processMonoBlock (left.data() + start, side, n);

            for (std::size_t i = start; i < start + n; ++i)
            {
                // The per-sample calls get zero when the side chain is off, since the block call
                // gets no side chain buffer at all.
                const auto s = c.sideChain ? programme.sideChain[i] : 0.0f;

                if (c.stereo)
                    samples.processStereo (expectedLeft[i], expectedRight[i], s);
                else
                    samples.processMono (expectedLeft[i], s);
            }

            // Compared after every block, so a divergence is reported at the block where it began.
            ASSERT_EQ (blocks.getGainReduction(), samples.getGainReduction()) << "block " << block;
            start += n;
        }

        for (std::size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (left[i], expectedLeft[i]) << "sample " << i;
            // In mono cases neither right vector is touched, so this check only matters for
            // stereo.
            ASSERT_EQ (right[i], expectedRight[i]) << "sample " << i;
        }
    }
}

// An instance that takes over another's state carries on exactly as the
// other would, mid-release and with settings moving, and allocates nothing.
TEST (FetBlocks, ACopiedStateCarriesOnBitForBit)
{
    using F = Fet<float>;
    const PellamTest::Programme<float> programme (20000, 43);
    F original, copy;

    for (F* f : { &original, &copy })
    {
        f->init (48000.0f);
        f->setRatio (F::RatioAll);
        f->setRelease (F::Release50ms);
        f->setAttack (F::AttackInstant);
        f->setSideChain (true);
    }

    // The copy starts from other settings and a different past.
    copy.setInput (-10.0f);
    original.setInput (18.0f);
    original.setOutput (6.0f);

    std::vector<float> left (programme.left), right (programme.right);
    const std::size_t half = left.size() / 2;
    // Only the original runs the first half; the copy never sees those samples.
    original.processStereoBlock (left.data(), right.data(), programme.sideChain.data(), half);

    copy.copyStateFrom (original);
    // The copy's buffers start from the original's processed first half, so both second halves
    // begin from identical data.
    std::vector<float> copyLeft (left), copyRight (right);

    for (F* f : { &original, &copy })
        f->setInput (12.0f); // a change while the gains are still gliding

    original.processStereoBlock (left.data() + half, right.data() + half, programme.sideChain.data() + half, left.size() - half);
    copy.processStereoBlock (copyLeft.data() + half, copyRight.data() + half, programme.sideChain.data() + half, left.size() - half);

    // The meter and every second-half sample must match exactly.
    EXPECT_EQ (copy.getGainReduction(), original.getGainReduction());

    for (std::size_t i = half; i < left.size(); ++i)
    {
        ASSERT_EQ (copyLeft[i], left[i]) << "sample " << i;
        ASSERT_EQ (copyRight[i], right[i]) << "sample " << i;
    }
}

} // namespace

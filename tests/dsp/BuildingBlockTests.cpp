/*
 * Tests, for each sample type, the compressor's small parts: the time-constant coefficient rule,
 * Smoother, Ballistics and Saturator. Smoothers and Ballistics are built by aggregate
 * initialisation with chosen fields, so each case starts from a known state. Expected figures are
 * compared within tolerances, or exactly where the code is meant to land on a value exactly, such
 * as a snapped target or a step built from binary fractions.
 */
#include "PellamInternal.h"
#include "TestSignals.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace
{

using namespace Pellam::detail;

// The fifth field, previous, is set away from start (1 for a start of 0, otherwise -start). This
// is the same value the init test expects, so the first step is not taken as converged.
template <typename T>
Smoother<T> makeTestSmoother (double sampleRate, double timeMs, float logConstant, T start)
{
    const auto rate = static_cast<T> (sampleRate);
    const auto time = static_cast<T> (timeMs);
    return { rate, time, timeConstantCoefficient (time, rate, T (logConstant)),
             start, start == T (0) ? T (1) : -start, T (logConstant) };
}

//==============================================================================
template <typename T>
class TimeConstantRule : public ::testing::Test {};
TYPED_TEST_SUITE (TimeConstantRule, PellamTest::SampleTypes);

TYPED_TEST (TimeConstantRule, GivesTheDocumentedCoefficients)
{
    using T = TypeParam;

    // 20 ms at 44.1 kHz is 882 steps, and (1 - 0.005207479)^882 is about 0.01, so 99 % of a step
    // is covered, as SmootherTest checks. 30 ms is 1323 steps, and 0.0007574 x 1323 is about 1,
    // which covers about 63 %.
    struct Case { float timeMs; float logConstant; float sampleRate; double expected; double tolerance; };

    // Tolerances are the precision the figures are quoted to; 30 ms carries
    // the single-precision cancellation in 1 - exp (x) near 1, which the
    // double instance does not have (0.00075738).
    const Case cases[] = {
        { 20.0f, logConstant99, 44100.0f, 0.005207479, 5e-9 },
        { 30.0f, logConstant63, 44100.0f, 0.0007573962, 2e-8 },
        { 1.0f, logConstant63, 44100.0f, 0.022473633, 5e-9 },
        { 0.02f, logConstant63, 176400.0f, 0.2473, 5e-5 },  // Attack20us, 44.1 kHz x 4
        { 0.0f, logConstant99, 96000.0f, 1.0, 0.0 },        // zero time follows at once
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.timeMs << " ms at " << c.sampleRate);
        const T k = timeConstantCoefficient (T (c.timeMs), T (c.sampleRate), T (c.logConstant));
        EXPECT_NEAR (static_cast<double> (k), c.expected, c.tolerance);
    }
}

//==============================================================================
template <typename T>
class SmootherTest : public ::testing::Test {};
TYPED_TEST_SUITE (SmootherTest, PellamTest::SampleTypes);

TYPED_TEST (SmootherTest, CoversTheDocumentedShareOfAStepInItsTime)
{
    using T = TypeParam;

    struct Case { double sampleRate; double timeMs; float logConstant; double share; };
    const Case cases[] = {
        { 44100.0, 20.0, logConstant99, 0.99 },  // 882 steps
        { 192000.0, 20.0, logConstant99, 0.99 },
        { 44100.0, 30.0, logConstant63, 0.633 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.timeMs << " ms at " << c.sampleRate);
        auto smoother = makeTestSmoother<T> (c.sampleRate, c.timeMs, c.logConstant, T (0));
        // The steps are the time in samples, rounded: 20 ms at 192 kHz is 3840. Starting from 0
        // towards 1, the value after that many steps is the share of the step covered.
        const auto steps = static_cast<int> (std::lround (c.timeMs * 0.001 * c.sampleRate));

        T value = T (0);
        for (int i = 0; i < steps; ++i)
            value = smoother.process (T (1));

        EXPECT_NEAR (static_cast<double> (value), c.share, 0.001);
    }
}

TYPED_TEST (SmootherTest, SnapsExactlyOntoAConstantTargetAndStaysThere)
{
    using T = TypeParam;

    struct Case { double timeMs; float logConstant; T start; T target; };
    const Case cases[] = {
        { 20.0, logConstant99, T (0), T (1) },
        { 20.0, logConstant99, T (1), T (1.9952623149688795) },
        { 20.0, logConstant99, T (1), T (0.001) },
        { 50.0, logConstant63, T (5), T (-5) },
        { 1100.0, logConstant63, T (0), T (1e-3) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.start << " -> " << c.target << " in " << c.timeMs << " ms");
        auto smoother = makeTestSmoother<T> (48000.0, c.timeMs, c.logConstant, c.start);

        int steps = 0;
        constexpr int maxSteps = 10'000'000;
        // The cap turns a smoother that only approaches the target, never reaching it exactly,
        // into a failure instead of an endless loop. The 1100 ms case alone is 52800 samples at 48
        // kHz.
        while (smoother.process (c.target) != c.target && steps < maxSteps)
            ++steps;

        ASSERT_LT (steps, maxSteps) << "never reached the target exactly";

        // Once reached, the target must hold exactly and not drift through rounding.
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (smoother.process (c.target), c.target);
    }
}

TYPED_TEST (SmootherTest, InitKeepsTheValueAndMakesTheNextStepLookUnconverged)
{
    using T = TypeParam;

    struct Case { T current; T expectedPrevious; };
    const Case cases[] = { { T (0), T (1) }, { T (0.5), T (-0.5) }, { T (-2), T (2) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "current " << c.current);
        auto smoother = makeTestSmoother<T> (44100.0, 20.0, logConstant99, c.current);
        // previous equal to current stands for a settled smoother, which init must undo without
        // moving current.
        smoother.previous = c.current; // as if it had just converged
        smoother.init (96000.0f);

        EXPECT_EQ (smoother.current, c.current);
        EXPECT_EQ (smoother.previous, c.expectedPrevious);
        EXPECT_EQ (smoother.sampleRate, T (96000));
        EXPECT_EQ (smoother.coefficient, timeConstantCoefficient (T (20), T (96000), T (logConstant99)));
    }
}

TYPED_TEST (SmootherTest, ZeroTimeReachesTheTargetOnTheFirstStep)
{
    using T = TypeParam;

    for (const T target : { T (0.25), T (1.5), T (-3) })
    {
        auto smoother = makeTestSmoother<T> (44100.0, 0.0, logConstant99, T (1));
        // A zero time gives a coefficient of exactly 1, so the first step lands on the target
        // whatever the start.
        EXPECT_EQ (smoother.coefficient, T (1));
        EXPECT_EQ (smoother.process (target), target);
    }
}

TYPED_TEST (SmootherTest, NaNTargetPropagates)
{
    using T = TypeParam;
    auto smoother = makeTestSmoother<T> (44100.0, 20.0, logConstant99, T (1));
    // A NaN target is not filtered out: it reaches both the output and the stored current value.
    EXPECT_TRUE (std::isnan (smoother.process (std::numeric_limits<T>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (smoother.current));
}

//==============================================================================
template <typename T>
class BallisticsTest : public ::testing::Test {};
TYPED_TEST_SUITE (BallisticsTest, PellamTest::SampleTypes);

TYPED_TEST (BallisticsTest, RisesWithAttackFallsWithReleaseIgnoresEqualAndNaN)
{
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();

    struct Case { const char* name; T input; T expected; };
    // State 0.5, attack coefficient 0.25, release coefficient 0.125.
    const Case cases[] = {
        { "rising", T (1.5), T (0.75) },
        { "falling", T (-0.5), T (0.375) },
        { "equal", T (0.5), T (0.5) },
        { "NaN", nan, T (0.5) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The fields in order are the rate, attack and release times in ms, attack coefficient
        // 0.25, release coefficient 0.125 and state 0.5. Rising to 1.5 gives 0.5 + 0.25 x 1.0 =
        // 0.75; falling to -0.5 gives 0.5 - 0.125 x 1.0 = 0.375. Binary fractions keep the
        // equality exact in both types, and a fresh instance per case stops state from carrying
        // over.
        Ballistics<T> ballistics { T (44100), T (1), T (10), T (0.25), T (0.125), T (0.5), T (logConstant63) };
        EXPECT_EQ (ballistics.process (c.input), c.expected);
        EXPECT_EQ (ballistics.state, c.expected);
    }
}

TYPED_TEST (BallisticsTest, InitRecomputesBothCoefficientsAndKeepsTheState)
{
    using T = TypeParam;
    // The release coefficient starts at 0, so the checked 0.022473633, the coefficient of 1 ms at
    // 44.1 kHz, can only come from init. A zero attack time gives exactly 1.
    Ballistics<T> ballistics { T (44100), T (0), T (1), T (1), T (0), T (0.25), T (logConstant63) };
    ballistics.init (44100.0f);

    EXPECT_EQ (ballistics.attackCoefficient, T (1));
    EXPECT_NEAR (static_cast<double> (ballistics.releaseCoefficient), 0.022473633, 5e-9);
    EXPECT_EQ (ballistics.state, T (0.25));
}

//==============================================================================
template <typename T>
class SaturatorTest : public ::testing::Test {};
TYPED_TEST_SUITE (SaturatorTest, PellamTest::SampleTypes);

TYPED_TEST (SaturatorTest, ShapesWithTanh)
{
    using T = TypeParam;

    struct Case { T input; double expected; };
    const Case cases[] = {
        { T (0), 0.0 }, { T (1), 0.7615942 }, { T (-1), -0.7615942 }, { T (0.5), 0.46211716 }, { T (20), 1.0 },
    };

    // One saturator serves every case, working in place on x. The expected values are plain tanh
    // within 1e-7, so an input of 20 saturates to 1.
    Saturator<T, 0, 1, 0> saturator;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "x = " << c.input);
        T x = c.input;
        saturator.process (x);
        EXPECT_NEAR (static_cast<double> (x), c.expected, 1e-7);
    }
}

TYPED_TEST (SaturatorTest, FactorEnvelopeStartsAtOneWithInstantRiseAndOneMillisecondFall)
{
    using T = TypeParam;
    const Saturator<T, 0, 1, 0> saturator;

    // A default saturator's envelope starts at 1, with attack coefficient 1 and the release
    // coefficient of 1 ms at 44.1 kHz from the coefficient test.
    EXPECT_EQ (saturator.ballistics.state, T (1));
    EXPECT_EQ (saturator.ballistics.attackCoefficient, T (1));
    EXPECT_NEAR (static_cast<double> (saturator.ballistics.releaseCoefficient), 0.022473633, 5e-9);
}

} // namespace

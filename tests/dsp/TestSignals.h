#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace PellamTest
{

using SampleTypes = ::testing::Types<float, double>;

// Uniform in [-1, 1) straight from the engine's bits: the standard
// distributions are not the same on every library, the engine is.
class Noise
{
public:
    explicit Noise (std::uint32_t seed) : engine (seed) {}

    double next()
    {
        return static_cast<double> (engine() >> 8) * 0x1p-23 - 1.0;
    }

private:
    std::mt19937 engine;
};

// Stereo programme material: noise under note-like envelopes (a fast rise, an
// exponential decay, random peaks from -26 dB to +6 dB), the two channels
// partly correlated, plus a side-chain signal that follows the left channel.
template <typename T>
struct Programme
{
    std::vector<T> left, right, sideChain;

    Programme (std::size_t numSamples, std::uint32_t seed, double sampleRate = 48000.0)
    {
        Noise noise (seed);
        const auto noteLength = static_cast<std::size_t> (sampleRate * 0.125);
        const double decayPerSample = std::exp (-1.0 / (0.05 * sampleRate));
        const double risePerSample = 1.0 - std::exp (-1.0 / (0.002 * sampleRate));

        double peak = 0.0, envelope = 0.0, decay = 1.0;

        for (std::size_t i = 0; i < numSamples; ++i)
        {
            if (i % noteLength == 0)
            {
                peak = std::pow (10.0, (noise.next() * 16.0 - 10.0) / 20.0);
                decay = 1.0;
            }

            decay *= decayPerSample;
            envelope += (peak * decay - envelope) * risePerSample;

            const double common = noise.next();
            left.push_back (static_cast<T> (envelope * (0.7 * common + 0.3 * noise.next())));
            right.push_back (static_cast<T> (envelope * (0.7 * common + 0.3 * noise.next())));
            sideChain.push_back (static_cast<T> (0.8 * static_cast<double> (left.back())));
        }
    }
};

} // namespace PellamTest

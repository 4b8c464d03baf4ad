// Per-sample cost of the compressor, driven the way the plug-in's chain
// drives it: 8x oversampling at 48 kHz (384 000 stereo samples per second),
// RatioAll, Release50ms, the settings refreshed once per oversampled block,
// and either the side-chain detector ("AttacK power" on: AttackInstant) or
// the programme detector (off: Attack20us).
//
// Counters: per_sample is the time of one call (a stereo pair or a mono
// sample); realtime_x is how many times faster than real time at 384 kHz
// (printed with a "/s" that is not meant: seconds of audio per second).

#include "Pellam.h"
#include "PellamInternal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0 * 8.0;
constexpr std::size_t numSamples = std::size_t (1) << 18; // 0.68 s at 384 kHz
constexpr std::size_t blockSize = 512 * 8;                // a 512-sample host block
constexpr double smash = 12.0;                            // "Smash", mid-travel

// Seeded noise under note-like envelopes (2 ms rise, 60 ms decay, a new note
// every 90 ms, peaks from -30 to +6 dB), partly correlated channels, and a
// side-chain signal high-passed from the left channel as the chain does.
template <typename T>
struct Programme
{
    std::vector<T> left, right, sideChain;

    Programme()
    {
        std::mt19937 engine (2024);
        const auto noise = [&engine] { return static_cast<double> (engine() >> 8) * 0x1p-23 - 1.0; };

        const auto noteLength = static_cast<std::size_t> (0.09 * sampleRate);
        const double decay = std::exp (-1.0 / (0.06 * sampleRate));
        const double rise = 1.0 - std::exp (-1.0 / (0.002 * sampleRate));
        const double highPass = std::exp (-2.0 * M_PI * 320.0 / sampleRate);

        double peak = 0.0, envelope = 0.0, lastLeft = 0.0, filtered = 0.0;

        for (std::size_t i = 0; i < numSamples; ++i)
        {
            if (i % noteLength == 0)
                peak = std::pow (10.0, (noise() * 18.0 - 12.0) / 20.0);

            peak *= decay;
            envelope += (peak - envelope) * rise;

            const double common = noise();
            const double l = envelope * (0.7 * common + 0.3 * noise());
            const double r = envelope * (0.7 * common + 0.3 * noise());
            filtered = highPass * (filtered + l - lastLeft);
            lastLeft = l;

            left.push_back (static_cast<T> (l));
            right.push_back (static_cast<T> (r));
            sideChain.push_back (static_cast<T> (filtered * smash * 0.25));
        }
    }
};

template <typename T>
const Programme<T>& programme()
{
    static const Programme<T> signal;
    return signal;
}

template <typename T, bool stereo, bool plain = false, bool blocks = false>
void processProgramme (benchmark::State& state)
{
    using Fet = Pellam::Compressor::Fet<T>;
    const bool sideChain = state.range (0) != 0;
    const auto& input = programme<T>();
    std::vector<T> outLeft (numSamples), outRight (numSamples);

    // As prepared by the chain.
    Fet fet;
    if constexpr (plain)
        Pellam::detail::FetAccess::useFusedMultiplyAdd (fet, false);
    fet.init (static_cast<float> (sampleRate));
    fet.setAttack (Fet::Attack800us);
    fet.setRatio (Fet::RatioAll);
    fet.setRelease (Fet::Release50ms);
    fet.setInput (T (0));

    for (auto _ : state)
    {
        for (std::size_t start = 0; start < numSamples; start += blockSize)
        {
            fet.setAttack (sideChain ? Fet::AttackInstant : Fet::Attack20us);
            fet.setSideChain (sideChain);
            fet.setOutput (static_cast<T> (sideChain ? smash / 1.5 : smash / 12.0));
            fet.setInput (static_cast<T> (smash - 1.0));

            if constexpr (blocks)
            {
                // The chain's way: the block operation, in place.
                std::copy_n (input.left.data() + start, blockSize, outLeft.data() + start);
                std::copy_n (input.right.data() + start, blockSize, outRight.data() + start);
                const T* side = sideChain ? input.sideChain.data() + start : nullptr;

                if constexpr (stereo)
                    fet.processStereoBlock (outLeft.data() + start, outRight.data() + start, side, blockSize);
                else
                    fet.processMonoBlock (outLeft.data() + start, side, blockSize);

                continue;
            }

            for (std::size_t i = start; i < start + blockSize; ++i)
            {
                T left = input.left[i];
                T right = input.right[i];
                const T side = sideChain ? input.sideChain[i] : T (0);

                if constexpr (stereo)
                    fet.processStereo (left, right, side);
                else
                    fet.processMono (left, side);

                outLeft[i] = left;
                outRight[i] = right;
            }
        }

        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    const auto samples = static_cast<double> (state.iterations()) * static_cast<double> (numSamples);
    state.SetItemsProcessed (static_cast<std::int64_t> (samples));
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

void FetFloatStereo (benchmark::State& state) { processProgramme<float, true> (state); }
void FetFloatMono (benchmark::State& state) { processProgramme<float, false> (state); }
void FetDoubleStereo (benchmark::State& state) { processProgramme<double, true> (state); }
// The path taken on processors without fused multiply-add (the same as the
// above where this one has none).
void FetFloatStereoPlain (benchmark::State& state) { processProgramme<float, true, true> (state); }
// The block operations the chain calls, one per oversampled block.
void FetFloatStereoBlock (benchmark::State& state) { processProgramme<float, true, false, true> (state); }
void FetFloatMonoBlock (benchmark::State& state) { processProgramme<float, false, false, true> (state); }
void FetFloatStereoPlainBlock (benchmark::State& state) { processProgramme<float, true, true, true> (state); }

} // namespace

BENCHMARK (FetFloatStereo)->ArgName ("sidechain")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (FetFloatMono)->ArgName ("sidechain")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (FetDoubleStereo)->ArgName ("sidechain")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (FetFloatStereoPlain)->ArgName ("sidechain")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (FetFloatStereoBlock)->ArgName ("sidechain")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (FetFloatMonoBlock)->ArgName ("sidechain")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (FetFloatStereoPlainBlock)->ArgName ("sidechain")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();

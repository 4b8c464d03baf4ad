#include "HalfBandOversampler.h"

#include <algorithm>

// Compiled with -ffp-contract=off (see plugin/CMakeLists.txt): a multiply and
// an add fused into one rounding would no longer give the framework's samples.
#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define QUILLON_OVERSAMPLER_SSE2 1
#else
 #define QUILLON_OVERSAMPLER_SSE2 0
#endif

namespace
{
// Four lanes: [left direct, left delayed, right direct, right delayed]. The
// same operation on every lane, so each lane computes what the framework
// computes for its channel and branch.
#if QUILLON_OVERSAMPLER_SSE2
using Vec = __m128;

inline Vec add (Vec a, Vec b) noexcept { return _mm_add_ps (a, b); }
inline Vec sub (Vec a, Vec b) noexcept { return _mm_sub_ps (a, b); }
inline Vec mul (Vec a, Vec b) noexcept { return _mm_mul_ps (a, b); }
inline Vec splat (float x) noexcept { return _mm_set1_ps (x); }
inline Vec lanes (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }

// [y0, y0, y2, y2] and [y1, y1, y3, y3]: the even and the odd output of
// each channel, as the next stage's input to both branches.
inline Vec evens (Vec y) noexcept { return _mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 2, 0, 0)); }
inline Vec odds (Vec y) noexcept { return _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 1, 1)); }

// [a0, b0, a2, b2]: two successive outputs of each channel as the next
// stage's direct and delayed input.
inline Vec pairUp (Vec a, Vec b) noexcept
{
    const auto t = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    return _mm_shuffle_ps (t, t, _MM_SHUFFLE (3, 1, 2, 0));
}

// Lanes 0 and 2 from a, lanes 1 and 3 from b.
inline Vec directFrom (Vec a, Vec b) noexcept
{
    const auto mask = _mm_castsi128_ps (_mm_setr_epi32 (-1, 0, -1, 0));
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

// The framework's snap: anything not beyond +-1e-8 (NaN included) becomes 0.
inline Vec snapToZero (Vec x) noexcept
{
    const auto limit = _mm_set1_ps (1.0e-8f);
    const auto keep = _mm_or_ps (_mm_cmplt_ps (x, _mm_set1_ps (-1.0e-8f)), _mm_cmpgt_ps (x, limit));
    return _mm_and_ps (keep, x);
}

inline Vec loadPairs (const float* a, const float* b) noexcept
{
    return _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (a)), reinterpret_cast<const __m64*> (b));
}

inline Vec loadPair (const float* a) noexcept
{
    return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (a));
}

inline void storePairs (Vec v, float* a, float* b) noexcept
{
    _mm_storel_pi (reinterpret_cast<__m64*> (a), v);
    _mm_storeh_pi (reinterpret_cast<__m64*> (b), v);
}

inline void storePair (Vec v, float* a) noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (a), v); }
inline float lane0 (Vec v) noexcept { return _mm_cvtss_f32 (v); }
inline float lane2 (Vec v) noexcept { return _mm_cvtss_f32 (_mm_movehl_ps (v, v)); }
#else
struct Vec
{
    float v[4];
};

inline Vec add (Vec a, Vec b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } }; }
inline Vec sub (Vec a, Vec b) noexcept { return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } }; }
inline Vec mul (Vec a, Vec b) noexcept { return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } }; }
inline Vec splat (float x) noexcept { return { { x, x, x, x } }; }
inline Vec lanes (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
inline Vec evens (Vec y) noexcept { return { { y.v[0], y.v[0], y.v[2], y.v[2] } }; }
inline Vec odds (Vec y) noexcept { return { { y.v[1], y.v[1], y.v[3], y.v[3] } }; }
inline Vec pairUp (Vec a, Vec b) noexcept { return { { a.v[0], b.v[0], a.v[2], b.v[2] } }; }
inline Vec directFrom (Vec a, Vec b) noexcept { return { { a.v[0], b.v[1], a.v[2], b.v[3] } }; }

inline Vec snapToZero (Vec x) noexcept
{
    for (auto& n : x.v)
        if (! (n < -1.0e-8f || n > 1.0e-8f))
            n = 0.0f;

    return x;
}

inline Vec loadPairs (const float* a, const float* b) noexcept { return { { a[0], a[1], b[0], b[1] } }; }
inline Vec loadPair (const float* a) noexcept { return { { a[0], a[1], 0.0f, 0.0f } }; }

inline void storePairs (Vec v, float* a, float* b) noexcept
{
    a[0] = v.v[0];
    a[1] = v.v[1];
    b[0] = v.v[2];
    b[1] = v.v[3];
}

inline void storePair (Vec v, float* a) noexcept
{
    a[0] = v.v[0];
    a[1] = v.v[1];
}

inline float lane0 (Vec v) noexcept { return v.v[0]; }
inline float lane2 (Vec v) noexcept { return v.v[2]; }
#endif

using Structure = juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure;

// The framework's stage settings at maximum quality: the first stage's
// transition is half as wide, and each later stage 10 dB less deep.
struct StageDesign
{
    float transitionUp, stopbandDbUp, transitionDown, stopbandDbDown;
};

StageDesign designOfStage (int stage)
{
    const auto first = stage == 0 ? 0.5f : 1.0f;
    return { 0.10f * first, -90.0f + 10.0f * (float) stage, 0.12f * first, -75.0f + 10.0f * (float) stage };
}

// The framework's equivalent single filter of a polyphase structure, for
// its group delay.
juce::dsp::IIR::Coefficients<float> equivalentFilter (Structure& structure)
{
    using Polynomial = juce::dsp::Polynomial<float>;
    constexpr auto one = 1.0f;
    Polynomial numerator1 ({ one }), denominator1 ({ one }), numerator2 ({ one }), denominator2 ({ one });

    const auto multiply = [] (auto& filters, Polynomial& numerator, Polynomial& denominator)
    {
        for (auto* f : filters)
        {
            const auto* c = f->getRawCoefficients();

            if (f->getFilterOrder() == 1)
            {
                numerator = numerator.getProductWith (Polynomial ({ c[0], c[1] }));
                denominator = denominator.getProductWith (Polynomial ({ one, c[2] }));
            }
            else
            {
                numerator = numerator.getProductWith (Polynomial ({ c[0], c[1], c[2] }));
                denominator = denominator.getProductWith (Polynomial ({ one, c[3], c[4] }));
            }
        }
    };

    multiply (structure.directPath, numerator1, denominator1);
    multiply (structure.delayedPath, numerator2, denominator2);

    auto numerator = numerator1.getProductWith (denominator2).getSumWith (numerator2.getProductWith (denominator1));
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<float> coefficients;
    coefficients.coefficients.clear();
    const auto inversion = one / denominator[0];

    for (int i = 0; i <= numerator.getOrder(); ++i)
        coefficients.coefficients.add (numerator[i] * inversion);

    for (int i = 1; i <= denominator.getOrder(); ++i)
        coefficients.coefficients.add (denominator[i] * inversion);

    return coefficients;
}

float groupDelayAtDc (Structure& structure)
{
    const auto phase = equivalentFilter (structure).getPhaseForFrequency (0.0001, 1.0);
    return static_cast<float> (-phase / (0.0001 * juce::MathConstants<double>::twoPi));
}
} // namespace

//==============================================================================
struct HalfBandOversampler::Kernel
{
    // One half-band filter: section k of the direct branch in lanes 0 and 2,
    // of the delayed branch in lanes 1 and 3. The direct branch has as many
    // sections as the delayed one or one more; that last one leaves the
    // delayed lanes as they are.
    struct Cascade
    {
        Vec alphas[maxSectionsPerBranch];
        int sections = 0;
        bool lastDirectOnly = false;

        Vec run (Vec* state, Vec x) const noexcept
        {
            for (int k = 0; k < sections; ++k)
            {
                const auto a = alphas[k];
                const auto out = add (mul (a, x), state[k]);
                state[k] = sub (x, mul (a, out));
                x = (lastDirectOnly && k == sections - 1) ? directFrom (out, x) : out;
            }

            return x;
        }
    };

    // The states of one pair of channels.
    struct Group
    {
        Vec up[maxStages][maxSectionsPerBranch];
        Vec down[maxStages][maxSectionsPerBranch];

        // The last output of each down stage: its delayed branch (lanes 1
        // and 3) is the next output's other half.
        Vec delay[maxStages];
    };

    std::array<Cascade, maxStages> upFilters, downFilters;
    std::vector<Group> groups;

    void reset() noexcept
    {
        for (auto& g : groups)
        {
            for (int s = 0; s < maxStages; ++s)
            {
                for (int k = 0; k < maxSectionsPerBranch; ++k)
                    g.up[s][k] = g.down[s][k] = splat (0.0f);

                g.delay[s] = splat (0.0f);
            }
        }
    }

    // Once per call, as the framework snaps each stage once per call.
    void snap (bool upStates, int numStages) noexcept
    {
        for (auto& g : groups)
        {
            auto& states = upStates ? g.up : g.down;
            const auto& cascades = upStates ? upFilters : downFilters;

            for (int s = 0; s < numStages; ++s)
                for (int k = 0; k < cascades[(size_t) s].sections; ++k)
                    states[s][k] = snapToZero (states[s][k]);
        }
    }

    // One input sample through stage `stage` and everything after it: the
    // 2^(numStages - stage) outputs of each channel go to l and r.
    template <int stage, int numStages, bool stereo>
    void upFrom (Group& g, Vec x, float* l, float* r) const noexcept
    {
        const auto y = upFilters[stage].run (g.up[stage], x);

        if constexpr (stage == numStages - 1)
        {
            if constexpr (stereo)
                storePairs (y, l, r);
            else
                storePair (y, l);
        }
        else
        {
            constexpr int half = 1 << (numStages - 1 - stage);
            upFrom<stage + 1, numStages, stereo> (g, evens (y), l, r);
            upFrom<stage + 1, numStages, stereo> (g, odds (y), l + half, r + half);
        }
    }

    // The output of down stage `stage` (lanes 0 and 2) from the
    // 2^(numStages - stage) samples of each channel at l and r.
    template <int stage, int numStages, bool stereo>
    Vec downTo (Group& g, const float* l, const float* r) const noexcept
    {
        Vec x;

        if constexpr (stage == numStages - 1)
        {
            if constexpr (stereo)
                x = loadPairs (l, r);
            else
                x = loadPair (l);
        }
        else
        {
            constexpr int half = 1 << (numStages - 1 - stage);
            const auto a = downTo<stage + 1, numStages, stereo> (g, l, r);
            const auto b = downTo<stage + 1, numStages, stereo> (g, l + half, r + half);
            x = pairUp (a, b);
        }

        const auto y = downFilters[stage].run (g.down[stage], x);
        const auto out = mul (add (odds (g.delay[stage]), y), splat (0.5f));
        g.delay[stage] = y;
        return out;
    }

    // Mono: the right pointers repeat the left ones and are not written.
    template <int numStages, bool stereo>
    void processUp (Group& g, const float* inL, const float* inR, float* outL, float* outR, size_t n) const noexcept
    {
        constexpr int factor = 1 << numStages;

        for (size_t i = 0; i < n; ++i)
        {
            const auto x = stereo ? lanes (inL[i], inL[i], inR[i], inR[i]) : lanes (inL[i], inL[i], 0.0f, 0.0f);
            upFrom<0, numStages, stereo> (g, x, outL + i * factor, outR + i * factor);
        }
    }

    template <int numStages, bool stereo>
    void processDown (Group& g, const float* inL, const float* inR, float* outL, float* outR, size_t n) const noexcept
    {
        constexpr int factor = 1 << numStages;

        for (size_t i = 0; i < n; ++i)
        {
            const auto y = downTo<0, numStages, stereo> (g, inL + i * factor, inR + i * factor);
            outL[i] = lane0 (y);

            if constexpr (stereo)
                outR[i] = lane2 (y);
        }
    }

    template <bool stereo>
    void runUp (int numStages, Group& g, const float* inL, const float* inR, float* outL, float* outR, size_t n) const noexcept
    {
        switch (numStages)
        {
            case 1: processUp<1, stereo> (g, inL, inR, outL, outR, n); break;
            case 2: processUp<2, stereo> (g, inL, inR, outL, outR, n); break;
            case 3: processUp<3, stereo> (g, inL, inR, outL, outR, n); break;
            case 4: processUp<4, stereo> (g, inL, inR, outL, outR, n); break;
            default: break;
        }
    }

    template <bool stereo>
    void runDown (int numStages, Group& g, const float* inL, const float* inR, float* outL, float* outR, size_t n) const noexcept
    {
        switch (numStages)
        {
            case 1: processDown<1, stereo> (g, inL, inR, outL, outR, n); break;
            case 2: processDown<2, stereo> (g, inL, inR, outL, outR, n); break;
            case 3: processDown<3, stereo> (g, inL, inR, outL, outR, n); break;
            case 4: processDown<4, stereo> (g, inL, inR, outL, outR, n); break;
            default: break;
        }
    }
};

//==============================================================================
HalfBandOversampler::HalfBandOversampler (size_t channels, size_t factorIndex)
    : numChannels (std::max<size_t> (1, channels)),
      numStages ((int) std::min<size_t> (factorIndex, (size_t) maxStages)),
      kernel (std::make_unique<Kernel>())
{
    kernel->groups.resize ((numChannels + 1) / 2);

    const auto fill = [] (Kernel::Cascade& cascade, Structure& structure)
    {
        // The framework's order: the direct branch, then the delayed one
        // without its leading unit delay.
        const auto direct = structure.directPath.size();
        const auto delayed = structure.delayedPath.size() - 1;
        jassert (direct <= maxSectionsPerBranch && (direct == delayed || direct == delayed + 1));

        cascade.sections = std::min (direct, maxSectionsPerBranch);
        cascade.lastDirectOnly = direct > delayed;

        for (int k = 0; k < cascade.sections; ++k)
        {
            const auto d = structure.directPath.getObjectPointer (k)->coefficients[0];
            const auto e = k < delayed ? structure.delayedPath.getObjectPointer (k + 1)->coefficients[0] : 0.0f;
            cascade.alphas[k] = lanes (d, e, d, e);
        }
    };

    float order = 1.0f;

    for (int s = 0; s < numStages; ++s)
    {
        const auto design = designOfStage (s);
        using Design = juce::dsp::FilterDesign<float>;
        auto structureUp = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (design.transitionUp, design.stopbandDbUp);
        auto structureDown = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (design.transitionDown, design.stopbandDbDown);
        fill (kernel->upFilters[(size_t) s], structureUp);
        fill (kernel->downFilters[(size_t) s], structureDown);

        // Summed as the framework sums it: each stage's delay at its own
        // rate, divided down to the host rate.
        const auto stageLatency = groupDelayAtDc (structureUp) + groupDelayAtDc (structureDown);
        order *= 2.0f;
        latency += stageLatency / order;
    }

    kernel->reset();
}

HalfBandOversampler::~HalfBandOversampler() = default;

void HalfBandOversampler::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    buffer.setSize ((int) numChannels, (int) (maximumNumberOfSamplesBeforeOversampling * getOversamplingFactor()), false, false, true);
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    buffer.clear();
    kernel->reset();
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept
{
    const auto channels = std::min (inputBlock.getNumChannels(), numChannels);
    const auto n = inputBlock.getNumSamples();
    const auto outSamples = n * getOversamplingFactor();
    jassert ((int) outSamples <= buffer.getNumSamples());

    if (numStages == 0)
    {
        for (size_t ch = 0; ch < channels; ++ch)
            buffer.copyFrom ((int) ch, 0, inputBlock.getChannelPointer (ch), (int) n);
    }
    else
    {
        for (size_t ch = 0, g = 0; ch < channels; ch += 2, ++g)
        {
            auto& group = kernel->groups[g];
            const auto* inL = inputBlock.getChannelPointer (ch);
            auto* outL = buffer.getWritePointer ((int) ch);

            if (ch + 1 < channels)
                kernel->runUp<true> (numStages, group, inL, inputBlock.getChannelPointer (ch + 1), outL, buffer.getWritePointer ((int) ch + 1), n);
            else
                kernel->runUp<false> (numStages, group, inL, inL, outL, outL, n);
        }

        kernel->snap (true, numStages);
    }

    return juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, channels).getSubBlock (0, outSamples);
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept
{
    const auto channels = std::min (outputBlock.getNumChannels(), numChannels);
    const auto n = outputBlock.getNumSamples();
    jassert ((int) (n * getOversamplingFactor()) <= buffer.getNumSamples());

    if (numStages == 0)
    {
        for (size_t ch = 0; ch < channels; ++ch)
            std::copy (buffer.getReadPointer ((int) ch), buffer.getReadPointer ((int) ch) + n, outputBlock.getChannelPointer (ch));

        return;
    }

    for (size_t ch = 0, g = 0; ch < channels; ch += 2, ++g)
    {
        auto& group = kernel->groups[g];
        const auto* inL = buffer.getReadPointer ((int) ch);
        auto* outL = outputBlock.getChannelPointer (ch);

        if (ch + 1 < channels)
            kernel->runDown<true> (numStages, group, inL, buffer.getReadPointer ((int) ch + 1), outL, outputBlock.getChannelPointer (ch + 1), n);
        else
            kernel->runDown<false> (numStages, group, inL, inL, outL, outL, n);
    }

    kernel->snap (false, numStages);
}

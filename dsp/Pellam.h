#pragma once

#include <cstddef>
#include <memory>

// FET-style compressor library. Plain C++: no framework dependency, no
// allocation after construction, one thread per instance.

namespace Pellam
{
namespace detail
{
struct FetAccess;
}

template <typename T>
class Processor
{
public:
    virtual ~Processor() = default;
    virtual void init (float sampleRate) = 0;
    virtual void processMono (T& sample, T sideChain) = 0;
    virtual void processStereo (T& left, T& right, T sideChain) = 0;
    virtual void setSideChain (bool enabled) = 0;
};

namespace Compressor
{

template <typename T>
class Fet : public Processor<T>
{
public:
    enum AttackType
    {
        Attack10ms = 0,
        Attack800us,
        Attack670us,
        Attack540us,
        Attack410us,
        Attack280us,
        Attack150us,
        Attack20us,
        AttackInstant
    };

    enum ReleaseType
    {
        Release1100ms = 0,
        Release925ms,
        Release750ms,
        Release575ms,
        Release400ms,
        Release225ms,
        Release50ms,
        ReleaseInstant
    };

    enum RatioType
    {
        Ratio1 = 0,
        Ratio2,
        Ratio4,
        Ratio8,
        Ratio12,
        Ratio20,
        RatioAll
    };

    Fet();
    ~Fet() override;

    Fet (const Fet&) = delete;
    Fet& operator= (const Fet&) = delete;
    Fet (Fet&&) = delete;
    Fet& operator= (Fet&&) = delete;

    void init (float sampleRate) override;
    void processMono (T& sample, T sideChain) override;
    void processStereo (T& left, T& right, T sideChain) override;
    void setSideChain (bool enabled) override;

    // A block at once: the same results as the per-sample calls in order,
    // with the path (fused multiply-add or plain) chosen once per block. The
    // arrays must not overlap; sideChain may be null while the side chain is
    // off (it is not read then).
    void processStereoBlock (T* left, T* right, const T* sideChain, std::size_t numSamples);
    void processMonoBlock (T* samples, const T* sideChain, std::size_t numSamples);

    void setInput (T decibels);
    void setOutput (T decibels);
    void setAttack (AttackType type);
    void setRelease (ReleaseType type);
    void setRatio (RatioType type);
    T getGainReduction() const;

    // The largest reduction and the sum of the reductions (dB, positive) of
    // every sample the block operations processed since the last call, which
    // starts both again: figures that do not depend on where blocks end.
    void takeReductionStats (T& peakDb, double& sumDb);

    // Returns envelopes and smoothers to their construction values
    // (settings such as ratio, times and gain targets are kept).
    void reset();

    // Takes over another instance's state and settings, without allocating:
    // a second instance can then run on beside this one with other settings.
    void copyStateFrom (const Fet& other);

    class Impl;

private:
    friend struct detail::FetAccess;
    std::unique_ptr<Impl> impl;
};

} // namespace Compressor
} // namespace Pellam

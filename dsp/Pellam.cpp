/*
 * Wraps a compressor kernel behind Fet<T>: each public call forwards to one FetKernel<T> held
 * through impl, created in the constructor. The per-sample and block calls take a fused
 * multiply-add kernel routine only when PELLAM_FUSED_PATH is compiled in, T is float and the
 * instance's fused flag is set; otherwise the plain routine runs, so double always takes the plain
 * path. detail::FetAccess reads and sets that flag. Templates are instantiated here for float and
 * double only.
 */
#include "Pellam.h"
#include "PellamKernel.h"

#include <cstddef>
#include <type_traits>

namespace Pellam
{
using detail::FetKernel;
using detail::fusedMultiplyAddAvailable;

//==============================================================================
namespace Compressor
{

// Impl adds no members, so *impl is a FetKernel<T> and assigning one Impl to another in
// copyStateFrom copies exactly the kernel's state.
template <typename T>
class Fet<T>::Impl final : public FetKernel<T>
{
};

template <typename T>
Fet<T>::Fet()
    : impl (std::make_unique<Impl>())
{
}

template <typename T>
Fet<T>::~Fet() = default;

template <typename T>
void Fet<T>::init (float sampleRate)
{
    impl->init (sampleRate);
}

template <typename T>
void Fet<T>::processMono (T& sample, T sideChain)
{
#if PELLAM_FUSED_PATH
    // The fused flag is tested on every sample here, while the block methods below test it once
    // per block.
    if constexpr (std::is_same_v<T, float>)
        if (impl->fused)
            return impl->processFused (sample, sideChain);
#endif
    impl->process (sample, sideChain);
}

template <typename T>
void Fet<T>::processStereo (T& left, T& right, T sideChain)
{
#if PELLAM_FUSED_PATH
    if constexpr (std::is_same_v<T, float>)
        if (impl->fused)
            return impl->processStereoFused (left, right, sideChain);
#endif
    // The template keyword is required because impl's type depends on T and processStereo is a
    // member template.
    impl->template processStereo<false> (left, right, sideChain);
}

template <typename T>
void Fet<T>::processStereoBlock (T* left, T* right, const T* sideChain, std::size_t numSamples)
{
#if PELLAM_FUSED_PATH
    if constexpr (std::is_same_v<T, float>)
        if (impl->fused)
            return impl->processStereoBlockFused (left, right, sideChain, numSamples);
#endif
    impl->processStereoBlockPlain (left, right, sideChain, numSamples);
}

template <typename T>
void Fet<T>::processMonoBlock (T* samples, const T* sideChain, std::size_t numSamples)
{
#if PELLAM_FUSED_PATH
    if constexpr (std::is_same_v<T, float>)
        if (impl->fused)
            return impl->processMonoBlockFused (samples, sideChain, numSamples);
#endif
    impl->processMonoBlockPlain (samples, sideChain, numSamples);
}

template <typename T>
void Fet<T>::setSideChain (bool enabled)
{
    impl->setSideChain (enabled);
}

template <typename T>
void Fet<T>::setInput (T decibels)
{
    impl->setInput (decibels);
}

template <typename T>
void Fet<T>::setOutput (T decibels)
{
    impl->setOutput (decibels);
}

template <typename T>
void Fet<T>::setAttack (AttackType type)
{
    // The enumerators start at 0 and count up, so the cast hands the kernel an index; for example,
    // Attack20us becomes 7.
    impl->setAttack (static_cast<std::size_t> (type));
}

template <typename T>
void Fet<T>::setRelease (ReleaseType type)
{
    impl->setRelease (static_cast<std::size_t> (type));
}

template <typename T>
void Fet<T>::setRatio (RatioType type)
{
    impl->setRatio (static_cast<std::size_t> (type));
}

template <typename T>
T Fet<T>::getGainReduction() const
{
    return impl->stereo.gainReduction;
}

template <typename T>
void Fet<T>::takeReductionStats (T& peakDb, double& sumDb)
{
    // Reading and then zeroing both totals makes each call report only what was gathered since the
    // previous call; a second call straight after returns 0 and 0.0.
    peakDb = impl->reductionPeak;
    sumDb = impl->reductionSum;
    impl->reductionPeak = T (0);
    impl->reductionSum = 0.0;
}

template <typename T>
void Fet<T>::reset()
{
    impl->reset();
}

template <typename T>
void Fet<T>::copyStateFrom (const Fet& other)
{
    // The address check skips assigning the kernel to itself.
    if (&other != this)
        *impl = *other.impl;
}

template class Fet<float>;
template class Fet<double>;

} // namespace Compressor

//==============================================================================
template <typename T>
bool detail::FetAccess::usesFusedMultiplyAdd (const Compressor::Fet<T>& fet) noexcept
{
    return fet.impl->fused;
}

template <typename T>
void detail::FetAccess::useFusedMultiplyAdd (Compressor::Fet<T>& fet, bool fused) noexcept
{
    // The flag can end up true only for float and only where fusedMultiplyAddAvailable reports
    // true; a request for double is stored as false.
    fet.impl->fused = fused && std::is_same_v<T, float> && fusedMultiplyAddAvailable();
}

template <typename T>
FetKernel<T>& detail::FetAccess::kernel (Compressor::Fet<T>& fet) noexcept
{
    return *fet.impl;
}

template FetKernel<float>& detail::FetAccess::kernel (Compressor::Fet<float>&) noexcept;
template FetKernel<double>& detail::FetAccess::kernel (Compressor::Fet<double>&) noexcept;
template bool detail::FetAccess::usesFusedMultiplyAdd (const Compressor::Fet<float>&) noexcept;
template bool detail::FetAccess::usesFusedMultiplyAdd (const Compressor::Fet<double>&) noexcept;
template void detail::FetAccess::useFusedMultiplyAdd (Compressor::Fet<float>&, bool) noexcept;
template void detail::FetAccess::useFusedMultiplyAdd (Compressor::Fet<double>&, bool) noexcept;
} // namespace Pellam

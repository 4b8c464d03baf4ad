// The compressor runs on the audio thread: after construction nothing may
// allocate. This binary replaces the global operator new so that allocations
// inside a CountingScope can be counted.

#include "Pellam.h"
#include "TestSignals.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

namespace
{

// Set only inside a CountingScope; while it is set, allocations from any thread are counted.
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

void* allocate (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);

    // A zero-byte request asks malloc for one byte, because a null from malloc (0) would make
    // operator new throw.
    return std::malloc (size == 0 ? 1 : size);
}

} // namespace

// The replacements pair malloc with free by design; GCC cannot see that
// through the inlined calls and warns about a mismatch.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// The throwing forms turn a null into bad_alloc; the nothrow forms below return the null instead.
void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
// Every form frees with free, which matches the malloc behind every form of new.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

namespace
{

// Scopes do not nest: an inner scope resets the count, and its destructor stops counting for the
// outer scope too.
class CountingScope
{
public:
    CountingScope()
    {
        allocations = 0;
        counting = true;
    }

    ~CountingScope() { counting = false; }

    long count() const { return allocations.load(); }
};

template <typename T>
class NoAllocation : public ::testing::Test {};
TYPED_TEST_SUITE (NoAllocation, PellamTest::SampleTypes);

TYPED_TEST (NoAllocation, AfterConstruction)
{
    using T = TypeParam;
    using F = Pellam::Compressor::Fet<T>;

    // The counter works: an explicit call cannot be optimised away.
    {
        // Without this check, a zero count below could also mean that the replaced operator new is
        // not the one in use.
        CountingScope scope;
        ::operator delete (::operator new (16));
        ASSERT_EQ (scope.count(), 1);
    }

    // The signal and both compressors are made before the scope opens, so their allocations are
    // not counted; only what runs after construction is.
    const PellamTest::Programme<T> programme (4800, 17);
    F fet, other;
    long count = 0;

    {
        CountingScope scope;
        // Init, at a new rate here and later back at 44.1 kHz, runs inside the scope and must not
        // allocate either.
        fet.init (88200.0f);
        fet.setRatio (F::RatioAll);
        fet.setAttack (F::Attack800us);
        fet.setRelease (F::Release50ms);
        fet.setInput (T (6));
        fet.setOutput (T (-1));

        // Both side-chain settings are run, each with a different attack, switched while the
        // compressor is running.
        for (const bool sideChain : { true, false })
        {
            fet.setSideChain (sideChain);
            fet.setAttack (sideChain ? F::AttackInstant : F::Attack20us);

            for (std::size_t i = 0; i < programme.left.size(); ++i)
            {
                // The mono copy of the left sample lets processMono run on the same signal as
                // processStereo.
                T left = programme.left[i], right = programme.right[i], mono = programme.left[i];
                fet.processStereo (left, right, programme.sideChain[i]);
                fet.processMono (mono, programme.sideChain[i]);
            }
        }

        static_cast<void> (fet.getGainReduction());
        other.copyStateFrom (fet);
        fet.reset();
        fet.init (44100.0f);
        // The count is read inside the scope but checked after it ends, so the assertion's own
        // allocations are not counted.
        count = scope.count();
    }

    EXPECT_EQ (count, 0);
}

} // namespace

#pragma once

#include <atomic>

// Counts operator new calls made by the current thread while a
// ScopedAllocationCount is alive.
namespace AllocationCounter
{
    extern thread_local bool counting;
    extern std::atomic<long> count;

    // ThreadSanitizer owns malloc and operator new, and a replacement of either
    // runs before it has started: that build counts nothing, and the tests
    // that need the count skip there (every other build runs them).
   #if defined (QUILLON_THREAD_SANITIZER)
    inline constexpr bool available = false;
   #else
    inline constexpr bool available = true;
   #endif
}

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() { AllocationCounter::counting = true; }
    ~ScopedAllocationCount() { AllocationCounter::counting = false; }
};

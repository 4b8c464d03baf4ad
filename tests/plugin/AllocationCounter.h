#pragma once

#include <atomic>

// Counts operator new calls made by the current thread while a
// ScopedAllocationCount is alive.
namespace AllocationCounter
{
    extern thread_local bool counting;
    extern std::atomic<long> count;
}

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() { AllocationCounter::counting = true; }
    ~ScopedAllocationCount() { AllocationCounter::counting = false; }
};

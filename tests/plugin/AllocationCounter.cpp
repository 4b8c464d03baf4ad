#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

thread_local bool AllocationCounter::counting = false;
std::atomic<long> AllocationCounter::count { 0 };

#if defined(QUILLON_THREAD_SANITIZER)

// Nothing replaced: see AllocationCounter::available.

#elif defined(__SANITIZE_ADDRESS__)

// The sanitizer owns malloc; count at operator new instead.
namespace
{
void* allocate (std::size_t size)
{
    if (AllocationCounter::counting)
        ++AllocationCounter::count;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }

// The nothrow forms too (std::stable_sort's buffer uses them): the sanitizer's
// own would be paired with the free below and reported as a mismatch.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (AllocationCounter::counting)
        ++AllocationCounter::count;

    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

#else

// Counting at malloc also catches the framework's HeapBlock and every
// operator new (which ends in malloc).
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)
{
    if (AllocationCounter::counting)
        ++AllocationCounter::count;

    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    if (AllocationCounter::counting)
        ++AllocationCounter::count;

    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    if (AllocationCounter::counting)
        ++AllocationCounter::count;

    return __libc_realloc (p, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    if (AllocationCounter::counting)
        ++AllocationCounter::count;

    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12;
}
}

#endif

/*
 * Counts allocations by standing between the program and its allocator: each allocating function
 * here notes the call in a per-thread tally, then passes it on. An instance reports how far the
 * tally has grown since its construction, so it must be built, read and destroyed on one thread.
 * With glibc the malloc family is replaced; elsewhere operator new and delete are, and direct
 * malloc calls go uncounted.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// A depth rather than a flag lets scopes nest. The tally is never reset: if an outer scope starts
// at 0 and an inner one at 2, three more allocations give 3 inside and 5 outside.
thread_local int countingDepth = 0;
thread_local long allocations = 0;

// Runs inside malloc itself, so allocating here would recurse.
void noteAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocations;
}
} // namespace

ScopedAllocationCount::ScopedAllocationCount() noexcept : start (allocations)
{
    ++countingDepth;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    --countingDepth;
}

long ScopedAllocationCount::count() const noexcept
{
    return allocations - start;
}

#if defined(__GLIBC__)

// JUCE's own containers take memory from malloc, not from operator new, so the C
// allocator is interposed (glibc keeps its own entry points under these names);
// operator new goes through malloc as well.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }
}

#else

namespace
{
void* allocate (std::size_t size)
{
    noteAllocation();

    // malloc may return null for size 0, but operator new must not, so one byte is requested.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

#endif

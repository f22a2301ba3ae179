/*
 * The replaced forms of new share one malloc wrapper, which bumps an atomic counter while a flag
 * is up; the deletes only free.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<bool> counting { false };
    std::atomic<int64_t> allocations { 0 };

    void* allocate (std::size_t size)
    {
        if (counting.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);

        // malloc may return null for zero bytes, which would pass for exhaustion here, so an empty
        // request asks for one byte.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace quillarbet::bench
{

void startCountingAllocations() noexcept
{
    // Zeroed before the flag goes up, so no allocation already counted is wiped.
    allocations = 0;
    counting = true;
}

int64_t stopCountingAllocations() noexcept
{
    counting = false;
    return allocations.load();
}

} // namespace quillarbet::bench

#pragma once

/** Counts the heap allocations that the current thread makes while an instance lives:
    malloc and its relatives (which JUCE's containers use) and operator new. Other
    threads and code outside the scope are not counted. */
class ScopedAllocationCount
{
  public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    long count() const noexcept;

  private:
    long start;
};

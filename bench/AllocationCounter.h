#pragma once

#include <cstdint>

namespace quillarbet::bench
{

/** Counts calls of the global operator new while counting is switched on. Linking
    AllocationCounter.cpp into a program replaces its global new and delete. */
void startCountingAllocations() noexcept;
int64_t stopCountingAllocations() noexcept;

} // namespace quillarbet::bench

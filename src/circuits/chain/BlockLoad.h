#pragma once

#include <cstdint>

namespace quillarbet
{

/** One block's share of the load statistics: what the processor adds up for the
    diagnostics after every block, and what the benchmark adds up for its figures, so
    that both report the same measure. Plain values; any thread, no allocation. */
struct BlockLoad
{
    int64_t availableNanoseconds; // how long the block's samples last, truncated
    double load;                  // the chain's time over the block's time
    bool late;                    // the chain took longer than the block lasts
};

/** The load of a block of `samples` at `rate` Hz that the chain took `usedNanoseconds`
    for. A rate not above 0 counts the block as lasting 1 ns, so nothing divides by 0. */
inline BlockLoad measureBlockLoad (int64_t usedNanoseconds, int samples, double rate) noexcept
{
    const double available = rate > 0.0 ? samples / rate * 1.0e9 : 1.0;
    return {(int64_t)available, (double)usedNanoseconds / available, (double)usedNanoseconds > available};
}

/** The per cent of real time that `usedNanoseconds` of work took out of
    `availableNanoseconds` of audio; 0 when no audio time passed. */
inline double percentOfRealTime (int64_t usedNanoseconds, int64_t availableNanoseconds) noexcept
{
    return availableNanoseconds > 0 ? (double)usedNanoseconds * 100.0 / (double)availableNanoseconds : 0.0;
}

} // namespace quillarbet

#pragma once

#include <atomic>
#include <cstdint>

/** One board row's statistics as the diagnostics show them: a copy of the board's
    StageMeter taken after every block, the peaks narrowed to float. Written by the
    audio thread and read by the message thread without a lock, so each field is an
    atomic of its own (fields read together may come from neighbouring blocks). */
struct StageStats
{
    std::atomic<int64_t> cpuNanoseconds{0}; // summed since the board was built
    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> outputPeak{0.0f};
    std::atomic<int> resets{0}; // restarts after a non-finite output
    std::atomic<int> model{0};  // row 1: s1_model in use; row 3: ts_ver; else 0
    std::atomic<bool> live{false};
    std::atomic<bool> resting{false};
};

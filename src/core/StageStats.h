#pragma once

#include <cstdint>

/** One board row's statistics as the diagnostics show them: a copy of the board's
    StageMeter taken after every block, the peaks narrowed to float. Written by the
    audio thread, read as they are by the message thread. */
struct StageStats
{
    int64_t cpuNanoseconds = 0; // summed since the board was built
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
    int resets = 0; // restarts after a non-finite output
    int model = 0;  // row 1: s1_model in use; row 3: ts_ver; else 0
    bool live = false;
    bool resting = false;
};

#pragma once

#include <cstdint>

namespace quillarbet
{

/** Which place on the board a stage takes, each with its own on switch. */
enum StageRow : int
{
    drawerFuzzRow, // logo_on, kind 0
    firstStageRow, // s1_on, kind s1_model + 1
    boostRow,      // kat_on, kind 4
    screamerRow,   // ts_on, kind 5
    stageRowCount
};

/** The six circuits of the board, in the order the board keeps them. */
enum CircuitKind : int
{
    fuzzKind,
    bluesBusterKind,
    bluesCourierKind,
    goldrushKind,
    kleanBoostKind,
    screamerKind,
    circuitKindCount
};

/** Per-row statistics for the diagnostics. Zero at construction and never reset:
    the peaks decay, the rest accumulate. */
struct StageMeter
{
    double inputPeak = 0.0;
    double outputPeak = 0.0;
    int64_t cpuNanoseconds = 0;
    int resets = 0; // restarts after a non-finite output
    bool live = false;
    bool resting = false;
};

} // namespace quillarbet

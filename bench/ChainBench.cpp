// Real-time factor, the largest block against its period, the late blocks and the heap
// allocations of the pedal chain while it processes: each row alone and the whole board,
// for each first-stage circuit, in live and quality mode, at 48 and 44.1 kHz in blocks of
// 32, 128 and 512, with each row's share of real time for the whole board; a quality
// change inside a block; and the fuzz row beside ngspice on the same netlist and step.
// The load figures are the measure the plug-in's diagnostics show (chain/BlockLoad.h,
// and the rows' own times from the board's stage meters).
// Not a test: it prints its measurements and whether they meet the targets.
//
// Each figure is the best of several runs on one core, spread over a few seconds: a
// shared or virtual machine only ever makes a run slower, and its slow spells last
// longer than a run, so the fastest run is the nearest to what the code costs.
#include "AllocationCounter.h"
#include "SpiceDeck.h"

#include "chain/BlockLoad.h"
#include "chain/PedalChain.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

using namespace quillarbet;

namespace
{
struct Result
{
    double realTimeFactor;
    double worstBlockLoad;            // largest block time over its period
    double switchBlockLoad;           // the block in which the quality mode changed, over its period
    int64_t allocations;              // after prepare, while processing
    int lateBlocks;                   // blocks that took longer than they last
    double rowPercent[stageRowCount]; // each row's per cent of real time, as the diagnostics show it
};

struct Setup
{
    const char* name;
    void (*setUp) (ChainParameters&);
};

void firstStage (ChainParameters& p, int model)
{
    p.s1_on = true;
    p.s1_model = model;
    p.s1_gain = 0.7;
}

void everyRow (ChainParameters& p, int model)
{
    p.logo_on = p.kat_on = p.ts_on = true;
    firstStage (p, model);
}

/** Each row alone, then the whole board with every row on, for each first-stage circuit. */
const Setup setups[] = {
    {"Screamer", [] (ChainParameters& p) { p.ts_on = true; }},
    {"Klean Boost", [] (ChainParameters& p) { p.kat_on = true; }},
    {"fuzz", [] (ChainParameters& p) { p.logo_on = true; }},
    {"Blues Buster", [] (ChainParameters& p) { firstStage (p, 0); }},
    {"Blues Courier", [] (ChainParameters& p) { firstStage (p, 1); }},
    {"Goldrush", [] (ChainParameters& p) { firstStage (p, 2); }},
    {"board, Buster", [] (ChainParameters& p) { everyRow (p, 0); }},
    {"board, Courier", [] (ChainParameters& p) { everyRow (p, 1); }},
    {"board, Goldrush", [] (ChainParameters& p) { everyRow (p, 2); }},
};
constexpr size_t firstBoard = 6;

ChainParameters configured (const Setup& s)
{
    ChainParameters p;
    p.logo_on = p.s1_on = p.kat_on = p.ts_on = false;
    p.ts_drive = 0.7;
    s.setUp (p);
    return p;
}

/** Runs `seconds` of a plucked low G through the chain in blocks. With switchQuality,
    the quality mode is asked to change half-way, as the processor does when a host
    starts or stops rendering offline. */
Result measure (double rate, int block, const ChainParameters& p, bool quality, double seconds,
                bool switchQuality = false)
{
    auto chain = std::make_unique<PedalChain>();
    chain->board.incoming = p;
    chain->board.qualityMode = quality;
    chain->prepare (rate);

    const int total = (int)(rate * seconds);
    std::vector<double> left ((size_t)block), right ((size_t)block);
    double phase = 0.0;
    const double step = 2.0 * M_PI * 196.0 / rate; // a low G string, loud enough to clip

    using clock = std::chrono::steady_clock;
    int64_t used = 0, available = 0;
    double worst = 0.0, switchLoad = 0.0;
    int late = 0;
    int64_t rowStart[stageRowCount];
    for (int row = 0; row < stageRowCount; ++row)
        rowStart[row] = chain->board.meters[row].cpuNanoseconds;

    ScopedAllocationCount counted;
    for (int done = 0; done < total; done += block)
    {
        for (int i = 0; i < block; ++i)
        {
            left[(size_t)i] = right[(size_t)i] = 0.5 * std::sin (phase) + 0.1 * std::sin (3.01 * phase);
            phase += step;
        }

        if (switchQuality && done >= total / 2)
            chain->board.qualityWanted = !quality;

        const bool before = chain->board.qualityMode;
        const auto start = clock::now();
        chain->process (left.data(), right.data(), block, false);
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds> (clock::now() - start).count();
        const auto load = measureBlockLoad ((int64_t)took, block, rate);
        used += (int64_t)took;
        available += load.availableNanoseconds;
        late += load.late ? 1 : 0;
        worst = std::max (worst, load.load);
        if (chain->board.qualityMode != before)
            switchLoad = load.load;
    }

    Result result{100.0 / percentOfRealTime (used, available), worst, switchLoad, (int64_t)counted.count(), late, {}};
    for (int row = 0; row < stageRowCount; ++row)
        result.rowPercent[row] = percentOfRealTime (chain->board.meters[row].cpuNanoseconds - rowStart[row], available);
    return result;
}

Result bestOf (int runs, double rate, int block, const ChainParameters& p, bool quality, double seconds,
               bool switchQuality = false)
{
    Result best{0.0, 0.0, 0.0, 0, 0, {}};
    for (int run = 0; run < runs; ++run)
    {
        if (run > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (150));
        const auto r = measure (rate, block, p, quality, seconds, switchQuality);
        if (run == 0 || r.realTimeFactor > best.realTimeFactor)
            std::copy (std::begin (r.rowPercent), std::end (r.rowPercent), std::begin (best.rowPercent));
        best.realTimeFactor = std::max (best.realTimeFactor, r.realTimeFactor);
        best.worstBlockLoad = run == 0 ? r.worstBlockLoad : std::min (best.worstBlockLoad, r.worstBlockLoad);
        best.switchBlockLoad = run == 0 ? r.switchBlockLoad : std::min (best.switchBlockLoad, r.switchBlockLoad);
        best.allocations = std::max (best.allocations, r.allocations);
        best.lateBlocks = run == 0 ? r.lateBlocks : std::min (best.lateBlocks, r.lateBlocks);
    }
    return best;
}

/** The fuzz row's own time and ngspice's for the same netlist, step and duration. */
void fuzzBesideSpice (double seconds)
{
    const auto fuzzAlone = configured (setups[2]);
    auto board = std::make_unique<PedalBoard>();
    board->incoming = fuzzAlone;
    board->prepare (48000.0);

    const auto ours = bestOf (3, 48000.0, 128, fuzzAlone, false, seconds);
    if (!test::ngspiceAvailable())
    {
        std::printf ("\nfuzz beside ngspice: ngspice is not installed\n");
        return;
    }

    // The same 196 Hz drive that the row's netlist sees, the supply and reference at rest.
    const auto& solver = board->fuzz.solver;
    const double spice = test::spiceTransientSeconds (solver,
                                                      {{0.0, board->fuzz.driveSwing, 196.0},
                                                       {board->fuzz.supplyVolts, 0.0, 0.0},
                                                       {FuzzCircuit::referenceVolts, 0.0, 0.0}},
                                                      1.0 / solver.sampleRate, seconds);
    const double spiceFactor = seconds / spice;

    std::printf ("\nfuzz row beside ngspice, %.1f s at %.0f Hz: the row %.1fx real time, ngspice %.2fx; "
                 "the row is %.0fx faster\n",
                 seconds, solver.sampleRate, ours.realTimeFactor, spiceFactor, ours.realTimeFactor / spiceFactor);
    std::printf ("fuzz row at least 75x faster than ngspice: %s\n",
                 ours.realTimeFactor / spiceFactor >= 75.0 ? "met" : "MISSED");
}

/** Stays on the core the program started on: the scheduler put it where there was
    room, and a fixed first core is where every other pinned program goes too. */
void pinToOneCore()
{
#if defined(__linux__)
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (cpu, &set);
    sched_setaffinity (0, sizeof set, &set);
#endif
}
} // namespace

int main()
{
    // The counter must see an allocation, or its zeros below would prove nothing.
    {
        ScopedAllocationCount counted;
        ::operator delete (::operator new (16)); // a direct call, which the compiler may not elide
        if (counted.count() != 1)
        {
            std::printf ("the allocation counter is not in effect\n");
            return 2;
        }
    }

    pinToOneCore();
    const double seconds = 2.0;
    const int runs = 5;
    bool allocationFree = true;

    std::printf ("Each row alone and the whole board; best of %d runs of %.0f s each, on one core\n", runs, seconds);
    std::printf ("%-16s %-8s %-6s %-8s %12s %12s %6s %12s\n", "setup", "rate", "block", "mode", "x real time",
                 "worst block", "late", "allocations");

    // The live figure of each row alone at 48 kHz in blocks of 128, with its target.
    struct Target
    {
        const char* name;
        double minimum;
        double measured;
    };
    Target targets[] = {
        {"Screamer", 150.0, 0.0}, {"Klean Boost", 100.0, 0.0}, {"fuzz", 30.0, 0.0}, {"Goldrush", 100.0, 0.0}};
    double boardFactor[std::size (setups)] = {};
    Result boardLive48k128[std::size (setups)] = {};
    double worstLive128 = 0.0;
    const char* worstLive128Setup = "";

    for (size_t k = 0; k < std::size (setups); ++k)
        for (double rate : {48000.0, 44100.0})
            for (int block : {32, 128, 512})
                for (bool quality : {false, true})
                {
                    const auto& setup = setups[k];
                    const auto result = bestOf (runs, rate, block, configured (setup), quality, seconds);
                    std::printf ("%-16s %-8.0f %-6d %-8s %12.1f %11.1f%% %6d %12lld\n", setup.name, rate, block,
                                 quality ? "quality" : "live", result.realTimeFactor, result.worstBlockLoad * 100.0,
                                 result.lateBlocks, (long long)result.allocations);

                    allocationFree = allocationFree && result.allocations == 0;
                    if (quality || block != 128)
                        continue;

                    if (result.worstBlockLoad > worstLive128)
                    {
                        worstLive128 = result.worstBlockLoad;
                        worstLive128Setup = setup.name;
                    }

                    if (rate == 48000.0)
                    {
                        boardFactor[k] = result.realTimeFactor;
                        boardLive48k128[k] = result;
                        for (auto& t : targets)
                            if (std::string (t.name) == setup.name)
                                t.measured = result.realTimeFactor;
                    }
                }

    // What the diagnostics' rows show for the whole board: each row's share of real time.
    std::printf ("\nEach row's share of real time, whole board, live, 48 kHz, blocks of 128 (the diagnostics' CPU "
                 "column)\n");
    std::printf ("%-16s %10s %12s %12s %10s %10s\n", "setup", "drawer", "right tape", "middle tape", "left tape",
                 "chain");
    for (size_t k = firstBoard; k < std::size (setups); ++k)
    {
        const auto& r = boardLive48k128[k];
        std::printf ("%-16s %9.2f%% %11.2f%% %11.2f%% %9.2f%% %9.2f%%\n", setups[k].name, r.rowPercent[drawerFuzzRow],
                     r.rowPercent[firstStageRow], r.rowPercent[boostRow], r.rowPercent[screamerRow],
                     100.0 / r.realTimeFactor);
    }

    // A quality change inside a block: every circuit prepared again, then a fade back in.
    std::printf ("\nQuality change half-way through, whole board; best of %d runs\n", runs);
    std::printf ("%-16s %-8s %-6s %-18s %18s %12s\n", "setup", "rate", "block", "change", "changing block",
                 "allocations");
    for (size_t k = firstBoard; k < std::size (setups); ++k)
        for (double rate : {48000.0, 44100.0})
            for (int block : {128, 512})
                for (bool quality : {false, true})
                {
                    const auto result = bestOf (runs, rate, block, configured (setups[k]), quality, seconds, true);
                    std::printf ("%-16s %-8.0f %-6d %-18s %17.1f%% %12lld\n", setups[k].name, rate, block,
                                 quality ? "quality to live" : "live to quality", result.switchBlockLoad * 100.0,
                                 (long long)result.allocations);
                    allocationFree = allocationFree && result.allocations == 0;
                }

    std::printf ("\nzero allocations after prepare, quality changes included: %s\n", allocationFree ? "met" : "MISSED");
    for (size_t k = firstBoard; k < std::size (setups); ++k)
        std::printf ("%s, live, every row on, 48 kHz, at least 12x real time: %s (%.1fx)\n", setups[k].name,
                     boardFactor[k] >= 12.0 ? "met" : "MISSED", boardFactor[k]);
    std::printf ("worst 128-sample block in live mode under 25%% of its period: %s (%.1f%%, %s)\n",
                 worstLive128 < 0.25 ? "met" : "MISSED", worstLive128 * 100.0, worstLive128Setup);
    for (const auto& t : targets)
        std::printf ("%s row alone, live, 48 kHz, at least %.0fx real time: %s (%.0fx)\n", t.name, t.minimum,
                     t.measured >= t.minimum ? "met" : "MISSED", t.measured);

    fuzzBesideSpice (0.5);
    return allocationFree ? 0 : 1;
}

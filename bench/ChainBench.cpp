// Real-time factor and heap allocations of the pedal chain while it processes, row by
// row, and the fuzz row beside ngspice on the same netlist and step.
// Not a test: it prints its measurements and whether they meet the targets.
//
// Each figure is the best of several runs on one core, spread over a few seconds: a
// shared or virtual machine only ever makes a run slower, and its slow spells last
// longer than a run, so the fastest run is the nearest to what the code costs.
#include "AllocationCounter.h"
#include "SpiceDeck.h"

#include "chain/PedalChain.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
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
        double worstBlockLoad; // largest block time over its period
        int64_t allocations;
    };

    struct Row
    {
        const char* name;
        int row;
        int s1Model;
    };

    const Row rows[] = { { "Screamer", screamerRow, 0 }, { "Klean Boost", boostRow, 0 },
                         { "fuzz", drawerFuzzRow, 0 }, { "Goldrush", firstStageRow, 2 },
                         { "Blues Courier", firstStageRow, 1 } };

    ChainParameters alone (const Row& r)
    {
        ChainParameters p;
        p.logo_on = r.row == drawerFuzzRow;
        p.s1_on = r.row == firstStageRow;
        p.kat_on = r.row == boostRow;
        p.ts_on = r.row == screamerRow;
        p.s1_model = r.s1Model;
        p.ts_drive = 0.7;
        return p;
    }

    Result measure (double rate, int block, const ChainParameters& p, bool quality, double seconds)
    {
        auto chain = std::make_unique<PedalChain>();
        chain->board.incoming = p;
        chain->board.qualityMode = quality;
        chain->prepare (rate);

        const int total = (int) (rate * seconds);
        std::vector<double> left ((size_t) block), right ((size_t) block);
        double phase = 0.0;
        const double step = 2.0 * M_PI * 196.0 / rate; // a low G string, loud enough to clip

        using clock = std::chrono::steady_clock;
        double busy = 0.0, worst = 0.0;
        const double period = block / rate;

        ScopedAllocationCount counted;
        for (int done = 0; done < total; done += block)
        {
            for (int i = 0; i < block; ++i)
            {
                left[(size_t) i] = right[(size_t) i] = 0.5 * std::sin (phase) + 0.1 * std::sin (3.01 * phase);
                phase += step;
            }

            const auto start = clock::now();
            chain->process (left.data(), right.data(), block, false);
            const double took = std::chrono::duration<double> (clock::now() - start).count();
            busy += took;
            worst = std::max (worst, took / period);
        }

        return { (total / rate) / busy, worst, (int64_t) counted.count() };
    }

    Result bestOf (int runs, double rate, int block, const ChainParameters& p, bool quality, double seconds)
    {
        Result best { 0.0, 0.0, 0 };
        for (int run = 0; run < runs; ++run)
        {
            if (run > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (150));
            const auto r = measure (rate, block, p, quality, seconds);
            best.realTimeFactor = std::max (best.realTimeFactor, r.realTimeFactor);
            best.worstBlockLoad = run == 0 ? r.worstBlockLoad : std::min (best.worstBlockLoad, r.worstBlockLoad);
            best.allocations = std::max (best.allocations, r.allocations);
        }
        return best;
    }

    /** The fuzz row's own time and ngspice's for the same netlist, step and duration. */
    void fuzzBesideSpice (double seconds)
    {
        auto board = std::make_unique<PedalBoard>();
        board->incoming = alone (rows[2]);
        board->prepare (48000.0);

        const auto ours = bestOf (3, 48000.0, 128, alone (rows[2]), false, seconds);
        if (! test::ngspiceAvailable())
        {
            std::printf ("\nfuzz beside ngspice: ngspice is not installed\n");
            return;
        }

        // The same 196 Hz drive that the row's netlist sees, the supply and reference at rest.
        const auto& solver = board->fuzz.solver;
        const double spice = test::spiceTransientSeconds (
            solver,
            { { 0.0, board->fuzz.driveSwing, 196.0 }, { board->fuzz.supplyVolts, 0.0, 0.0 }, { FuzzCircuit::referenceVolts, 0.0, 0.0 } },
            1.0 / solver.sampleRate, seconds);
        const double spiceFactor = seconds / spice;

        std::printf ("\nfuzz row beside ngspice, %.1f s at %.0f Hz: the row %.1fx real time, ngspice %.2fx; "
                     "the row is %.0fx faster\n",
                     seconds, solver.sampleRate, ours.realTimeFactor, spiceFactor, ours.realTimeFactor / spiceFactor);
        std::printf ("fuzz row at least 75x faster than ngspice: %s\n",
                     ours.realTimeFactor / spiceFactor >= 75.0 ? "met" : "MISSED");
    }

    void pinToOneCore()
    {
#if defined(__linux__)
        cpu_set_t set;
        CPU_ZERO (&set);
        if (sched_getaffinity (0, sizeof set, &set) == 0)
        {
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET (cpu, &set))
                {
                    CPU_ZERO (&set);
                    CPU_SET (cpu, &set);
                    sched_setaffinity (0, sizeof set, &set);
                    break;
                }
        }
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
    const int runs = 10;
    bool allocationFree = true;

    std::printf ("Each row alone; best of %d runs of %.0f s each, on one core\n", runs, seconds);
    std::printf ("%-12s %-8s %-6s %-8s %12s %12s %12s\n", "row", "rate", "block", "mode", "x real time", "worst block",
                 "allocations");

    // The live figure of each row at 48 kHz in blocks of 128, with its target.
    struct Target { const char* name; double minimum; double measured; };
    Target targets[] = { { "Screamer", 150.0, 0.0 }, { "Klean Boost", 100.0, 0.0 }, { "fuzz", 30.0, 0.0 },
                         { "Goldrush", 100.0, 0.0 }, { "Blues Courier", 30.0, 0.0 } };

    for (size_t r = 0; r < std::size (rows); ++r)
    {
        const bool everyShape = r == 0; // the Screamer row at both rates and every block size
        for (double rate : { 48000.0, 44100.0 })
            for (int block : { 32, 128, 512 })
                for (bool quality : { false, true })
                {
                    if (! everyShape && (rate != 48000.0 || block != 128))
                        continue;

                    const auto result = bestOf (runs, rate, block, alone (rows[r]), quality, seconds);
                    std::printf ("%-12s %-8.0f %-6d %-8s %12.1f %11.1f%% %12lld\n", rows[r].name, rate, block,
                                 quality ? "quality" : "live", result.realTimeFactor, result.worstBlockLoad * 100.0,
                                 (long long) result.allocations);

                    allocationFree = allocationFree && result.allocations == 0;
                    if (rate == 48000.0 && ! quality && block == 128)
                        targets[r].measured = result.realTimeFactor;
                }
    }

    std::printf ("\nzero allocations while processing: %s\n", allocationFree ? "met" : "MISSED");
    for (const auto& t : targets)
        std::printf ("%s row alone, live, 48 kHz, at least %.0fx real time: %s (%.0fx)\n", t.name, t.minimum,
                     t.measured >= t.minimum ? "met" : "MISSED", t.measured);

    fuzzBesideSpice (0.5);
    return allocationFree ? 0 : 1;
}

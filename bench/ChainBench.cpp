// Real-time factor and heap allocations of the pedal chain while it processes.
// Not a test: it prints its measurements and whether they meet the targets.
//
// Each figure is the best of several runs on one core: a shared machine only ever
// makes a run slower, so the fastest run is the nearest to what the code costs.
#include "AllocationCounter.h"

#include "chain/PedalChain.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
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
        const int64_t allocations = counted.count();

        return { (total / rate) / busy, worst, allocations };
    }

    Result bestOf (int runs, double rate, int block, const ChainParameters& p, bool quality, double seconds)
    {
        Result best { 0.0, 0.0, 0 };
        for (int run = 0; run < runs; ++run)
        {
            const auto r = measure (rate, block, p, quality, seconds);
            best.realTimeFactor = std::max (best.realTimeFactor, r.realTimeFactor);
            best.worstBlockLoad = run == 0 ? r.worstBlockLoad : std::min (best.worstBlockLoad, r.worstBlockLoad);
            best.allocations = std::max (best.allocations, r.allocations);
        }
        return best;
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

    ChainParameters screamerAlone()
    {
        ChainParameters p;
        p.logo_on = p.s1_on = p.kat_on = false;
        p.ts_on = true;
        p.ts_drive = 0.7;
        return p;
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
    double liveScreamerAt48 = 0.0;

    std::printf ("Screamer row alone; best of %d runs of %.0f s each, on one core\n", runs, seconds);
    std::printf ("%-10s %-6s %-8s %12s %12s %12s\n", "rate", "block", "mode", "x real time", "worst block", "allocations");

    for (double rate : { 48000.0, 44100.0 })
        for (int block : { 32, 128, 512 })
            for (bool quality : { false, true })
            {
                const auto r = bestOf (runs, rate, block, screamerAlone(), quality, seconds);
                std::printf ("%-10.0f %-6d %-8s %12.1f %11.1f%% %12lld\n", rate, block, quality ? "quality" : "live",
                             r.realTimeFactor, r.worstBlockLoad * 100.0, (long long) r.allocations);

                allocationFree = allocationFree && r.allocations == 0;
                if (rate == 48000.0 && ! quality && block == 128)
                    liveScreamerAt48 = r.realTimeFactor;
            }

    std::printf ("\nzero allocations while processing: %s\n", allocationFree ? "met" : "MISSED");
    std::printf ("Screamer row alone, live, 48 kHz, at least 150x real time: %s (%.0fx)\n",
                 liveScreamerAt48 >= 150.0 ? "met" : "MISSED", liveScreamerAt48);
    return allocationFree ? 0 : 1;
}

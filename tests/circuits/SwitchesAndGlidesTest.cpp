// No click and no non-finite sample when the first stage crossfades between its
// circuits, when the quality mode changes, or when a knob glides: the largest
// sample-to-sample step after the change stays within that of steady runs at the
// settings it passes through.
#include "BoardFixture.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace quillarbet;

namespace
{
constexpr double rate = 48000.0;
constexpr int changeAt = 12032; // a quarter of a second in, at a block boundary
constexpr size_t window = 9600; // 200 ms from the change
constexpr double margin = 1.1;  // a click is many times larger

struct Input
{
    const char* name;
    std::vector<double> samples;
};

const std::vector<Input>& inputs()
{
    static const std::vector<Input> all{{"0.1 sine", test::sine (24000, 220.0, rate, 0.1)},
                                        {"1.0 sine", test::sine (24000, 220.0, rate, 1.0)},
                                        {"plucked string", test::pluckedString (24000, 110.0, rate, 0.8)}};
    return all;
}

/** The board's output for x, in blocks of 128, with `change` made at changeAt. */
std::vector<double> play (const ChainParameters& p, bool quality, const std::vector<double>& x,
                          const std::function<void (PedalBoard&)>& change = {})
{
    PedalBoard board;
    board.incoming = p;
    board.qualityMode = quality;
    board.prepare (rate);

    std::vector<double> y (x), right (x.size());
    for (size_t start = 0; start < x.size(); start += 128)
    {
        if ((int)start == changeAt && change)
            change (board);
        board.process (y.data() + start, right.data() + start, (int)std::min<size_t> (128, x.size() - start), true);
    }
    return y;
}

double jumpAfterChange (const std::vector<double>& y)
{
    return test::largestJump (y, changeAt - 1, changeAt + window);
}

/** Checks one change against the steady runs that bound it. */
void expectNoClick (const std::string& what, const std::vector<double>& changed,
                    const std::vector<std::vector<double>>& steady)
{
    for (double v : changed)
        ASSERT_TRUE (std::isfinite (v)) << what;

    double reference = 0.0;
    for (const auto& y : steady)
        reference = std::max (reference, jumpAfterChange (y));

    EXPECT_LE (jumpAfterChange (changed), margin * reference) << what << ": steady runs step at most " << reference;
}
} // namespace

TEST (SwitchesAndGlides, FirstStageCrossfadeDoesNotClick)
{
    const std::pair<int, int> changes[] = {{0, 2}, {2, 0}, {0, 1}, {1, 2}};

    for (const auto& [from, to] : changes)
        for (const auto& in : inputs())
        {
            auto before = test::allOff();
            before.s1_on = true;
            before.s1_model = from;
            auto after = before;
            after.s1_model = to;

            const auto y = play (before, false, in.samples, [&after] (PedalBoard& b) { b.incoming = after; });
            expectNoClick ("s1_model " + std::to_string (from) + " to " + std::to_string (to) + ", " + in.name, y,
                           {play (before, false, in.samples), play (after, false, in.samples)});
        }
}

TEST (SwitchesAndGlides, QualityChangeDoesNotClick)
{
    struct Rows
    {
        const char* name;
        void (*setUp) (ChainParameters&);
    };
    const Rows rows[] = {
        {"every row off", [] (ChainParameters&) {}},
        {"every row on", [] (ChainParameters& p) { p.logo_on = p.s1_on = p.kat_on = p.ts_on = true; }},
        {"Blues Buster", [] (ChainParameters& p) { p.s1_on = true; }},
        {"Goldrush",
         [] (ChainParameters& p)
         {
             p.s1_on = true;
             p.s1_model = 2;
         }},
        {"Klean Boost", [] (ChainParameters& p) { p.kat_on = true; }},
        {"fuzz", [] (ChainParameters& p) { p.logo_on = true; }},
        {"Screamer",
         [] (ChainParameters& p)
         {
             p.ts_on = true;
             p.ts_drive = 0.8;
         }},
    };

    for (const auto& r : rows)
        for (bool from : {false, true})
            for (const auto& in : inputs())
            {
                auto p = test::allOff();
                r.setUp (p);

                bool switched = false;
                auto y = play (p, from, in.samples, [&] (PedalBoard& b) { b.qualityWanted = !from; });
                // The switch itself: play again and watch for it.
                PedalBoard board;
                board.incoming = p;
                board.qualityMode = from;
                board.prepare (rate);
                board.qualityWanted = !from;
                auto x = in.samples;
                std::vector<double> right (x.size());
                for (size_t start = 0; start < 2048 && !switched; start += 32)
                {
                    board.process (x.data() + start, right.data() + start, 32, true);
                    switched = board.qualityMode == !from;
                }
                EXPECT_TRUE (switched) << r.name;

                // The change restarts every circuit: after it they meet the signal as they
                // meet a new note, and the fuzz takes tens of milliseconds to settle its
                // bias. So the steady runs include one in the new mode whose input starts
                // where the restarted circuits are heard (10 ms out, the hold, 10 ms in).
                const size_t onset = (size_t)changeAt + 480 + 32 + 80 + 240;
                auto note = in.samples;
                for (size_t i = 0; i < note.size(); ++i)
                    note[i] *= std::clamp (((double)i - (double)onset) / 480.0, 0.0, 1.0);

                expectNoClick (std::string (r.name) + (from ? ", quality to live, " : ", live to quality, ") + in.name,
                               y, {play (p, false, in.samples), play (p, true, in.samples), play (p, !from, note)});
            }
}

TEST (SwitchesAndGlides, KnobGlidesDoNotClick)
{
    struct Glide
    {
        const char* name;
        void (*setUp) (ChainParameters&);
        double ChainParameters::*knob;
        double from, to;
    };
    const Glide glides[] = {
        {"Blues Buster gain", [] (ChainParameters& p) { p.s1_on = true; }, &ChainParameters::s1_gain, 0.0, 1.0},
        {"Blues Buster tone", [] (ChainParameters& p) { p.s1_on = true; }, &ChainParameters::s1_tone, 1.0, 0.0},
        {"Blues Buster level", [] (ChainParameters& p) { p.s1_on = true; }, &ChainParameters::s1_a, 0.1, 1.0},
        {"Goldrush gain",
         [] (ChainParameters& p)
         {
             p.s1_on = true;
             p.s1_model = 2;
         },
         &ChainParameters::s1_gain, 0.0, 1.0},
        {"Goldrush output",
         [] (ChainParameters& p)
         {
             p.s1_on = true;
             p.s1_model = 2;
         },
         &ChainParameters::s1_a, 1.0, 0.1},
        {"Goldrush treble",
         [] (ChainParameters& p)
         {
             p.s1_on = true;
             p.s1_model = 2;
         },
         &ChainParameters::s1_tone, 0.0, 1.0},
        {"Screamer tone", [] (ChainParameters& p) { p.ts_on = true; }, &ChainParameters::ts_tone, 0.0, 1.0},
        {"fuzz tone", [] (ChainParameters& p) { p.logo_on = true; }, &ChainParameters::logo_tone, 0.0, 1.0},
        {"Screamer drive", [] (ChainParameters& p) { p.ts_on = true; }, &ChainParameters::ts_drive, 0.0, 1.0},
        {"Screamer level", [] (ChainParameters& p) { p.ts_on = true; }, &ChainParameters::ts_vol, 1.0, 0.2},
        {"Klean Boost level", [] (ChainParameters& p) { p.kat_on = true; }, &ChainParameters::kat_level, 0.0, 1.0},
        {"fuzz drive", [] (ChainParameters& p) { p.logo_on = true; }, &ChainParameters::logo_drive, 0.0, 1.0},
        {"fuzz volume", [] (ChainParameters& p) { p.logo_on = true; }, &ChainParameters::logo_vol, 0.2, 1.0},
        {"output level", [] (ChainParameters& p) { p.ts_on = true; }, &ChainParameters::out, -12.0, 6.0},
    };

    for (const auto& g : glides)
        for (const auto& in : inputs())
        {
            auto p = test::allOff();
            g.setUp (p);
            p.*(g.knob) = g.from;
            auto after = p;
            after.*(g.knob) = g.to;

            // The glide passes through every setting between: five of them bound it.
            std::vector<std::vector<double>> steady;
            for (int k = 0; k <= 4; ++k)
            {
                auto q = p;
                q.*(g.knob) = g.from + (g.to - g.from) * k / 4.0;
                steady.push_back (play (q, false, in.samples));
            }

            const auto y = play (p, false, in.samples, [&after] (PedalBoard& b) { b.incoming = after; });
            expectNoClick (std::string (g.name) + ", " + in.name, y, steady);
        }
}

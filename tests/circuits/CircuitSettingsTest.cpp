/*
 * Checks how a PedalBoard turns its parameter record into the values its circuits run on. Most
 * tests write a choice straight into the board's current record, call applySupplySettings or
 * applyCircuitSettings for one circuit kind, and read the circuit's fields back. The board keeps
 * the vector it last applied for a kind, so an unforced call does its work only when the newly
 * built vector differs; several tests lean on that. The last test goes the way audio does instead:
 * it writes the incoming record and lets process carry it into the circuit at sub-block
 * boundaries.
 */
#include "chain/PedalBoard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace quillarbet;

namespace
{
// prepare has already applied the default record when this returns, so a later unforced
// applyCircuitSettings is compared with those defaults and acts only on what the test changed
// since.
std::unique_ptr<PedalBoard> preparedBoard()
{
    auto board = std::make_unique<PedalBoard>();
    board->prepare (48000.0);
    return board;
}
} // namespace

TEST (CircuitSettings, RoundsToQuarterVolts)
{
    struct Case
    {
        double x, expected;
    };
    // The result is the nearest multiple of 0.25: 9.13 * 4 = 36.52 goes to 37, which is 9.25. A
    // tie goes away from zero on both sides, so 0.125 (0.5 quarters) gives 0.25 and -0.125 gives
    // -0.25. Multiples of 0.25 are exact in binary, which is why plain equality holds.
    const Case cases[] = {{11.7, 11.75}, {9.13, 9.25}, {9.0, 9.0}, {0.125, 0.25}, {-0.125, -0.25}, {2.1, 2.0}};
    for (const auto& c : cases)
        EXPECT_EQ (round4 (c.x), c.expected) << c.x;
}

TEST (CircuitSettings, DiodeModels)
{
    struct Case
    {
        int code;
        double is, n;
    };
    // Code 99 stands for any code outside the table and falls back to the values of code 0, which
    // code 6 shares. Code 7 has a saturation current of zero, so by the diode law it conducts
    // nothing at any voltage.
    const Case cases[] = {{0, 2e-7, 1.3},   {1, 2.52e-9, 1.752}, {2, 1e-18, 1.9},  {3, 3e-6, 1.8}, {4, 2e-7, 1.5},
                          {5, 4e-10, 1.05}, {6, 2e-7, 1.3},      {7, 0.0, 1000.0}, {99, 2e-7, 1.3}};
    for (const auto& c : cases)
    {
        const auto d = diodeModel (c.code);
        EXPECT_EQ (d.saturation, c.is) << c.code;
        EXPECT_EQ (d.emission, c.n) << c.code;
    }
}

TEST (CircuitSettings, SupplySettings)
{
    // The meaning of an element depends on the kind. Element 0 is a voltage for each of them;
    // element 1 is a choice for the fuzz and the Blues Courier but a second voltage for the boost,
    // which also uses elements 2 and 3 for choices.
    struct Case
    {
        int kind;
        ModIndex mod;
        double value;
        double expected[5];
    };
    const Case cases[] = {
        {fuzzKind, fuzz_sag, 0.0, {9.0, 0, 0, 0, 0}},
        {fuzzKind, fuzz_sag, 1.0, {5.75, 0, 0, 0, 0}}, // round4 (5.85)
        {fuzzKind, fuzz_in_cap, 2.0, {9.0, 2, 0, 0, 0}},
        {bluesCourierKind, bd_vcc, 1.0, {18.0, 0, 0, 0, 0}},
        {bluesCourierKind, bd_keeley, 1.0, {9.0, 1, 0, 0, 0}},
        {kleanBoostKind, kat_drain1, 9.13, {9.25, 9.0, 0, 0, 0}},
        {kleanBoostKind, kat_jfet, 2.0, {9.0, 9.0, 2, 0, 0}},
        {kleanBoostKind, kat_boost_cap, 0.6, {9.0, 9.0, 0, 1, 0}},
        {screamerKind, kat_drain2, 7.5, {9.0, 7.5, 0, 0, 0}}, // other kinds read as the boost
    };

    for (const auto& c : cases)
    {
        // The board is deliberately not prepared: the settings are worked out from the current
        // record alone.
        PedalBoard board;
        board.current.mods[c.mod] = c.value;
        // Left uninitialised, so the comparison of all five elements also shows that the ones a
        // kind has no use for are written as zero.
        double got[5];
        board.getSupplySettings (c.kind, got);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (got[i], c.expected[i]) << "kind " << c.kind << " mod " << c.mod << " element " << i;
    }

    // With both mods set, rounding must come last. The unrounded supply is 11.7, twice the 5.85 of
    // sag alone, and 46.8 quarters round to 47, or 11.75. Doubling the already rounded 5.75 would
    // give 11.5.
    PedalBoard board;
    board.current.mods[fuzz_vcc] = 1.0;
    board.current.mods[fuzz_sag] = 1.0;
    double got[5];
    board.getSupplySettings (fuzzKind, got);
    EXPECT_EQ (got[0], 11.75); // round4 (11.7)
}

TEST (CircuitSettings, BluesCourierModFollowsItsSupplyChoice)
{
    auto board = preparedBoard();
    EXPECT_TRUE (board->bluesCourierModOn);
    // The choice is inverted with respect to the flag: 0, the default, means the mod is on and 1
    // switches it off. The applied vector still stores the choice itself, hence 1.0 below.
    board->current.mods[bd_keeley] = 1.0;
    board->applySupplySettings (bluesCourierKind);
    EXPECT_FALSE (board->bluesCourierModOn);
    EXPECT_EQ (board->appliedSupply[bluesCourierKind][1], 1.0);
}

TEST (CircuitSettings, ScreamerMods)
{
    struct Case
    {
        ModIndex mod;
        double value;
        double ScreamerCircuit::*field;
        double expected;
    };
    // Choices are stored as doubles and turned into table indices: 1.6 + 0.5 = 2.1 truncates to 2,
    // so it selects the same resistor as 2. A choice beyond the table, such as 9 for the tone
    // capacitor, gets a fallback value and must not read past the end.
    const Case cases[] = {
        {ts_drive_pot, 1, &ScreamerCircuit::drivePot, 1000000.0},
        {ts_drive_pot, 0, &ScreamerCircuit::drivePot, 500000.0},
        {ts_gain_r, 1, &ScreamerCircuit::gainResistor, 3300.0},
        {ts_gain_r, 2, &ScreamerCircuit::gainResistor, 2200.0},
        {ts_gain_r, 1.6, &ScreamerCircuit::gainResistor, 2200.0}, // index = value + 0.5, truncated
        {ts_bass, 2, &ScreamerCircuit::bassCap, 115e-9},
        {ts_bass, 3, &ScreamerCircuit::bassCap, 22e-9},
        {ts_fb, 1, &ScreamerCircuit::feedbackCap, 100e-12},
        {ts_tone_cap, 1, &ScreamerCircuit::toneCap, 100e-9},
        {ts_tone_cap, 2, &ScreamerCircuit::toneCap, 470e-9},
        {ts_tone_cap, 9, &ScreamerCircuit::toneCap, 220e-9},
        {ts_diodes, 1, &ScreamerCircuit::diodeIs, 1e-18},
        {ts_diodes, 2, &ScreamerCircuit::diodeN, 1.3},
        {ts_diodes, 3, &ScreamerCircuit::diodeIs, 1.411e-8},
        {ts_diodes, 4, &ScreamerCircuit::diodeN2, 3.504},
        {ts_diodes, 5, &ScreamerCircuit::diodeIs, 0.0},
        {ts_diodes, 8, &ScreamerCircuit::diodeN, 1.752},
    };

    for (const auto& c : cases)
    {
        // A new board for each row keeps one row's mod from carrying over into the next.
        auto board = preparedBoard();
        board->current.mods[c.mod] = c.value;
        board->applyCircuitSettings (screamerKind, false);
        EXPECT_EQ (board->screamer.*(c.field), c.expected) << "mod " << c.mod << " = " << c.value;
    }

    // Choice 3 gives the two clipping directions different diodes, so the second pair of fields
    // comes into use. Going back to a symmetric choice only clears the flag; code that reads
    // diodeIs2 or diodeN2 has to look at asymmetric first, as the values there may be left over.
    auto board = preparedBoard();
    board->current.mods[ts_diodes] = 3;
    board->applyCircuitSettings (screamerKind, false);
    EXPECT_TRUE (board->screamer.asymmetric);
    EXPECT_EQ (board->screamer.diodeN, 1.984);
    EXPECT_EQ (board->screamer.diodeIs2, 2.52e-9);
    board->current.mods[ts_diodes] = 1; // symmetric: the other side's fields stay as they were
    board->applyCircuitSettings (screamerKind, false);
    EXPECT_FALSE (board->screamer.asymmetric);
    EXPECT_EQ (board->screamer.diodeIs2, 2.52e-9);
    EXPECT_EQ (board->screamer.diodeN2, 1.752);
}

TEST (CircuitSettings, KnobsAndVersionReachTheScreamer)
{
    // A direct call sets the knobs exactly, with no glide, so equality can be asked for after a
    // single call.
    auto board = preparedBoard();
    board->current.ts_drive = 0.9;
    board->current.ts_tone = 0.2;
    board->current.ts_vol = 0.1;
    board->current.ts_ver = 2;
    board->applyCircuitSettings (screamerKind, false);
    EXPECT_EQ (board->screamer.drive, 0.9);
    EXPECT_EQ (board->screamer.tone, 0.2);
    EXPECT_EQ (board->screamer.level, 0.1);
    EXPECT_EQ (board->screamer.version, 2);
}

TEST (CircuitSettings, UnchangedVectorTouchesNothingUnlessForced)
{
    auto board = preparedBoard();
    // The screamer's vector is unchanged since prepare, so the unforced call must leave the marker
    // alone, while the forced one replaces it.
    board->screamer.drive = -42.0; // a marker the settings would overwrite
    board->applyCircuitSettings (screamerKind, false);
    EXPECT_EQ (board->screamer.drive, -42.0);

    board->applyCircuitSettings (screamerKind, true);
    EXPECT_EQ (board->screamer.drive, board->current.ts_drive);

    // A NaN element always counts as changed.
    board->current.ts_tone = std::numeric_limits<double>::quiet_NaN();
    // This first call stores the vector with the NaN in it. Only then does the second call compare
    // NaN with NaN, which are never equal, and write again; without this step the plain change of
    // tone would explain the result.
    board->applyCircuitSettings (screamerKind, false);
    board->screamer.drive = -42.0;
    board->applyCircuitSettings (screamerKind, false);
    EXPECT_EQ (board->screamer.drive, board->current.ts_drive);
}

TEST (CircuitSettings, FatElementNeedsTheStockMod)
{
    auto board = preparedBoard();
    board->current.s1_phat = true;
    board->applyCircuitSettings (bluesCourierKind, true);
    EXPECT_EQ (board->appliedSettings[bluesCourierKind][3], 1.0);

    // No applySupplySettings call comes in between, so applyCircuitSettings has to take the mod
    // into account by itself.
    board->current.mods[bd_keeley] = 1.0; // "Mod off": the Fat switch does nothing
    board->applyCircuitSettings (bluesCourierKind, true);
    EXPECT_EQ (board->appliedSettings[bluesCourierKind][3], 0.0);
}

TEST (CircuitSettings, BluesBusterMods)
{
    struct Case
    {
        ModIndex mod;
        double value;
        double BluesBusterCircuit::*field;
        double expected;
    };
    // One bb_early choice changes several parts of the leg together, so it has a row for each
    // field. Choices past the end, such as 7 for the bass capacitor and 5 for bb_early, check the
    // fallback.
    const Case cases[] = {
        {bb_gain_pot, 1, &BluesBusterCircuit::gainPot, 250000.0},
        {bb_gain_pot, 0, &BluesBusterCircuit::gainPot, 100000.0},
        {bb_bass, 1, &BluesBusterCircuit::bassCap, 220e-9},
        {bb_bass, 2, &BluesBusterCircuit::bassCap, 47e-9},
        {bb_bass, 7, &BluesBusterCircuit::bassCap, 100e-9},
        {bb_diodes, 2, &BluesBusterCircuit::diodeIs, 1e-18},
        {bb_diodes, 3, &BluesBusterCircuit::diodeN, 1.3},
        {bb_diodes, 4, &BluesBusterCircuit::diodeIs, 2.52e-9},
        {bb_early, 1, &BluesBusterCircuit::legResistorA, 27000.0},
        {bb_early, 1, &BluesBusterCircuit::legResistorB, 33000.0},
        {bb_early, 1, &BluesBusterCircuit::legCapB, 10e-9},
        {bb_early, 2, &BluesBusterCircuit::legResistorA, 12000.0},
        {bb_early, 2, &BluesBusterCircuit::legResistorB, 15000.0},
        {bb_early, 2, &BluesBusterCircuit::legCapA, 22e-9},
        {bb_early, 2, &BluesBusterCircuit::legCapB, 22e-9},
        {bb_early, 5, &BluesBusterCircuit::legResistorB, 3300.0},
        {bb_fb_r, 1, &BluesBusterCircuit::feedbackResistor, 330000.0},
        {bb_fb_r, 0.4, &BluesBusterCircuit::feedbackResistor, 220000.0}, // index = value + 0.5, truncated
        {bb_tone_cap, 1, &BluesBusterCircuit::toneCap, 4.7e-9},
        {bb_tone_cap, 2, &BluesBusterCircuit::toneCap, 22e-9},
        {bb_tone_cap, 3, &BluesBusterCircuit::toneCap, 10e-9},
    };

    for (const auto& c : cases)
    {
        auto board = preparedBoard();
        board->current.mods[c.mod] = c.value;
        board->applyCircuitSettings (bluesBusterKind, false);
        EXPECT_EQ (board->bluesBuster.*(c.field), c.expected) << "mod " << c.mod << " = " << c.value;
    }

    struct DiodeCase
    {
        double choice;
        int count;
        bool hard;
    };
    // Choice 5 removes the diodes altogether, and the out-of-range 9 behaves like 0 with two.
    // Whatever the diode choice, clipping stays soft, because only bb_hard selects hard clipping.
    const DiodeCase diodes[] = {{0, 2, false}, {1, 1, false}, {2, 1, false}, {3, 2, false},
                                {4, 3, false}, {5, 0, false}, {9, 2, false}};
    for (const auto& d : diodes)
    {
        auto board = preparedBoard();
        board->current.mods[bb_diodes] = d.choice;
        board->applyCircuitSettings (bluesBusterKind, false);
        EXPECT_EQ (board->bluesBuster.diodeCount, d.count) << d.choice;
        EXPECT_FALSE (board->bluesBuster.hardClip);
    }

    auto board = preparedBoard();
    board->current.mods[bb_hard] = 1.0;
    board->applyCircuitSettings (bluesBusterKind, false);
    EXPECT_TRUE (board->bluesBuster.hardClip);
}

TEST (CircuitSettings, KnobsReachTheBluesBusterWithItsFixedSupply)
{
    auto board = preparedBoard();
    board->current.s1_gain = 0.9;
    board->current.s1_tone = 0.2;
    board->current.s1_a = 1.0;
    board->applyCircuitSettings (bluesBusterKind, false);

    const auto& bb = board->bluesBuster;
    EXPECT_EQ (bb.gain, 0.9);
    EXPECT_EQ (bb.tone, 0.2);
    EXPECT_EQ (bb.level, 1.0);
    EXPECT_EQ (bb.supply, 9.0);
    EXPECT_EQ (bb.rail, 3.0);
    // The coefficients follow at once: at level 1 the volume pot passes everything.
    EXPECT_EQ (bb.levelGain, 1.0);
    // The leg is the unused part of the gain pot plus a fixed 10 kOhm: at gain 0.9 that is 10000 +
    // 10000 = 20000 ohms. 1 - 0.9 is not exactly 0.1 in binary, hence the comparison with a small
    // tolerance.
    EXPECT_DOUBLE_EQ (bb.legResistance, 0.1 * 100000.0 + 10000.0);
}

TEST (CircuitSettings, BluesBusterFollowsTheBoardWhileItRuns)
{
    ChainParameters p;
    p.logo_on = p.kat_on = p.ts_on = false;
    p.s1_on = true;
    p.s1_model = 0;
    auto board = std::make_unique<PedalBoard>();
    board->incoming = p;
    board->prepare (48000.0);
    const auto& bb = board->bluesBuster;
    std::vector<double> x (64, 0.0), r (64);

    // A mod is taken as it comes, at the next sub-block.
    board->incoming.mods[bb_diodes] = 4;
    // A single sample is enough, since the record is taken over at the start of the call.
    board->incoming.mods[bb_hard] = 1;
    board->process (x.data(), r.data(), 1, true);
    EXPECT_EQ (bb.diodeCount, 3);
    EXPECT_TRUE (bb.hardClip);

    // The gain knob glides once per sub-block, and the leg follows it at once.
    board->incoming.s1_gain = 1.0;
    // These 40 samples contain two glide steps, each covering the fraction s of the remaining
    // distance from 0.3 to 1.0. With s = 0.5 the gain would go 0.3, 0.65, 0.825, which is 0.3 +
    // 0.7 * (1 - 0.25). A change of the sub-block length can change the number of steps and so the
    // expected value.
    board->process (x.data(), r.data(), 40, true);
    const double s = board->smoothing;
    const double expected = 0.3 + 0.7 * (1.0 - (1.0 - s) * (1.0 - s));
    EXPECT_NEAR (bb.gain, expected, 1e-12);
    EXPECT_DOUBLE_EQ (bb.legResistance, (1.0 - bb.gain) * 100000.0 + 10000.0);
}

// The mapping from knob positions, switches and mods to circuit component values.
#include "PedalBoard.h"

#include <algorithm>
#include <cmath>

namespace quillarbet
{

namespace
{
    /** A choice mod's index: the value plus 0.5, truncated. */
    int choiceOf (double value) noexcept
    {
        // Halves go up: 1.4 gives 1 and 1.5 gives 2. An index that a switch below doesn't list, a
        // negative one included, ends in its default case.
        return (int)(value + 0.5);
    }

    double gainResistorFor (int choice) noexcept
    {
        switch (choice)
        {
        case 1:
            return 3300.0;
        case 2:
            return 2200.0;
        default:
            return 4700.0;
        }
    }

    double toneCapFor (int choice) noexcept
    {
        switch (choice)
        {
        case 1:
            return 100e-9;
        case 2:
            return 470e-9;
        default:
            return 220e-9;
        }
    }

    void setScreamerDiodes (ScreamerCircuit& ts, int choice) noexcept
    {
        // Writes the flag and the first diode only; diodeIs2 and diodeN2 keep what an earlier
        // uneven choice left there.
        auto symmetric = [&ts] (double is, double n)
        {
            ts.asymmetric = false;
            ts.diodeIs = is;
            ts.diodeN = n;
        };

        switch (choice)
        {
        case 1:
            symmetric (1e-18, 1.9);
            break; // red LEDs
        case 2:
            symmetric (2e-7, 1.3);
            break; // germanium
        case 3:    // uneven pair
            ts.asymmetric = true;
            ts.diodeIs = 1.411e-8;
            ts.diodeN = 1.984;
            ts.diodeIs2 = 2.52e-9;
            ts.diodeN2 = 1.752;
            break;
        // Two equal diodes in series each take half the voltage, so the pair keeps one diode's
        // saturation current and doubles its emission: 1.752 * 2 = 3.504.
        case 4: // two in series one way, one the other
            ts.asymmetric = true;
            ts.diodeIs = 2.52e-9;
            ts.diodeN = 1.752;
            ts.diodeIs2 = 2.52e-9;
            ts.diodeN2 = 3.504;
            break;
        // With no saturation current, the diode law I = Is * (exp (V / (n * Vt)) - 1) gives no
        // current at any voltage, and the large n keeps the exponent small.
        case 5:
            symmetric (0.0, 1000.0);
            break; // none
        default:
            symmetric (2.52e-9, 1.752);
            break;
        }
    }
} // namespace

double round4 (double x) noexcept
{
    // Steps of a quarter: 7.425 * 4 = 29.7 rounds to 30 and gives 7.5. Supply values are compared
    // exactly, so a movement that stays within one step causes no supply change.
    return std::round (x * 4.0) * 0.25;
}

void PedalBoard::buildSettingsVector (int kind, double* v) const noexcept
{
    const auto& c = current;
    const double* m = c.mods;
    // The vector holds doubles, so an index is stored as a whole number and a cast back to int
    // loses nothing.
    auto choice = [m] (ModIndex i) { return (double)choiceOf (m[i]); };

    // applyCircuitSettings compares all ten slots, so those a kind doesn't use must hold the same
    // value on each call; left unset, they could look like a change.
    std::fill (v, v + settingsSize, 0.0);

    switch (kind)
    {
    case fuzzKind:
        v[0] = c.logo_drive;
        v[1] = c.logo_sustain;
        v[2] = c.logo_bias;
        v[3] = c.logo_tone;
        v[4] = c.logo_vol;
        break;

    case bluesBusterKind:
        v[0] = c.s1_gain;
        v[1] = c.s1_tone;
        v[2] = c.s1_a;
        v[3] = choice (bb_gain_pot);
        v[4] = choice (bb_bass);
        v[5] = choice (bb_diodes);
        v[6] = choice (bb_early);
        v[7] = choice (bb_fb_r);
        v[8] = choice (bb_tone_cap);
        v[9] = choice (bb_hard);
        break;

    case bluesCourierKind:
        v[0] = c.s1_gain;
        v[1] = c.s1_tone;
        v[2] = c.s1_a;
        // The phat switch counts only with bd_keeley at choice 0; at any other choice the slot is
        // 0.0 whatever the switch says.
        v[3] = (c.s1_phat && choiceOf (m[bd_keeley]) == 0) ? 1.0 : 0.0;
        v[4] = choice (bd_fat_r);
        break;

    case goldrushKind:
        v[0] = c.s1_gain;
        v[1] = c.s1_tone;
        v[2] = c.s1_a;
        v[3] = choice (klon_gain_r);
        v[4] = choice (klon_diodes);
        v[5] = choice (klon_treble_cap);
        v[6] = choice (klon_blend);
        v[7] = choice (klon_gain_cap);
        break;

    case kleanBoostKind:
        v[0] = c.kat_level;
        v[1] = c.kat_boost ? 1.0 : 0.0;
        break;

    default:
        v[0] = c.ts_drive;
        v[1] = c.ts_tone;
        v[2] = c.ts_vol;
        v[3] = (double)c.ts_ver;
        v[4] = choice (ts_drive_pot);
        v[5] = choice (ts_gain_r);
        v[6] = choice (ts_bass);
        v[7] = choice (ts_fb);
        v[8] = choice (ts_diodes);
        v[9] = choice (ts_tone_cap);
        break;
    }
}

void PedalBoard::writeCircuitSettings (int kind, const double* v) noexcept
{
    switch (kind)
    {
    case fuzzKind:
        writeFuzzSettings (v);
        return;
    case bluesBusterKind:
        writeBluesBusterSettings (v);
        return;
    case bluesCourierKind:
        writeBluesCourierSettings (v);
        return;
    case goldrushKind:
        writeGoldrushSettings (v);
        return;
    case kleanBoostKind:
        writeKleanBoostSettings (v);
        return;
    case screamerKind:
        writeScreamerSettings (v);
        return;
    default:
        return; // no circuit has this kind
    }
}

void PedalBoard::writeScreamerSettings (const double* v) noexcept
{
    auto& ts = screamer;
    ts.drive = v[0];
    ts.tone = v[1];
    ts.level = v[2];
    ts.version = (int)v[3];
    ts.drivePot = (int)v[4] == 1 ? 1000000.0 : 500000.0;
    ts.gainResistor = gainResistorFor ((int)v[5]);
    ts.bassCap = screamerBassCap ((int)v[6]);
    ts.feedbackCap = (int)v[7] == 1 ? 100e-12 : 51e-12;
    setScreamerDiodes (ts, (int)v[8]);
    ts.toneCap = toneCapFor ((int)v[9]);
    ts.updateCoefficients();
}

// Called in each sub-block for live rows, so unchanged settings must cost no more than the
// comparison: several writers rebuild a netlist. Force skips the comparison. The first call needs
// that, since the stored vectors start as zeros and would match settings that are all zero.
void PedalBoard::applyCircuitSettings (int kind, bool force) noexcept
{
    double v[settingsSize];
    buildSettingsVector (kind, v);
    double* stored = appliedSettings[kind];

    if (!force)
    {
        bool same = true;
        for (int i = 0; i < settingsSize && same; ++i)
            same = v[i] == stored[i]; // a NaN never compares equal, so it always counts as changed

        if (same)
            return;
    }

    std::copy (v, v + settingsSize, stored);
    writeCircuitSettings (kind, v);
}

void PedalBoard::getSupplySettings (int kind, double* values) const noexcept
{
    const double* m = current.mods;
    std::fill (values, values + supplySize, 0.0);

    switch (kind)
    {
    case fuzzKind:
    {
        // Full sag takes 35 percent off: 9 V becomes 5.85 V, which round4 turns into 5.75 V.
        const double sag = std::clamp (m[fuzz_sag], 0.0, 1.0);
        values[0] = round4 ((1.0 - 0.35 * sag) * (m[fuzz_vcc] > 0.5 ? 18.0 : 9.0));
        values[1] = (double)choiceOf (m[fuzz_in_cap]);
        break;
    }

    case bluesCourierKind:
        values[0] = m[bd_vcc] > 0.5 ? 18.0 : 9.0;
        values[1] = (double)choiceOf (m[bd_keeley]);
        break;

    default:
        values[0] = round4 (m[kat_drain1]);
        values[1] = round4 (m[kat_drain2]);
        values[2] = (double)choiceOf (m[kat_jfet]);
        values[3] = (double)choiceOf (m[kat_boost_cap]);
        break;
    }
}

void PedalBoard::applySupplySettings (int kind) noexcept
{
    // Points into appliedSupply, so filling it also records what supplyDiffers compares against
    // later.
    double* values = appliedSupply[kind];
    getSupplySettings (kind, values);

    if (kind == fuzzKind)
        writeFuzzSupply (values);
    else if (kind == kleanBoostKind)
        writeKleanBoostSupply (values);
    else if (kind == bluesCourierKind)
        writeBluesCourierSupply (values);

    // The fuzz and boost supply writers only set fields; the netlist rebuild sits in their
    // settings writers. So this call must come after them, and must be forced, because the
    // settings vector itself may be unchanged.
    applyCircuitSettings (kind, true);
}

} // namespace quillarbet

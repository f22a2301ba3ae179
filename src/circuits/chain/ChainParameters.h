#pragma once

#include "ModIndex.h"

#include <cstddef>

namespace quillarbet
{

/** The pedal chain record: everything the board runs with for one block.

    Filled by the processor on the audio thread before every block and read by the
    board without synchronisation. Knob positions are 0..1, `out` is in dB,
    `in_volts` is the voltage a full-scale sample stands for. The constructor's
    defaults only matter until the first fill. */
struct ChainParameters
{
    // The 13 continuous fields (smoothed by the board), in this order.
    double logo_drive = 0.5, logo_sustain = 0.5, logo_bias = 0.907, logo_tone = 0.5, logo_vol = 0.7;
    double s1_a = 0.7, s1_gain = 0.3, s1_tone = 0.5;
    double kat_level = 0.5;
    double ts_drive = 0.3, ts_tone = 0.5, ts_vol = 0.5;
    double out = 0.0;

    // Taken as they come.
    bool logo_on = false, s1_on = false, kat_on = true, ts_on = true;
    bool ts_pre = true, kb_pre = true, s1_phat = false, kat_boost = false;

    /** Mod values in ModIndex order: a choice holds its index, a trim its value. */
    double mods[modCount] = {};

    int s1_model = 0; // 0..2
    int ts_ver = 0;   // 0..2
    double in_volts = 4.47;

    ChainParameters() noexcept
    {
        mods[kat_drain1] = 9.0;
        mods[kat_drain2] = 9.0;
    }

    static constexpr int continuousCount = 13;

    /** The continuous fields as an array view, in record order. */
    double* continuous() noexcept { return &logo_drive; }
    const double* continuous() const noexcept { return &logo_drive; }
};

static_assert (offsetof (ChainParameters, out) == 12 * sizeof (double),
               "the continuous fields must be contiguous doubles");

} // namespace quillarbet

#pragma once

namespace quillarbet
{

/** Index of each hidden mod in every array of mod values (the mods table's row order).
    The processor's mods table names the same rows; a test keeps the two in step. */
enum ModIndex : int
{
    ts_drive_pot,
    bb_gain_pot,
    bd_vcc,
    klon_gain_r,
    fuzz_vcc,
    bd_keeley,
    klon_blend,
    bb_hard,
    ts_diodes,
    ts_bass,
    ts_gain_r,
    ts_fb,
    ts_tone_cap,
    bb_diodes,
    bb_bass,
    bb_early,
    bb_fb_r,
    bb_tone_cap,
    klon_diodes,
    klon_treble_cap,
    klon_gain_cap,
    bd_fat_r,
    kat_drain1,
    kat_drain2,
    kat_jfet,
    kat_boost_cap,
    fuzz_in_cap,
    fuzz_sag,
    modCount
};

} // namespace quillarbet

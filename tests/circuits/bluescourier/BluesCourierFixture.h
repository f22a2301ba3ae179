#pragma once

#include "../BoardFixture.h"

#include "bluescourier/BluesCourierCircuit.h"

#include <memory>
#include <string>
#include <vector>

namespace quillarbet::test
{

/** The Blues Courier's knobs and mods, as the board's record holds them. */
struct BluesCourierSetting
{
    std::string name;
    double gain, tone, level;
    bool fat;     // s1_phat
    int modOff;   // bd_keeley choice: 0 "Mod on (stock)", 1 "Mod off"
    int fatR;     // bd_fat_r choice: 0 6800 ohm, 1 15000 ohm
    int eighteen; // bd_vcc: 0 9 V, 1 18 V
};

inline ChainParameters bluesCourierOn (const BluesCourierSetting& s)
{
    auto p = allOff();
    p.s1_on = true;
    p.s1_model = 1;
    p.s1_gain = s.gain;
    p.s1_tone = s.tone;
    p.s1_a = s.level;
    p.s1_phat = s.fat;
    p.mods[bd_keeley] = s.modOff;
    p.mods[bd_fat_r] = s.fatR;
    p.mods[bd_vcc] = s.eighteen;
    return p;
}

inline std::unique_ptr<PedalBoard> bluesCourierBoard (const BluesCourierSetting& s, bool quality, double rate = 48000.0)
{
    auto board = std::make_unique<PedalBoard>();
    board->qualityMode = quality;
    board->incoming = bluesCourierOn (s);
    board->prepare (rate);
    return board;
}

/** Knobs, switch and mods across their ranges. */
inline const std::vector<BluesCourierSetting>& bluesCourierSettings()
{
    static const std::vector<BluesCourierSetting> list{
        {"stock", 0.5, 0.5, 0.5, false, 0, 0, 0},
        {"gain 1, tone 0, level 1, fat 15k", 1.0, 0.0, 1.0, true, 0, 1, 0},
        {"gain 0, tone 1, 18 V", 0.0, 1.0, 0.7, false, 0, 0, 1},
        {"mod off, fat ignored, 18 V", 0.8, 0.3, 0.6, true, 1, 1, 1},
        {"mod off, 9 V", 0.3, 0.7, 0.4, false, 1, 0, 0},
    };
    return list;
}

} // namespace quillarbet::test

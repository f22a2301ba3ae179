#include "PedalBoard.h"

namespace quillarbet
{

void PedalBoard::writeFuzzSettings (const double* v) noexcept
{
    fuzz.drive = v[0];
    fuzz.sustain = v[1];
    fuzz.bias = v[2];
    fuzz.tone = v[3];
    fuzz.volume = v[4];
    fuzz.buildNetlist();
}

void PedalBoard::writeFuzzSupply (const double* supply) noexcept
{
    // The netlist's supply sits 0.4 V below the battery's; the drive op-amp, biased at
    // half supply, swings to within 1.5 V of either rail.
    fuzz.supplyVolts = supply[0] - 0.4;
    fuzz.driveSwing = fuzz.supplyVolts * 0.5 - 1.5;

    switch ((int)supply[1])
    {
    case 1:
        fuzz.inputCap = 22e-9;
        break;
    case 2:
        fuzz.inputCap = 10e-9;
        break;
    default:
        fuzz.inputCap = 220e-9;
        break;
    }
}

} // namespace quillarbet

/*
 * Turns the boost's settings and supply values into component fields, where only the settings
 * method rebuilds the netlist and so has to run after the supply method for new supply values to
 * count.
 */
#include "PedalBoard.h"

namespace quillarbet
{

void PedalBoard::writeKleanBoostSettings (const double* v) noexcept
{
    auto& kb = kleanBoost;
    kb.level = v[0];
    // The vector stores the switch as 1.0 or 0.0, so 0.5 lies between the two.
    kb.boostOn = v[1] > 0.5;
    kb.defaultDrainTarget1 = kb.defaultDrainTarget2 = 9.0;
    kb.buildNetlist();
}

void PedalBoard::writeKleanBoostSupply (const double* supply) noexcept
{
    auto& kb = kleanBoost;
    kb.drainTarget1 = supply[0];
    kb.drainTarget2 = supply[1];

    switch ((int)supply[2])
    {
    case 1: // J201
        kb.jfetBeta = 9.4e-4;
        kb.jfetThreshold = -0.8;
        kb.jfetLambda = 0.005;
        break;
    case 2: // MPF102
        kb.jfetBeta = 6.7e-4;
        kb.jfetThreshold = -3.0;
        kb.jfetLambda = 0.002;
        break;
    default: // 2N5458
        kb.jfetBeta = 1.03e-3;
        kb.jfetThreshold = -2.65;
        kb.jfetLambda = 0.003167;
        break;
    }

    kb.boostCap = (int)supply[3] == 1 ? 10e-6 : 2.7e-6;
    kb.drainTargetsSet = true;
}

} // namespace quillarbet

#include "PedalBoard.h"

namespace quillarbet
{

void PedalBoard::writeBluesCourierSettings (const double* v) noexcept
{
    auto& bd = bluesCourier;
    bd.gain = v[0];
    bd.tone = v[1];
    bd.level = v[2];
    bd.fatResistor = v[4] > 0.5 ? 15000.0 : 6800.0;
    bd.modOn = bluesCourierModOn;
    bd.fat = v[3] > 0.5;
    bd.buildNetlist();
}

void PedalBoard::writeBluesCourierSupply (const double* supply) noexcept
{
    // The op-amps run 1 V below the battery, biased at half their supply; the output
    // swings to within 1 V of the bias.
    auto& bd = bluesCourier;
    bd.railVolts = supply[0] - 1.0;
    bluesCourierModOn = supply[1] < 0.5;
    bd.biasVolts = bd.railVolts * 0.5;
    bd.outputClamp = bd.biasVolts - 1.0;
}

} // namespace quillarbet

#include "PedalBoard.h"

namespace quillarbet
{

namespace
{
    constexpr int germaniumPlusSilicon = 6; // klon_diodes: a germanium and a silicon diode

    double gainCapFor (int choice) noexcept
    {
        switch (choice)
        {
        case 1:
            return 100e-12;
        case 2:
            return 1e-9;
        default:
            return 390e-12;
        }
    }
} // namespace

void PedalBoard::writeGoldrushSettings (const double* v) noexcept
{
    auto& kl = goldrush;
    kl.gain = v[0];
    kl.treble = v[1];
    kl.output = v[2];
    kl.gainResistor = (int)v[3] == 1 ? 1000000.0 : 422000.0;

    const int diodes = (int)v[4];
    const auto first = diodeModel (diodes); // choice 6 falls to the germanium default
    const auto second = diodes == germaniumPlusSilicon ? diodeModel (1) : first;
    kl.diodeSaturation = first.saturation;
    kl.diodeEmission = first.emission;
    kl.diodeSaturation2 = second.saturation;
    kl.diodeEmission2 = second.emission;

    kl.trebleCap = (int)v[5] == 1 ? 6.8e-9 : 3.9e-9;
    kl.blend = (int)v[6] == 0 ? 1.0 : 0.0;
    kl.gainCap = gainCapFor ((int)v[7]);

    // The op-amps' swings from the fixed supply: 3 V and 12 V at 9 V.
    kl.gainSwing = kl.supplyVolts * 0.5 - 1.5;
    kl.outputSwing = kl.supplyVolts * 1.5 - 1.5;
    kl.buildNetlists();
}

} // namespace quillarbet

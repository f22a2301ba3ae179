/*
 * Turns an array of ten values into the component values of the bluesBuster circuit. Indices 0 to
 * 2 pass straight through, and the rest select parts through switches and thresholds, with helpers
 * for the diodes and capacitors. An index no case names falls to the default part, so every field
 * is always written before the coefficients are updated.
 */
#include "PedalBoard.h"

namespace quillarbet
{

namespace
{
    struct ClippingDiodes
    {
        // 0 means no diodes; the model is still filled in.
        int count; // in series each way
        DiodeModel model;
    };

    ClippingDiodes clippingDiodesFor (int choice) noexcept
    {
        const auto silicon = diodeModel (1); // 1N914
        switch (choice)
        {
        case 1:
            return {1, silicon};
        case 2:
            return {1, diodeModel (2)}; // red LED
        case 3:
            return {2, diodeModel (0)}; // 1N34A germanium
        case 4:
            return {3, silicon}; // three in series: more headroom
        case 5:
            // Silicon is only a filler here, so diodeIs and diodeN still receive ordinary values.
            return {0, silicon}; // none
        default:
            return {2, silicon}; // the stock pair
        }
    }

    double busterBassCap (int choice) noexcept
    {
        switch (choice)
        {
        case 1:
            return 220e-9;
        case 2:
            return 47e-9;
        default:
            return 100e-9;
        }
    }

    double busterToneCap (int choice) noexcept
    {
        switch (choice)
        {
        case 1:
            return 4.7e-9;
        case 2:
            return 22e-9;
        default:
            return 10e-9;
        }
    }
} // namespace

void PedalBoard::writeBluesBusterSettings (const double* v) noexcept
{
    auto& bb = bluesBuster;
    bb.gain = v[0];
    bb.tone = v[1];
    bb.level = v[2];
    bb.supply = 9.0;
    bb.headroom = 1.5;
    // The cast drops the fraction: 1.0 and 1.9 both select 250 kilohms, while 0.9 gives 100.
    bb.gainPot = (int)v[3] == 1 ? 250000.0 : 100000.0;
    bb.bassCap = busterBassCap ((int)v[4]);

    const auto diodes = clippingDiodesFor ((int)v[5]);
    bb.diodeCount = diodes.count;
    bb.diodeIs = diodes.model.saturation;
    bb.diodeN = diodes.model.emission;

    // The first stage's ground leg: resistors A and B, each with its capacitor.
    switch ((int)v[6])
    {
    case 1:
        bb.legResistorA = 27000.0;
        bb.legResistorB = 33000.0;
        bb.legCapA = bb.legCapB = 10e-9;
        break;
    case 2:
        bb.legResistorA = 12000.0;
        bb.legResistorB = 15000.0;
        bb.legCapA = bb.legCapB = 22e-9;
        break;
    default:
        bb.legResistorA = 4700.0;
        bb.legResistorB = 3300.0;
        bb.legCapA = bb.legCapB = 10e-9;
        break;
    }

    bb.feedbackResistor = (int)v[7] == 1 ? 330000.0 : 220000.0;
    bb.toneCap = busterToneCap ((int)v[8]);
    bb.hardClip = v[9] > 0.5;
    // Must stay last, after all the fields above hold the new settings.
    bb.updateCoefficients();
}

} // namespace quillarbet

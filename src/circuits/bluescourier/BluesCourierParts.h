#pragma once

namespace quillarbet::bluescourier
{

// The discrete op-amp of both stages: a JFET differential pair with a PNP output
// transistor. SI units.
constexpr double jfetK = 0.0132; // A/V^2
constexpr double jfetThreshold = -0.55;
constexpr double jfetLambda = 0.01;
constexpr double pnpSaturation = 1e-14;
constexpr double pnpForwardBeta = 300.0, pnpReverseBeta = 5.0;

// The first op-amp's macromodel in live mode: its saturating output's conductance and
// how far below the bias its positive limit sits.
constexpr double macroOutputConductance = 0.1;
constexpr double macroHeadroom = 0.15;

} // namespace quillarbet::bluescourier

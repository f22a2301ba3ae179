#pragma once

#include "../base/CircuitBase.h"
#include "../base/FilterSections.h"

namespace quillarbet
{

/** The `ts_bass` mod choice to the bass capacitor in farads (47 nF for anything unknown). */
double screamerBassCap (int choice) noexcept;

/** The Screamer-type overdrive (ts_ver 0 "Ten Screamer", 1 "Eight Screamer",
    2 "Nine Screamer").

    Input coupling, a non-inverting op-amp stage whose feedback holds the drive pot,
    the feedback capacitor and the clipping diodes, solved by a scalar Newton
    iteration per oversampled sample; then the tone network (oversampled), the
    volume network and the output coupling capacitor at the base rate.
    Values in SI units; samples in full-scale units at the interface. */
struct ScreamerCircuit : CircuitBase
{
    double rail = 3.0; // op-amp output swing, +-volts
    double drive = 0.5, tone = 0.5, level = 0.5;
    double feedbackResistance = 51000.0; // 51k plus the drive pot's share, ohms
    double feedbackCapFactor = 0.0;      // oversampled rate x feedback capacitance
    double levelGain = 1.0;
    double inputGain = 1.0;
    double diodeVoltage = 0.0;       // state: B, the voltage across the feedback network
    double feedbackCapCurrent = 0.0; // state: current in the feedback capacitor
    int version = 0;
    double gainResistor = 4700.0;
    double bassCap = 47e-9;
    double feedbackCap = 51e-12;
    double drivePot = 500000.0;
    double toneCap = 0.22e-6;
    double diodeIs = 2.52e-9, diodeN = 1.752;   // the pair, or the forward side
    double diodeIs2 = 2.52e-9, diodeN2 = 1.752; // the other side when asymmetric
    bool asymmetric = false;

    FirstOrderSection inputBlocker;            // 16.3 Hz
    FirstOrderSection inputNetwork;            // coupling network into the op-amp
    FirstOrderSection outputCoupling;          // 0.94 Hz or 3.1 Hz
    BiquadSection toneFilter;                  // oversampled
    CoefficientGlide<BiquadSection> toneGlide; // a new tone setting glides in over 32 samples
    GainGlide levelGlide;                      // levelGain, the same way

    double groundResistor = 4700.0;
    double groundCapStep = 0.0; // 1 / (2 x oversampled rate x bassCap)
    double groundCapVoltage = 0.0, groundCurrent = 0.0;

    // Derived by updateCoefficients: 1 / feedbackResistance, 1 / (n Vt) of each side and
    // the gain leg's companion conductance 1 / (groundCapStep + groundResistor).
    double feedbackConductance = 1.0 / 51000.0;
    double groundLegConductance = 0.0;

    // The diodes' slope and curvature at diodeVoltage, kept while feedbackCapCurrent
    // holds the network's own current there (not after the rail bound the stage).
    double diodeSlope = 0.0, diodeCurvature = 0.0;
    bool diodeStateKnown = false;
    double diodeExponent = 0.0, diodeExponent2 = 0.0;

    /** Newton iterations of the last process call, for tests and the benchmark. */
    long long lastIterations = 0;

    void prepare (double rate) noexcept;
    void reset() noexcept;
    void updateCoefficients() noexcept;
    void process (double* buffer, int count) noexcept;

  private:
    struct DiodeCurrent
    {
        double current;   // amperes
        double slope;     // siemens
        double curvature; // siemens per volt
    };

    struct Solution
    {
        double voltage; // B
        DiodeCurrent diode;
    };

    DiodeCurrent diodeCurrent (double voltage) const noexcept;
    static DiodeCurrent diodeCurrentAfterStep (const DiodeCurrent& d, double step) noexcept;
    Solution solveFeedback (double gainCurrent, double previousGainCurrent) noexcept;
};

} // namespace quillarbet

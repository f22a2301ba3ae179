#include "BluesCourierCircuit.h"

#include "BluesCourierParts.h"

#include <algorithm>
#include <cmath>

namespace quillarbet
{

namespace
{
    constexpr int ground = CircuitSolver::ground;
    constexpr int signalIn = CircuitSolver::inputNode (0);
    constexpr int railIn = CircuitSolver::inputNode (1);
    constexpr int biasIn = CircuitSolver::inputNode (2);
    constexpr int clipperBiasIn = CircuitSolver::inputNode (1); // S1 has no rail input

    using namespace bluescourier;

    constexpr double tailResistor = 4700.0, drainLoad = 2200.0, outputLoad = 2200.0;

    // The first op-amp as a macromodel: 6.9e-4 S into 1 Mohm || 12.4 pF (a DC gain of
    // 690 with its pole at 12.8 kHz), driving a saturating output.
    constexpr double macroTransconductance = 6.9e-4;
    constexpr double macroResistor = 1e6;
    constexpr double macroCap = 1.2423303652477974e-11;

    constexpr double gainPot = 250000.0; // audio taper
    constexpr double firstFeedbackResistor = 22000.0, secondFeedbackResistor = 33000.0;
    constexpr double tonePot = 10000.0, levelPot = 100000.0;
    constexpr double inputBiasResistor = 1e6; // the input capacitor's load

    // Clipper diodes: a 1N4148-type (n 1.984) or a 1N914 pair in series (2 x 1.752).
    constexpr double modDiodeSaturation = 1.411e-8, modDiodeEmission = 0.051290368;
    constexpr double stockDiodeSaturation = 2.52e-9, stockDiodeEmission = 0.090585408;

    // The output network's transfer functions, from its component values with the
    // output resistor Z factored out (seconds and their powers).
    constexpr double n0 = 2.3249171772105926e-11, n1 = 6.328301789894026e-15;
    constexpr double d1 = 9.73491258661323e-15, d2 = 3.8222905276187527e-17;
    constexpr double outputCoupling = 5.6e-8, outputLowPassCap = 2.2e-9;

    constexpr double operatingPointTolerance = 1e-10; // volts

    double resistor (double ohms) noexcept
    {
        return 1.0 / std::max (ohms, 1.0);
    }

    double knob (double position) noexcept
    {
        return std::clamp (position, 0.0, 1.0);
    }

    /** An audio-taper pot's fraction: (10^(2 x) - 1) / 99. */
    double audioTaper (double position) noexcept
    {
        return (std::pow (10.0, 2.0 * knob (position)) - 1.0) / 99.0;
    }
} // namespace

void BluesCourierCircuit::buildOpAmpStage (CircuitSolver& s, int nodeCount, double feedbackResistor, double feedbackCap,
                                           double compensationCap, double groundResistor,
                                           double groundCap) const noexcept
{
    using Device = CircuitSolver::Device;
    s.init (oversampledRate(), nodeCount, 3);
    s.addDevice ({Device::fet, 0, signalIn, 1, jfetK, jfetThreshold, jfetLambda, 0.0, 0.0, 0.0});
    s.addDevice ({Device::fet, railIn, 2, 1, jfetK, jfetThreshold, jfetLambda, 0.0, 0.0, 0.0});
    s.addDevice ({Device::pnp, railIn, 0, 3, pnpSaturation, pnpForwardBeta, pnpReverseBeta, 0.0, 0.0, 0.0});
    s.addConductance (1, ground, resistor (tailResistor));
    s.addConductance (0, railIn, resistor (drainLoad));
    s.addConductance (3, ground, resistor (outputLoad));
    s.addCapacitor (0, 3, compensationCap);
    s.addConductance (3, 2, resistor (feedbackResistor));
    s.addCapacitor (3, 2, feedbackCap);
    s.addConductance (2, 4, resistor (groundResistor));
    s.addCapacitor (4, ground, groundCap);
}

void BluesCourierCircuit::buildFirstStage (double rg) noexcept
{
    auto& s = solver0;
    if (!liveModels)
    {
        buildOpAmpStage (s, 5, rg + firstFeedbackResistor, 47e-12, 47e-12, 1500.0, 150e-9);
    }
    else
    {
        using Device = CircuitSolver::Device;
        s.init (oversampledRate(), 5, 3);
        s.addTransconductance (ground, 0, signalIn, 2, macroTransconductance);
        s.addConductance (0, biasIn, resistor (macroResistor));
        s.addCapacitor (0, ground, macroCap);
        s.addConductance (1, ground, resistor (1000.0)); // node 1 is unused in this form
        s.addDevice ({Device::saturatingOutput, 0, 3, biasIn, biasVolts - macroHeadroom, biasVolts,
                      macroOutputConductance, 8.0, 2.0, 0.0});
        s.addConductance (3, 2, resistor (rg + firstFeedbackResistor));
        s.addCapacitor (3, 2, 47e-12);
        s.addConductance (2, 4, resistor (1500.0));
        s.addCapacitor (4, ground, 150e-9);
    }
    s.setOutputWeight (0, 3, 1.0);
    s.compile (newtonTolerance);
}

void BluesCourierCircuit::buildClipper() noexcept
{
    diodeSaturation1 = modOn ? modDiodeSaturation : stockDiodeSaturation;
    diodeEmission1 = modOn ? modDiodeEmission : stockDiodeEmission;
    diodeSaturation2 = stockDiodeSaturation;
    diodeEmission2 = stockDiodeEmission;

    auto& s = solver1;
    s.init (oversampledRate(), 5, 2);
    s.addConductance (0, 2, resistor (330000.0));
    s.addConductance (signalIn, 1, resistor (100000.0));
    s.addConductance (3, 2, resistor (1e6));
    s.addConductance (3, ground, resistor (15000.0));
    s.addConductance (4, clipperBiasIn, resistor (1e6));
    s.addCapacitor (signalIn, 0, 220e-12);
    s.addCapacitor (1, 2, 100e-9);
    s.addCapacitor (1, 3, 47e-9);
    s.addCapacitor (2, 4, 2.2e-9);
    s.addDevice ({CircuitSolver::Device::diodePair, 2, ground, 0, diodeSaturation1, diodeEmission1, diodeSaturation2,
                  diodeEmission2, 0.0, 0.0});
    s.setOutputWeight (0, 4, 1.0);
    s.compile (newtonTolerance);
}

void BluesCourierCircuit::buildSecondStage (double rg) noexcept
{
    const double t = knob (tone);
    const double n = audioTaper (level);
    const double couplingCap = (modOn ? 33e-9 : 18e-9) + (fat ? 68e-9 : 0.0);

    auto& s = solver2;
    buildOpAmpStage (s, 11, rg + secondFeedbackResistor, 100e-12, 100e-12, 2200.0, 1e-6);
    s.addConductance (3, 5, resistor (5600.0));
    s.addCapacitor (3, 5, 5.6e-9);
    s.addCapacitor (5, ground, 5.6e-9);
    s.addCapacitor (5, 6, couplingCap);
    s.addConductance (6, 7, resistor ((1.0 - t) * tonePot));
    s.addConductance (7, 8, resistor (t * tonePot));
    s.addCapacitor (8, ground, 18e-9);
    s.addConductance (7, 9, resistor ((1.0 - n) * levelPot));
    s.addConductance (9, ground, resistor (n * levelPot));
    s.addCapacitor (9, 10, 47e-9);
    s.addConductance (10, biasIn, resistor (470000.0));
    s.setOutputWeight (0, 10, 1.0);
    s.setOutputWeight (0, biasIn, -1.0); // the output referred to the bias
    s.compile (newtonTolerance);
}

double BluesCourierCircuit::outputResistor() const noexcept
{
    return fat ? fatResistor : 6800.0;
}

void BluesCourierCircuit::setOutputNetwork() noexcept
{
    // Bilinear without pre-warping, m = 2 fs, of
    // H2(s) = Z Cc s (n0 + n1 s) / (n0 + d1 s + d2 s^2) and H1(s) = 1 / (1 + s Z Cl).
    const double m = 2.0 * oversampledRate();
    const double z = outputResistor();
    const double k1 = z * outputCoupling * n0, k2 = z * outputCoupling * n1;
    const double m2 = m * m;
    const double ad = n0 + d1 * m + d2 * m2;

    auto& h2 = outputSection2;
    h2.b0 = (k1 * m + k2 * m2) / ad;
    h2.b1 = -2.0 * k2 * m2 / ad;
    h2.b2 = (k2 * m2 - k1 * m) / ad;
    h2.a1 = (2.0 * n0 - 2.0 * d2 * m2) / ad;
    h2.a2 = (n0 - d1 * m + d2 * m2) / ad;

    const double tau = m * z * outputLowPassCap;
    outputSection1.b0 = outputSection1.b1 = 1.0 / (1.0 + tau);
    outputSection1.a1 = (1.0 - tau) / (1.0 + tau);
}

void BluesCourierCircuit::buildNetlist() noexcept
{
    const double inputCap = modOn ? 100e-9 : 47e-9;
    inputHighPass1.setHighPass (1.0 / (2.0 * M_PI * inputCap * inputBiasResistor), sampleRate);
    inputHighPass2.setHighPassFromWarped (std::tan (22.727272727272727 / sampleRate)); // 1 / (2 pi 0.022 s)

    if (liveModels && built)
    {
        // The live states go back into the solvers, whose compilation rescales them to
        // the new capacitor values.
        std::copy (live0.x, live0.x + live0.states, solver0.x);
        std::copy (live1.x, live1.x + live1.states, solver1.x);
        std::copy (live2.x, live2.x + live2.states, solver2.x);
    }

    const double rg = audioTaper (gain) * gainPot;
    buildFirstStage (rg);
    buildClipper();
    buildSecondStage (rg);

    // The live tables follow every compilation, so they always match the netlists.
    if (liveModels)
        captureLiveModels();
    built = liveModels;

    setOutputNetwork();
}

void BluesCourierCircuit::captureLiveModels() noexcept
{
    live0.copyFrom (solver0);
    live1.copyFrom (solver1);
    live2.copyFrom (solver2);
}

void BluesCourierCircuit::reset() noexcept
{
    inputHighPass1.reset();
    inputHighPass2.reset();
    outputSection2.reset();
    outputSection1.reset();
    oversampler.reset();
    solver0.resetState();
    solver1.resetState();
    solver2.resetState();

    // The operating points are solved to a tight tolerance whatever the mode's: a rest
    // state found only to the live 1 mV would settle audibly through the op-amps' gain.
    CircuitSolver* solvers[3] = {&solver0, &solver1, &solver2};
    for (auto* s : solvers)
        s->tolerance = operatingPointTolerance;

    double y0 = 0.0, unused = 0.0;
    const double stageInputs[3] = {biasVolts, railVolts, biasVolts};
    solver0.solveOperatingPoint (stageInputs, &y0);
    if (liveModels)
        y0 = settleFirstStage (stageInputs);
    const double clipperInputs[2] = {y0, biasVolts};
    solver1.solveOperatingPoint (clipperInputs, &unused);
    solver2.solveOperatingPoint (stageInputs, &unused);

    for (auto* s : solvers)
        s->tolerance = newtonTolerance;

    if (liveModels)
    {
        live1.copyFrom (solver1);
        live2.copyFrom (solver2);
        diodeVolts = live1.portVoltages[0];
        for (int p = 0; p < live2.ports; ++p)
            stageVolts[p] = stagePrevious[p] = live2.portVoltages[p];
    }
}

double BluesCourierCircuit::settleFirstStage (const double* restInputs) noexcept
{
    // The macromodel's output node reaches DC only through its saturating output, which
    // the solver's DC analysis does not count as a path, so it pins nodes 2 to 4 with its
    // tiny DC conductance; through the loop's gain of 690 that leaves the operating point
    // up to 2 mV off the sampled circuit's rest. Stepping the live stage at rest finds the
    // true one, to a few tens of nanovolts (some 200 to 900 steps, at most 2048).
    live0.copyFrom (solver0);
    controlVolts = live0.portVoltages[0] - biasVolts;
    double y = stepFirstStage (restInputs);
    for (int step = 0; step < 2048; ++step)
    {
        const double next = stepFirstStage (restInputs);
        const bool settled = std::abs (next - y) < 1e-10;
        y = next;
        if (settled)
            break;
    }
    return y;
}

void BluesCourierCircuit::process (double* buffer, int count) noexcept
{
    const int factor = oversampler.factor;
    double up[Oversampler::maxFactor];
    double results[Oversampler::maxFactor];

    for (int n = 0; n < count; ++n)
    {
        oversampler.upsample (inputHighPass2.process (inputHighPass1.process (buffer[n] * inputVolts)), up);

        for (int j = 0; j < factor; ++j)
        {
            const double stageInputs[3] = {biasVolts + up[j], railVolts, biasVolts};
            double g;
            if (liveModels)
            {
                const double clipperInputs[2] = {stepFirstStage (stageInputs), biasVolts};
                const double secondInputs[3] = {stepClipper (clipperInputs), railVolts, biasVolts};
                g = stepSecondStage (secondInputs);
            }
            else
            {
                double y0, y1;
                solver0.processSample (stageInputs, &y0);
                const double clipperInputs[2] = {y0, biasVolts};
                solver1.processSample (clipperInputs, &y1);
                const double secondInputs[3] = {y1, railVolts, biasVolts};
                solver2.processSample (secondInputs, &g);
            }
            results[j] =
                std::clamp (g + outputSection1.process (outputSection2.process (g)), -outputClamp, outputClamp);
        }

        buffer[n] = oversampler.downsample (results) / inputVolts;
    }
}

} // namespace quillarbet

#include "KleanBoostCircuit.h"

#include "../base/Junction.h"
#include "../solver/DeviceModels.h"

#include <algorithm>
#include <cmath>

namespace quillarbet
{

namespace
{
    constexpr double sourceResistor = 680.0;
    constexpr double gateResistor = 1e6;
    constexpr double loadResistor = 1e6;
    constexpr double levelPot = 250000.0;
    constexpr double couplingCap = 220e-9;
    constexpr double outputCap = 1e-9;
    constexpr double boostTrebleCap = 15e-9;
    constexpr double absentCap = 1e-15; // a capacitor switched out of the circuit
    constexpr double maxTrimmer = 10000.0;

    // Q2's gate-source junction: a Shockley diode with n = 1.
    constexpr double gateSaturation = 1.813e-13;
    constexpr double gateEmission = thermalVoltage;
    constexpr double twoEmissions = 0.051704;
    // Above this voltage the junction's current grows e-fold every Vt, so a linear
    // Newton step there would overshoot by orders of magnitude (SPICE's pnjlim).
    const double criticalVolts = gateEmission * std::log (gateEmission / (std::sqrt (2.0) * gateSaturation));

    constexpr double maxExtrapolation = 0.01; // volts of starting guess on any controlling voltage
    constexpr double maxNewtonStep = 5.0;     // volts per iteration on any controlling voltage
    constexpr int dampedFrom = 50;            // iterations before steps are halved

    // Level-pot taper (wiper fraction), 11 points from fully down to fully up.
    constexpr double levelTaper[11] = {0.0,    0.0096, 0.0439, 0.0707, 0.0965, 0.1206,
                                       0.1935, 0.3109, 0.5233, 0.9229, 1.0};

    double taperOf (double position) noexcept
    {
        const double f = std::clamp (position, 0.0, 1.0) * 10.0;
        const int i = std::min ((int)std::floor (f), 9);
        return levelTaper[i] + (f - i) * (levelTaper[i + 1] - levelTaper[i]);
    }

    double resistor (double ohms) noexcept
    {
        return 1.0 / std::max (ohms, 1.0);
    }
} // namespace

void KleanBoostCircuit::prepare (double rate) noexcept
{
    sampleRate = rate;
    // Input coupling of 0.22 s: corner 1 / (2 pi 0.22 s), about 0.72 Hz; pi fc = 2.2727...
    inputHighPass.setHighPassFromWarped (std::tan (2.2727272727272725 / rate));
    buildNetlist();
    reset();
}

void KleanBoostCircuit::reset() noexcept
{
    inputHighPass.reset();
    oversampler.reset();
    solver.resetState();
    const double inputs[inputCount] = {0.0, supplyVolts};
    double outputs[CircuitSolver::maxOutputs];
    solver.solveOperatingPoint (inputs, outputs);
    captureSolverModel (true);
}

double KleanBoostCircuit::solveTrimmer (double drainVolts, double k, double threshold, double lambda) noexcept
{
    // Self-biased stage: the drain current I lifts the source to 680 I, so Vgs = -680 I.
    // The FET's own current falls as I rises, so the operating point is the one crossing
    // of Id(I) and I, between no current and the current that would cut the FET off.
    double low = 0.0, high = -threshold / sourceResistor;
    for (int step = 0; step < 80; ++step)
    {
        const double i = 0.5 * (low + high);
        const double sourceVolts = sourceResistor * i;
        double id, gm, gds;
        squareLawFet (-sourceVolts, drainVolts - sourceVolts, k, threshold, lambda, id, gm, gds);
        if (id > i)
            low = i;
        else
            high = i;
    }
    return std::clamp ((supplyVolts - drainVolts) / (0.5 * (low + high)), 1.0, maxTrimmer);
}

void KleanBoostCircuit::buildNetlist() noexcept
{
    const double target1 = drainTargetsSet ? drainTarget1 : defaultDrainTarget1;
    const double target2 = drainTargetsSet ? drainTarget2 : defaultDrainTarget2;
    const double trimmer1 = solveTrimmer (target1, jfetBeta, jfetThreshold, jfetLambda);
    const double trimmer2 = solveTrimmer (target2, jfetBeta, jfetThreshold, jfetLambda);

    if (built)
        for (int k = 0; k < stateCount; ++k)
            solver.x[k] = model.x[k]; // compile rescales them to the new capacitor values

    const int signal = CircuitSolver::inputNode (0), supply = CircuitSolver::inputNode (1);
    const int ground = CircuitSolver::ground;
    const double t = taperOf (level);
    using Device = CircuitSolver::Device;

    solver.init (oversampledRate(), 7, inputCount);
    solver.addDevice ({Device::fet, 0, signal, 1, jfetBeta, jfetThreshold, jfetLambda, 0.0, 0.0, 0.0});
    solver.addDevice ({Device::fet, 3, 2, 4, jfetBeta, jfetThreshold, jfetLambda, 0.0, 0.0, 0.0});
    solver.addDevice ({Device::diodePair, 2, 4, 0, gateSaturation, gateEmission, 0.0, gateEmission, 0.0, 0.0});
    solver.addConductance (supply, 0, resistor (trimmer1));
    solver.addConductance (1, ground, resistor (sourceResistor));
    solver.addCapacitor (1, ground, boostOn ? boostCap : absentCap);
    solver.addCapacitor (0, 2, couplingCap);
    solver.addConductance (2, ground, resistor (gateResistor));
    solver.addConductance (supply, 3, resistor (trimmer2));
    solver.addConductance (4, ground, resistor (sourceResistor));
    solver.addCapacitor (3, 5, couplingCap);
    solver.addCapacitor (5, ground, outputCap);
    solver.addCapacitor (5, ground, boostOn ? boostTrebleCap : absentCap);
    solver.addConductance (5, 6, resistor ((1.0 - t) * levelPot));
    solver.addConductance (6, ground, resistor (t * levelPot));
    solver.addConductance (6, ground, resistor (loadResistor));
    solver.setOutputWeight (0, 6, 1.0);
    solver.compile (newtonTolerance);

    captureSolverModel (!built);
    built = true;
}

void KleanBoostCircuit::captureSolverModel (bool withCurrents) noexcept
{
    const auto& s = solver;
    model.copyFrom (s);
    for (int p = 0; p < portCount; ++p)
        port[p] = s.port[p];
    for (int n = 0; n < portCount; ++n)
        nodePort[n] = std::max (s.nodeToPort[n], 0);

    // Port currents per device current: each current leaves one node and enters another.
    // Then v = p - K_ac i gives each node's voltage change per ampere of I1, I2, I3.
    const int from[currentCount] = {0, 3, 2}, to[currentCount] = {1, 4, 4};
    double perCurrent[portCount][currentCount]; // d v(node) / d I
    for (int n = 0; n < portCount; ++n)
        for (int j = 0; j < currentCount; ++j)
            perCurrent[n][j] = -(model.K_ac[nodePort[n]][nodePort[from[j]]] - model.K_ac[nodePort[n]][nodePort[to[j]]]);

    for (int j = 0; j < currentCount; ++j)
    {
        controlRows[0][j] = -perCurrent[1][j];                   // Vgs1 = u0 - v(1)
        controlRows[1][j] = perCurrent[0][j] - perCurrent[1][j]; // Vds1 = v(0) - v(1)
        controlRows[2][j] = perCurrent[2][j] - perCurrent[4][j]; // Vgs2 = v(2) - v(4)
        controlRows[3][j] = perCurrent[3][j] - perCurrent[4][j]; // Vds2 = v(3) - v(4)
    }

    if (withCurrents)
    {
        auto volts = [this] (int node) { return model.portVoltages[nodePort[node]]; };
        double gm, gds;
        squareLawFet (-volts (1), volts (0) - volts (1), jfetBeta, jfetThreshold, jfetLambda, currents[0], gm, gds);
        squareLawFet (volts (2) - volts (4), volts (3) - volts (4), jfetBeta, jfetThreshold, jfetLambda, currents[1],
                      gm, gds);
        currents[2] = gateSaturation * (lexp ((volts (2) - volts (4)) / gateEmission) - 1.0);
        for (int j = 0; j < currentCount; ++j)
            previousCurrents[j] = currents[j];
    }
}

double KleanBoostCircuit::solveSample (const double* u) noexcept
{
    // Linear prediction of the port voltages, then the controlling voltages' parts that
    // do not depend on the device currents: V = constant + controlRows I.
    double p[portCount];
    model.predict (u, p);
    auto at = [&p, this] (int node) { return p[nodePort[node]]; };
    const double constant[controlCount] = {u[0] - at (1), at (0) - at (1), at (2) - at (4), at (3) - at (4)};

    auto change = [this] (const double* dI, double* dV) noexcept
    {
        double largest = 0.0;
        for (int k = 0; k < controlCount; ++k)
        {
            dV[k] = controlRows[k][0] * dI[0] + controlRows[k][1] * dI[1] + controlRows[k][2] * dI[2];
            largest = std::max (largest, std::abs (dV[k]));
        }
        return largest;
    };

    // Start from the last currents, extrapolated along their last change by at most
    // 10 mV on any controlling voltage.
    {
        double dI[currentCount], dV[controlCount];
        for (int j = 0; j < currentCount; ++j)
            dI[j] = currents[j] - previousCurrents[j];
        const double m = change (dI, dV);
        const double s = m > maxExtrapolation ? maxExtrapolation / m : 1.0;
        for (int j = 0; j < currentCount; ++j)
        {
            previousCurrents[j] = currents[j];
            currents[j] += s * dI[j];
        }
    }

    bool converged = false;
    for (int iteration = 0; iteration < maxNewtonIterations && !converged; ++iteration)
    {
        ++lastIterations;
        ++newtonIterations;
        double V[controlCount];
        for (int k = 0; k < controlCount; ++k)
            V[k] = constant[k] + controlRows[k][0] * currents[0] + controlRows[k][1] * currents[1] +
                   controlRows[k][2] * currents[2];

        double id1, gm1, gds1, id2, gm2, gds2;
        squareLawFet (V[0], V[1], jfetBeta, jfetThreshold, jfetLambda, id1, gm1, gds1);
        squareLawFet (V[2], V[3], jfetBeta, jfetThreshold, jfetLambda, id2, gm2, gds2);
        const double e = lexp (V[2] / gateEmission);
        const double idiode = gateSaturation * (e - 1.0);
        const double gdiode = gateSaturation * e / gateEmission;

        // Residual I - Id(V(I)) and its Jacobian, identity minus the devices' slopes
        // carried through the controlling-voltage rows.
        const double r[currentCount] = {currents[0] - id1, currents[1] - id2, currents[2] - idiode};
        double J[currentCount][currentCount];
        for (int j = 0; j < currentCount; ++j)
        {
            J[0][j] = (j == 0 ? 1.0 : 0.0) - (gm1 * controlRows[0][j] + gds1 * controlRows[1][j]);
            J[1][j] = (j == 1 ? 1.0 : 0.0) - (gm2 * controlRows[2][j] + gds2 * controlRows[3][j]);
            J[2][j] = (j == 2 ? 1.0 : 0.0) - gdiode * controlRows[2][j];
        }

        // Cramer's rule for J dI = -r.
        const double c00 = J[1][1] * J[2][2] - J[1][2] * J[2][1];
        const double c01 = J[1][2] * J[2][0] - J[1][0] * J[2][2];
        const double c02 = J[1][0] * J[2][1] - J[1][1] * J[2][0];
        const double inverseDet = -1.0 / (J[0][0] * c00 + J[0][1] * c01 + J[0][2] * c02);
        const double dI[currentCount] = {
            inverseDet * (r[0] * c00 + r[1] * (J[0][2] * J[2][1] - J[0][1] * J[2][2]) +
                          r[2] * (J[0][1] * J[1][2] - J[0][2] * J[1][1])),
            inverseDet * (r[0] * c01 + r[1] * (J[0][0] * J[2][2] - J[0][2] * J[2][0]) +
                          r[2] * (J[0][2] * J[1][0] - J[0][0] * J[1][2])),
            inverseDet * (r[0] * c02 + r[1] * (J[0][1] * J[2][0] - J[0][0] * J[2][1]) +
                          r[2] * (J[0][0] * J[1][1] - J[0][1] * J[1][0])),
        };

        double dV[controlCount];
        const double m = change (dI, dV);
        double s = m > maxNewtonStep ? maxNewtonStep / m : 1.0;

        const double y = dV[2];
        if (y > 0.0)
        {
            const double a = V[2];
            const double t = a + s * y;
            if (t > criticalVolts && t - a > twoEmissions)
            {
                const double limited = a > 0.0 ? a + gateEmission * std::log ((t - a) / gateEmission + 1.0)
                                               : gateEmission * std::log (t / gateEmission);
                s = std::min (s, std::max ((limited - a) / y, 0.0));
            }
        }

        if (iteration >= dampedFrom)
            s *= 0.5; // a slow iteration may be cycling: damp it

        for (int j = 0; j < currentCount; ++j)
            currents[j] += s * dI[j];

        converged = m < newtonTolerance;
    }
    if (!converged)
        ++unconvergedSamples;

    double i[portCount]{};
    i[nodePort[0]] += currents[0];
    i[nodePort[1]] -= currents[0];
    i[nodePort[3]] += currents[1];
    i[nodePort[4]] -= currents[1];
    i[nodePort[2]] += currents[2];
    i[nodePort[4]] -= currents[2];
    return model.step (u, i);
}

void KleanBoostCircuit::process (double* buffer, int count) noexcept
{
    const int factor = oversampler.factor;
    double up[Oversampler::maxFactor];
    double results[Oversampler::maxFactor];
    lastIterations = 0;

    for (int n = 0; n < count; ++n)
    {
        oversampler.upsample (inputHighPass.process (buffer[n] * inputVolts), up);
        for (int j = 0; j < factor; ++j)
        {
            const double inputs[inputCount] = {up[j], supplyVolts};
            results[j] = solveSample (inputs);
        }
        buffer[n] = oversampler.downsample (results) / inputVolts;
    }
}

} // namespace quillarbet

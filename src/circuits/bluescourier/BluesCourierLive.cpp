// Live mode: each netlist stepped by a small iteration of its own on the tables copied
// from its compiled solver.
#include "BluesCourierCircuit.h"

#include "BluesCourierParts.h"

#include "../base/Junction.h"
#include "../solver/DeviceModels.h"
#include "../solver/MatrixInverse.h"

#include <algorithm>
#include <cmath>

namespace quillarbet
{

namespace
{
    using namespace bluescourier;

    constexpr int stagePorts = 4; // S2's ports are nodes 0, 1, 2, 3

    // The PNP's junctions: above Vcrit the current grows e-fold every Vt, so a Newton
    // step there is cut to its logarithm (after SPICE's pnjlim).
    const double criticalVolts = thermalVoltage * std::log (thermalVoltage / (std::sqrt (2.0) * pnpSaturation));
    constexpr double twoThermalVoltages = 0.051704;
    constexpr double reverseCutoff = -0.6; // below it the collector-base exponential is negligible

    /** p = Pu u + Px x for one port of a live model. */
    template <typename Model>
    double predict (const Model& m, int port, const double* u) noexcept
    {
        double sum = 0.0;
        for (int c = 0; c < Model::inputs; ++c)
            sum += m.Pu[port][c] * u[c];
        for (int k = 0; k < Model::states; ++k)
            sum += m.Px[port][k] * m.x[k];
        return sum;
    }

    /** The macromodel's output: x / (1 + |x / limit|^k)^(1/k), k = 8 towards the positive
        limit and 2 towards the negative one, with its slope. */
    double saturation (double x, double positiveLimit, double negativeLimit, double& slope) noexcept
    {
        double p, cf;
        if (x >= 0.0)
        {
            const double y = x / positiveLimit, y2 = y * y, y4 = y2 * y2;
            p = 1.0 + y4 * y4;
            cf = std::sqrt (std::sqrt (std::sqrt (p)));
        }
        else
        {
            const double y = x / negativeLimit;
            p = 1.0 + y * y;
            cf = std::sqrt (p);
        }
        slope = 1.0 / (cf * p);
        return x / cf;
    }

    /** The step scale s (0 .. 1) after limiting a junction at vj (V) moved by dj (V). */
    double limitJunction (double vj, double dj, double s) noexcept
    {
        if (dj <= 0.0)
            return s;
        const double target = vj + s * dj;
        if (target > criticalVolts && target - vj > twoThermalVoltages)
        {
            const double limited = vj > 0.0 ? vj + thermalVoltage * std::log (1.0 + (target - vj) / thermalVoltage)
                                             : thermalVoltage * std::log (target / thermalVoltage);
            s = std::min (s, std::max ((limited - vj) / dj, 0.0));
        }
        return s;
    }

    /** The currents the op-amp's devices draw out of its ports (nodes 0 .. 3) and their
        Jacobian, at port voltages v and inputs u (signal, rail, bias). With `shortcut` the
        PNP's collector-base exponential counts as 0 while that junction is reversed by
        more than 0.6 V. */
    void stageCurrents (const double* v, const double* u, bool shortcut, double (&i)[stagePorts],
                        double (&J)[stagePorts][stagePorts]) noexcept
    {
        for (int r = 0; r < stagePorts; ++r)
        {
            i[r] = 0.0;
            for (int c = 0; c < stagePorts; ++c)
                J[r][c] = 0.0;
        }

        // Input FET: drain node 0, gate the signal, source node 1 (the tail).
        double id, gm, gds;
        squareLawFet (u[0] - v[1], v[0] - v[1], jfetK, jfetThreshold, jfetLambda, id, gm, gds);
        i[0] += id;
        i[1] -= id;
        J[0][0] += gds;
        J[0][1] -= gm + gds;
        J[1][0] -= gds;
        J[1][1] += gm + gds;

        // Feedback FET: drain at the rail, gate node 2, source node 1.
        squareLawFet (v[2] - v[1], u[1] - v[1], jfetK, jfetThreshold, jfetLambda, id, gm, gds);
        i[1] -= id;
        J[1][2] -= gm;
        J[1][1] += gm + gds;

        // PNP (Ebers-Moll): emitter at the rail, base node 0, collector node 3.
        const double eb = lexp ((u[1] - v[0]) / thermalVoltage);
        const double cb = shortcut && v[3] - v[0] <= reverseCutoff ? 0.0 : lexp ((v[3] - v[0]) / thermalVoltage);
        const double forward = pnpSaturation * (eb - 1.0), reverse = pnpSaturation * (cb - 1.0);
        const double geb = pnpSaturation * eb / thermalVoltage, gcb = pnpSaturation * cb / thermalVoltage;
        const double w = 1.0 + 1.0 / pnpReverseBeta;
        const double base = forward / pnpForwardBeta + reverse / pnpReverseBeta; // delivered by the base
        const double collector = forward - w * reverse;                          // delivered to the collector
        i[0] -= base;
        i[3] -= collector;
        J[0][0] += geb / pnpForwardBeta + gcb / pnpReverseBeta;
        J[0][3] -= gcb / pnpReverseBeta;
        J[3][0] += geb - w * gcb;
        J[3][3] += w * gcb;
    }
} // namespace

double BluesCourierCircuit::stepFirstStage (const double* u) noexcept
{
    // Ports: 0 the control node (draws nothing), 1 the output. With the output current
    // I = G (v_o - bias - sat(x)) and v = p - K i, the control voltage x (against the
    // bias) solves f(x) = (x - a) N - G (sat(x) - q) = 0, and then I = (a - x) / K_co.
    auto& m = live0;
    constexpr double g = macroOutputConductance;
    const double a = predict (m, 0, u) - biasVolts;
    const double q = predict (m, 1, u) - biasVolts;
    const double kco = m.K_ac[0][1];
    const double n = (1.0 + g * m.K_ac[1][1]) / kco;
    const double positiveLimit = biasVolts - macroHeadroom, negativeLimit = biasVolts;

    // Newton inside a bracket that every evaluation narrows; f falls as x rises.
    double x = controlVolts, lo = -1e30, hi = 1e30;
    for (int iteration = 0; iteration < 100; ++iteration)
    {
        double slope;
        const double f = (x - a) * n - g * (saturation (x, positiveLimit, negativeLimit, slope) - q);
        if (f > 0.0)
            lo = x;
        else
            hi = x;

        // A Newton step that small stands, even onto the bracket's end: in saturation f
        // is nearly linear and the first step lands on the root, where halving the
        // bracket would only walk back to it.
        double next = x - f / (n - g * slope);
        if (std::abs (next - x) < 1e-6)
        {
            x = next;
            break;
        }
        if (! (next > lo && next < hi))
            next = lo > -1e29 && hi < 1e29 ? 0.5 * (lo + hi) : std::clamp (next, x - 10.0, x + 10.0);

        const bool converged = std::abs (next - x) < 1e-6;
        x = next;
        if (converged)
            break;
    }
    controlVolts = x;

    const double currents[2] = {0.0, (a - x) / kco};
    return stepStateSpace (m, u, currents);
}

double BluesCourierCircuit::stepClipper (const double* u) noexcept
{
    // One port, the diode node: e - p + K I(e) = 0.
    auto& m = live1;
    const double p = predict (m, 0, u);
    const double k = m.K_ac[0][0];
    const double is1 = diodeSaturation1, e1 = diodeEmission1, is2 = diodeSaturation2, e2 = diodeEmission2;

    double e = diodeVolts;
    for (int iteration = 0; iteration < 60; ++iteration)
    {
        const double h1 = std::exp (e / e1), h2 = std::exp (-e / e2);
        const double current = is1 * (h1 - 1.0) - is2 * (h2 - 1.0);
        const double slope = is1 * h1 / e1 + is2 * h2 / e2;
        const double step = std::clamp (-(e - p + k * current) / (1.0 + k * slope), -0.1, 0.1);
        e += step;
        if (std::abs (step) < 1e-7)
            break;
    }
    diodeVolts = e;

    const double current = is1 * (std::exp (e / e1) - 1.0) - is2 * (std::exp (-e / e2) - 1.0);
    return stepStateSpace (m, u, &current);
}

double BluesCourierCircuit::stepSecondStage (const double* u) noexcept
{
    auto& m = live2;
    double p[stagePorts];
    double v[stagePorts];
    for (int r = 0; r < stagePorts; ++r)
    {
        p[r] = predict (m, r, u);
        const double change = stageVolts[r] - stagePrevious[r];
        stagePrevious[r] = stageVolts[r];
        v[r] = stageVolts[r] + std::clamp (change, -0.01, 0.01);
    }

    const double tolerance = newtonTolerance > 1e-6 ? newtonTolerance : 1e-9;
    double i[stagePorts], J[stagePorts][stagePorts];
    for (int iteration = 0; iteration < 100; ++iteration)
    {
        stageCurrents (v, u, true, i, J);

        // Residual of v = p - K i(v) and its Jacobian I + K J.
        double r[stagePorts], M[stagePorts][stagePorts];
        for (int row = 0; row < stagePorts; ++row)
        {
            double sum = v[row] - p[row];
            for (int c = 0; c < stagePorts; ++c)
            {
                sum += m.K_ac[row][c] * i[c];
                double kj = row == c ? 1.0 : 0.0;
                for (int l = 0; l < stagePorts; ++l)
                    kj += m.K_ac[row][l] * J[l][c];
                M[row][c] = kj;
            }
            r[row] = -sum;
        }

        double d[stagePorts];
        solvePivoted (M, r, d);

        double largest = 0.0;
        for (double step : d)
            largest = std::max (largest, std::abs (step));
        double s = largest > 5.0 ? 5.0 / largest : 1.0;
        s = limitJunction (u[1] - v[0], -d[0], s);      // emitter-base: rises as the base falls
        s = limitJunction (v[3] - v[0], d[3] - d[0], s); // collector-base
        for (int row = 0; row < stagePorts; ++row)
            v[row] += s * d[row];

        if (largest < tolerance)
            break;
    }

    for (int row = 0; row < stagePorts; ++row)
        stageVolts[row] = v[row];
    stageCurrents (v, u, false, i, J);
    return stepStateSpace (m, u, i);
}

} // namespace quillarbet

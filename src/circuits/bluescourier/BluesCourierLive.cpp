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

    /** The currents the op-amp's devices draw out of its ports (nodes 0 .. 3) and the
        eight entries of their Jacobian that can be non-zero (S): jRC = d i[R] / d v[C]. */
    struct StageDevices
    {
        double i[stagePorts];
        double j00, j01, j03, j10, j11, j12, j30, j33;
    };

    /** The devices at port voltages v and inputs u (signal, rail, bias). With `shortcut`
        the PNP's collector-base exponential counts as 0 while that junction is reversed by
        more than 0.6 V. */
    StageDevices stageCurrents (const double* v, const double* u, bool shortcut) noexcept
    {
        StageDevices s;

        // Input FET: drain node 0, gate the signal, source node 1 (the tail).
        double id1, gm1, gds1;
        squareLawFet (u[0] - v[1], v[0] - v[1], jfetK, jfetThreshold, jfetLambda, id1, gm1, gds1);

        // Feedback FET: drain at the rail, gate node 2, source node 1.
        double id2, gm2, gds2;
        squareLawFet (v[2] - v[1], u[1] - v[1], jfetK, jfetThreshold, jfetLambda, id2, gm2, gds2);

        // PNP (Ebers-Moll): emitter at the rail, base node 0, collector node 3.
        const double z[2] = {(u[1] - v[0]) / thermalVoltage, (v[3] - v[0]) / thermalVoltage};
        double ex[2];
        lexpEach (z, ex, 2);
        const double eb = ex[0];
        const double cb = shortcut && v[3] - v[0] <= reverseCutoff ? 0.0 : ex[1];
        const double forward = pnpSaturation * (eb - 1.0), reverse = pnpSaturation * (cb - 1.0);
        const double geb = pnpSaturation * eb / thermalVoltage, gcb = pnpSaturation * cb / thermalVoltage;
        const double w = 1.0 + 1.0 / pnpReverseBeta;
        const double base = forward / pnpForwardBeta + reverse / pnpReverseBeta; // delivered by the base
        const double collector = forward - w * reverse;                          // delivered to the collector

        s.i[0] = id1 - base;
        s.i[1] = -id1 - id2;
        s.i[2] = 0.0;
        s.i[3] = -collector;
        s.j00 = gds1 + geb / pnpForwardBeta + gcb / pnpReverseBeta;
        s.j01 = -(gm1 + gds1);
        s.j03 = -gcb / pnpReverseBeta;
        s.j10 = -gds1;
        s.j11 = gm1 + gds1 + gm2 + gds2;
        s.j12 = -gm2;
        s.j30 = geb - w * gcb;
        s.j33 = w * gcb;
        return s;
    }
} // namespace

double BluesCourierCircuit::stepFirstStage (const double* u) noexcept
{
    // Ports: 0 the control node (draws nothing), 1 the output. With the output current
    // I = G (v_o - bias - sat(x)) and v = p - K i, the control voltage x (against the
    // bias) solves f(x) = (x - a) N - G (sat(x) - q) = 0, and then I = (a - x) / K_co.
    auto& m = live0;
    constexpr double g = macroOutputConductance;
    double p[2];
    m.predict (u, p);
    const double a = p[0] - biasVolts;
    const double q = p[1] - biasVolts;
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
        if (!(next > lo && next < hi))
            next = lo > -1e29 && hi < 1e29 ? 0.5 * (lo + hi) : std::clamp (next, x - 10.0, x + 10.0);

        const bool converged = std::abs (next - x) < 1e-6;
        x = next;
        if (converged)
            break;
    }
    controlVolts = x;

    const double currents[2] = {0.0, (a - x) / kco};
    return m.step (u, currents);
}

double BluesCourierCircuit::stepClipper (const double* u) noexcept
{
    // One port, the diode node: e - p + K I(e) = 0.
    auto& m = live1;
    double p;
    m.predict (u, &p);
    const double k = m.K_ac[0][0];
    const double is1 = diodeSaturation1, e1 = diodeEmission1, is2 = diodeSaturation2, e2 = diodeEmission2;

    double e = diodeVolts;
    for (int iteration = 0; iteration < 60; ++iteration)
    {
        double h1, h2;
        expPair (e / e1, -e / e2, h1, h2);
        const double current = is1 * (h1 - 1.0) - is2 * (h2 - 1.0);
        const double slope = is1 * h1 / e1 + is2 * h2 / e2;
        const double step = std::clamp (-(e - p + k * current) / (1.0 + k * slope), -0.1, 0.1);
        e += step;
        if (std::abs (step) < 1e-7)
            break;
    }
    diodeVolts = e;

    double h1, h2;
    expPair (e / e1, -e / e2, h1, h2);
    const double current = is1 * (h1 - 1.0) - is2 * (h2 - 1.0);
    return m.step (u, &current);
}

double BluesCourierCircuit::stepSecondStage (const double* u) noexcept
{
    auto& m = live2;
    double p[stagePorts];
    double v[stagePorts];
    m.predict (u, p);
    for (int r = 0; r < stagePorts; ++r)
    {
        const double change = stageVolts[r] - stagePrevious[r];
        stagePrevious[r] = stageVolts[r];
        v[r] = stageVolts[r] + std::clamp (change, -0.01, 0.01);
    }

    const double tolerance = newtonTolerance > 1e-6 ? newtonTolerance : 1e-9;
    for (int iteration = 0; iteration < 100; ++iteration)
    {
        const auto dev = stageCurrents (v, u, true);

        // Residual of v = p - K i(v) and its Jacobian I + K J over J's pattern, by columns.
        double r[stagePorts], columns[stagePorts][stagePorts];
        for (int row = 0; row < stagePorts; ++row)
        {
            const double* k = m.K_ac[row];
            r[row] = -(v[row] - p[row] + k[0] * dev.i[0] + k[1] * dev.i[1] + k[3] * dev.i[3]);
            columns[0][row] = k[0] * dev.j00 + k[1] * dev.j10 + k[3] * dev.j30;
            columns[1][row] = k[0] * dev.j01 + k[1] * dev.j11;
            columns[2][row] = k[1] * dev.j12;
            columns[3][row] = k[0] * dev.j03 + k[3] * dev.j33;
            columns[row][row] += 1.0;
        }

        double d[stagePorts];
        solvePivotedByColumns<stagePorts> (columns, r, d);

        double largest = 0.0;
        for (double step : d)
            largest = std::max (largest, std::abs (step));
        double s = largest > 5.0 ? 5.0 / largest : 1.0;
        s = limitJunction (u[1] - v[0], -d[0], s);       // emitter-base: rises as the base falls
        s = limitJunction (v[3] - v[0], d[3] - d[0], s); // collector-base
        for (int row = 0; row < stagePorts; ++row)
            v[row] += s * d[row];

        if (largest < tolerance)
            break;
    }

    for (int row = 0; row < stagePorts; ++row)
        stageVolts[row] = v[row];
    const auto dev = stageCurrents (v, u, false);
    return m.step (u, dev.i);
}

} // namespace quillarbet

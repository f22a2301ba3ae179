#pragma once

#include "CircuitSolver.h"

#include "../base/Junction.h"

#include <cmath>

// Inline, so that the solver's Newton loop and the circuits' own fast paths compile
// the device equations into their loops.

namespace quillarbet
{

/** One device's currents drawn out of its terminals (A, in the order node0, node1, node2)
    and their Jacobian d current[row] / d voltage[column] (S). */
struct DeviceStamp
{
    double current[3];
    double jacobian[3][3];
};

namespace deviceEquations
{
    // The square-law FET for vds >= 0.
    inline void forwardFet (double vgs, double vds, double k, double threshold, double lambda, double& id, double& gm,
                            double& gds) noexcept
    {
        const double vov = vgs - threshold;
        if (vov <= 0.0)
        {
            id = gm = gds = 0.0; // cut off
            return;
        }

        const double m = 1.0 + lambda * vds;
        if (vds < vov)
        {
            // Triode: the channel is open from end to end.
            id = k * vds * (2.0 * vov - vds) * m;
            gm = 2.0 * k * vds * m;
            gds = 2.0 * k * (vov - vds) * m + lambda * k * vds * (2.0 * vov - vds);
        }
        else
        {
            // Saturation: the channel is pinched off at the drain.
            id = k * vov * vov * m;
            gm = 2.0 * k * vov * m;
            gds = lambda * k * vov * vov;
        }
    }
} // namespace deviceEquations

/** Square-law (Shichman-Hodges) n-channel FET: drain current id (A, into the drain),
    transconductance gm = d id / d vgs and output conductance gds = d id / d vds (S).
    k in A/V^2, threshold in volts, lambda (channel-length modulation) in 1/V. For
    vds < 0 drain and source swap roles. Any thread. */
inline void squareLawFet (double vgs, double vds, double k, double threshold, double lambda, double& id, double& gm,
                          double& gds) noexcept
{
    if (vds >= 0.0)
    {
        deviceEquations::forwardFet (vgs, vds, k, threshold, lambda, id, gm, gds);
        return;
    }

    // The channel is symmetric: with vds < 0 the source acts as the drain, so the
    // device is the same FET seen from the other end (gate to new source vgs - vds).
    double swappedId, swappedGm, swappedGds;
    deviceEquations::forwardFet (vgs - vds, -vds, k, threshold, lambda, swappedId, swappedGm, swappedGds);
    id = -swappedId;
    gm = -swappedGm;
    gds = swappedGm + swappedGds;
}

/** How many of node0, node1, node2 a device of this type uses: 2 for the diode pair, else 3. */
inline int deviceTerminalCount (int type) noexcept
{
    return type == CircuitSolver::Device::diodePair ? 2 : 3;
}

namespace deviceEquations
{
    // Shockley diodes back to back; a diode with Is = 0 is absent.
    inline void diodePair (const CircuitSolver::Device& d, const double (&voltage)[3], DeviceStamp& s) noexcept
    {
        const double vd = voltage[0] - voltage[1];
        double current = 0.0, conductance = 0.0;
        if (d.p0 > 0.0 && d.p1 > 0.0)
        {
            const double h1 = lexp (vd / d.p1);
            current += d.p0 * (h1 - 1.0);
            conductance += d.p0 * h1 / d.p1;
        }
        if (d.p2 > 0.0 && d.p3 > 0.0)
        {
            const double h2 = lexp (-vd / d.p3);
            current -= d.p2 * (h2 - 1.0);
            conductance += d.p2 * h2 / d.p3;
        }
        s.current[0] = current;
        s.current[1] = -current;
        s.jacobian[0][0] = conductance;
        s.jacobian[0][1] = -conductance;
        s.jacobian[1][0] = -conductance;
        s.jacobian[1][1] = conductance;
    }

    // Terminals: 0 drain, 1 gate, 2 source. The gate draws nothing.
    inline void fet (const CircuitSolver::Device& d, const double (&voltage)[3], DeviceStamp& s) noexcept
    {
        double id, gm, gds;
        squareLawFet (voltage[1] - voltage[2], voltage[0] - voltage[2], d.p0, d.p1, d.p2, id, gm, gds);
        s.current[0] = id;
        s.current[2] = -id;
        s.jacobian[0][1] = gm;
        s.jacobian[0][0] = gds;
        s.jacobian[0][2] = -(gm + gds);
        s.jacobian[2][1] = -gm;
        s.jacobian[2][0] = -gds;
        s.jacobian[2][2] = gm + gds;
    }

    // Ebers-Moll transport model. Terminals: 0 emitter, 1 base, 2 collector.
    inline void pnp (const CircuitSolver::Device& d, const double (&voltage)[3], DeviceStamp& s) noexcept
    {
        const double is = d.p0, betaF = d.p1, betaR = d.p2;
        const double eb = lexp ((voltage[0] - voltage[1]) / thermalVoltage);
        const double cb = lexp ((voltage[2] - voltage[1]) / thermalVoltage);
        const double forward = is * (eb - 1.0), reverse = is * (cb - 1.0);
        const double geb = is * eb / thermalVoltage, gcb = is * cb / thermalVoltage;
        const double q = 1.0 + 1.0 / betaF, w = 1.0 + 1.0 / betaR;

        const double ie = q * forward - reverse; // drawn from the emitter
        const double ic = forward - w * reverse; // delivered to the collector
        s.current[0] = ie;
        s.current[2] = -ic;
        s.current[1] = -(ie - ic);

        s.jacobian[0][0] = q * geb;
        s.jacobian[0][1] = gcb - q * geb;
        s.jacobian[0][2] = -gcb;
        s.jacobian[2][0] = -geb;
        s.jacobian[2][1] = geb - w * gcb;
        s.jacobian[2][2] = w * gcb;
        s.jacobian[1][0] = -geb / betaF;
        s.jacobian[1][1] = geb / betaF + gcb / betaR;
        s.jacobian[1][2] = -gcb / betaR;
    }

    // Ebers-Moll transport model. Terminals: 0 collector, 1 base, 2 emitter.
    inline void npn (const CircuitSolver::Device& d, const double (&voltage)[3], DeviceStamp& s) noexcept
    {
        const double is = d.p0, betaF = d.p1, betaR = d.p2;
        const double be = lexp ((voltage[1] - voltage[2]) / thermalVoltage);
        const double bc = lexp ((voltage[1] - voltage[0]) / thermalVoltage);
        const double forward = is * (be - 1.0), reverse = is * (bc - 1.0);
        const double gbe = is * be / thermalVoltage, gbc = is * bc / thermalVoltage;
        const double sr = 1.0 + 1.0 / betaR;

        const double ic = forward - sr * reverse;            // drawn from the collector
        const double ib = forward / betaF + reverse / betaR; // drawn from the base
        s.current[0] = ic;
        s.current[1] = ib;
        s.current[2] = -(ic + ib);

        s.jacobian[0][1] = gbe - sr * gbc;
        s.jacobian[0][2] = -gbe;
        s.jacobian[0][0] = sr * gbc;
        s.jacobian[1][1] = gbe / betaF + gbc / betaR;
        s.jacobian[1][2] = -gbe / betaF;
        s.jacobian[1][0] = -gbc / betaR;
        s.jacobian[2][1] = -((1.0 + 1.0 / betaF) * gbe - gbc);
        s.jacobian[2][2] = (1.0 + 1.0 / betaF) * gbe;
        s.jacobian[2][0] = -gbc;
    }

    // An op-amp output stage: a source of reference + sat (control - reference) behind
    // 1/G, where sat(x) = x / (1 + |x/limit|^k)^(1/k) follows x for small swings and bends
    // onto the limit, sharply for large k. Terminals: 0 control, 1 output, 2 reference.
    inline void saturatingOutput (const CircuitSolver::Device& d, const double (&voltage)[3], DeviceStamp& s) noexcept
    {
        const double xc = voltage[0] - voltage[2];
        const bool positive = xc >= 0.0;
        const double limit = positive ? d.p0 : d.p1;
        const double shape = positive ? d.p3 : d.p4;
        const double y = std::abs (xc) / limit;
        const double y2 = y * y;

        double p, cf;
        if (shape > 6.0)
        {
            const double y4 = y2 * y2;
            p = 1.0 + y4 * y4;
            cf = std::sqrt (std::sqrt (std::sqrt (p)));
        }
        else if (shape > 3.0)
        {
            p = 1.0 + y2 * y2;
            cf = std::sqrt (std::sqrt (p));
        }
        else
        {
            p = 1.0 + y2;
            cf = std::sqrt (p);
        }

        const double g = d.p2;
        const double sat = xc / cf;
        s.current[1] = g * (voltage[1] - voltage[2] - sat);
        s.jacobian[1][1] = g;
        s.jacobian[1][0] = -g / (cf * p); // d sat / d x = 1 / (cf P)
    }
} // namespace deviceEquations

/** Evaluates a device at its terminal voltages (volts, order node0, node1, node2). */
inline void evaluateDevice (const CircuitSolver::Device& device, const double (&voltage)[3],
                            DeviceStamp& stamp) noexcept
{
    stamp = {};
    switch (device.type)
    {
    case CircuitSolver::Device::diodePair:
        deviceEquations::diodePair (device, voltage, stamp);
        break;
    case CircuitSolver::Device::fet:
        deviceEquations::fet (device, voltage, stamp);
        break;
    case CircuitSolver::Device::pnp:
        deviceEquations::pnp (device, voltage, stamp);
        break;
    case CircuitSolver::Device::npn:
        deviceEquations::npn (device, voltage, stamp);
        break;
    case CircuitSolver::Device::saturatingOutput:
        deviceEquations::saturatingOutput (device, voltage, stamp);
        break;
    default:
        break;
    }
}

} // namespace quillarbet

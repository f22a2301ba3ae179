#pragma once

#include "CircuitSolver.h"

namespace quillarbet
{

/** Square-law (Shichman-Hodges) n-channel FET: drain current id (A, into the drain),
    transconductance gm = d id / d vgs and output conductance gds = d id / d vds (S).
    k in A/V^2, threshold in volts, lambda (channel-length modulation) in 1/V. For
    vds < 0 drain and source swap roles. Any thread. */
void squareLawFet (double vgs, double vds, double k, double threshold, double lambda, double& id, double& gm,
                   double& gds) noexcept;

/** How many of node0, node1, node2 a device of this type uses: 2 for the diode pair, else 3. */
int deviceTerminalCount (int type) noexcept;

/** One device's currents drawn out of its terminals (A, in the order node0, node1, node2)
    and their Jacobian d current[row] / d voltage[column] (S). */
struct DeviceStamp
{
    double current[3];
    double jacobian[3][3];
};

/** Evaluates a device at its terminal voltages (volts, order node0, node1, node2). */
void evaluateDevice (const CircuitSolver::Device& device, const double (&voltage)[3], DeviceStamp& stamp) noexcept;

} // namespace quillarbet

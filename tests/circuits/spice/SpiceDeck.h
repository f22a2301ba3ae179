#pragma once

#include "solver/CircuitSolver.h"

#include <string>
#include <vector>

namespace quillarbet::test
{

/** What each input source of a deck does. */
struct SpiceSource
{
    double dc = 0.0;        // volts
    double amplitude = 0.0; // volts of a sine on top, 0 for none
    double frequency = 0.0; // Hz
    double clip = 0.0;      // volts: when above 0, the value is held within +-clip (a clipped sine)
};

/** The very netlist a CircuitSolver holds, written as an ngspice circuit: conductances as
    resistors, capacitors, transconductances as VCCS, diodes as D (IS, N), transistors as
    Ebers-Moll NPN/PNP (IS, BF, BR), FETs as NJF (BETA, VTO, LAMBDA) and the saturating
    amplifier output as a behavioural current source, a clipped source as a behavioural
    voltage source; the temperature set so that the
    thermal voltage is the solver's. Internal node n is "n<n>", input k is "in<k>". */
std::string writeSpiceCircuit (const CircuitSolver& solver, const std::vector<SpiceSource>& sources);

/** ngspice's operating point: the voltage of every internal node, with the solver's DC
    conductance to ground at each node that no conductance reaches. */
std::vector<double> spiceOperatingPoint (const CircuitSolver& solver, const std::vector<SpiceSource>& sources);

/** ngspice's trapezoidal transient: the voltages of `nodes` (internal node numbers) at
    every `step` from 0 to `duration`, one vector per node, starting from its operating
    point. */
std::vector<std::vector<double>> spiceTransient (const CircuitSolver& solver, const std::vector<SpiceSource>& sources,
                                                 const std::vector<int>& nodes, double step, double duration);

/** Wall-clock seconds that ngspice takes for a transient of `duration` seconds with its
    step held to `step` (nothing written out), for comparing costs. */
double spiceTransientSeconds (const CircuitSolver& solver, const std::vector<SpiceSource>& sources, double step,
                              double duration);

/** Whether ngspice can be run at all (the tests that need it skip otherwise). */
bool ngspiceAvailable();

} // namespace quillarbet::test

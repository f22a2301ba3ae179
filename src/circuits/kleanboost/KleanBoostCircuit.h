#pragma once

#include "../base/CircuitBase.h"
#include "../base/FilterSections.h"
#include "../solver/CircuitSolver.h"
#include "../solver/StateSpaceModel.h"

namespace quillarbet
{

/** The clean boost: two cascaded JFET common-source stages on an 18 V supply, each with
    a drain trimmer, into a level pot.

    The netlist is compiled by the `CircuitSolver`, but each oversampled sample is solved
    by a fast path of its own: the compiled tables are copied into fixed 5-state arrays and
    a Newton iteration on the three device currents (Q1, Q2 and Q2's gate junction)
    replaces the solver's iteration on five port voltages.

    Nodes: 0 Q1 drain, 1 Q1 source, 2 Q2 gate, 3 Q2 drain, 4 Q2 source, 5 behind the
    output coupling capacitor, 6 the level pot's wiper (the output). Inputs: 0 the signal
    at Q1's gate, 1 the supply. Values in SI units; samples in full-scale units at the
    interface.

    The board writes the setting fields and calls buildNetlist when one of them changes;
    prepare and reset run while no block runs, process on the audio thread. */
struct KleanBoostCircuit : CircuitBase
{
    static constexpr int inputCount = 2;
    static constexpr int stateCount = 5; // capacitors
    static constexpr int portCount = 5;  // nodes 0, 1, 3, 2, 4
    static constexpr int currentCount = 3;
    static constexpr int controlCount = 4; // Vgs1, Vds1, Vgs2, Vds2
    static constexpr int maxNewtonIterations = 200;
    static constexpr double supplyVolts = 18.0;

    FirstOrderSection inputHighPass; // 0.72 Hz

    // Copies of the compiled solver's tables and states at the boost's sizes.
    StateSpaceModel<portCount, stateCount, inputCount> model;
    int port[portCount]{};     // port p is node port[p]
    int nodePort[portCount]{}; // the port of each of nodes 0..4

    // How Vgs1, Vds1, Vgs2, Vds2 move per ampere of I1, I2, I3 (ohms).
    double controlRows[controlCount][currentCount]{};

    // I1 through Q1 (node 0 to 1), I2 through Q2 (3 to 4), I3 through Q2's gate
    // junction (2 to 4), in amperes, and their values one sample earlier.
    double currents[currentCount]{};
    double previousCurrents[currentCount]{};

    bool built = false;

    double level = 0.5;                                          // kat_level, 0..1
    double defaultDrainTarget1 = 9.0, defaultDrainTarget2 = 9.0; // V, until the mods are applied
    bool boostOn = false;
    double drainTarget1 = 9.0, drainTarget2 = 9.0; // V, kat_drain1/2 rounded to 0.25 V
    double jfetBeta = 1.03e-3;                     // A/V^2
    double jfetThreshold = -2.65;                  // V
    double jfetLambda = 0.003167;                  // 1/V
    double boostCap = 2.7e-6;                      // F, Q1's source bypass while boosting
    bool drainTargetsSet = false;                  // the board applied the mods: use drainTarget1/2

    CircuitSolver solver;

    /** Newton iterations since the last process call began, for tests and the benchmark. */
    long long lastIterations = 0;
    /** Newton iterations, and samples whose iteration ended at its limit unconverged,
        since construction. */
    long long newtonIterations = 0, unconvergedSamples = 0;

    /** Stores the base rate (Hz), computes the input high-pass, builds the netlist at
        `oversampler.factor` x rate and resets. */
    void prepare (double rate) noexcept;

    /** Clears the filters, finds the DC operating point with the supply applied and the
        signal at rest, and takes its currents as the fast path's starting point. */
    void reset() noexcept;

    /** In place, full-scale samples. Audio thread. */
    void process (double* buffer, int count) noexcept;

    /** Builds and compiles the netlist from the setting fields. Every build after the
        first keeps the capacitor states and the device currents, so a knob or switch
        change does not restart the circuit. Allocates nothing. */
    void buildNetlist() noexcept;

    /** The drain resistor (ohms, 1 .. 10000) that puts a stage's drain at drainVolts with
        its gate at 0 V, 680 ohm at the source and the 18 V supply; k in A/V^2,
        threshold in V, lambda in 1/V. */
    static double solveTrimmer (double drainVolts, double k, double threshold, double lambda) noexcept;

    /** Copies the compiled solver's tables and states, and derives the controlling-voltage
        rows; withCurrents also takes the device currents at the solver's port voltages. */
    void captureSolverModel (bool withCurrents) noexcept;

    /** One oversampled sample: inputs (signal volts, supply volts); returns the output volts. */
    double solveSample (const double* inputs) noexcept;
};

} // namespace quillarbet

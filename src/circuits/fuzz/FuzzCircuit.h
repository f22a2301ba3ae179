#pragma once

#include "../base/CircuitBase.h"
#include "../base/FilterSections.h"
#include "../solver/CircuitSolver.h"

namespace quillarbet
{

/** The drawer fuzz (circuit kind 0, board row 0).

    An ideal op-amp drive stage (a second-order filter and a swing clamp) feeds a
    netlist of three transistors on the CircuitSolver: a germanium pair with both
    collectors on one load, the sustain pot, a silicon transistor with its bias
    trimmer and protection diode, then the tone network and an audio-taper volume pot.
    The board always runs it at four times oversampling.

    The board writes the setting fields, then calls buildNetlist. prepare and reset
    run while no block runs; process on the audio thread. Values in SI units; samples
    in full-scale units at the interface. */
struct FuzzCircuit : CircuitBase
{
    double supplyVolts = 8.6; // the netlist's supply input (input 1), volts
    double driveSwing = 2.8;  // the drive stage's output clamp, +-volts

    // Knob positions, 0..1 (clamped where used).
    double drive = 0.5;
    double sustain = 0.5;
    double bias = 0.907; // the bias trimmer
    double tone = 0.5;
    double volume = 0.5;

    // The germanium pair: forward beta and reverse figure, fixed.
    double q1ForwardBeta = 376.0, q1ReverseFigure = 0.001429;
    double q2ForwardBeta = 359.0, q2ReverseFigure = 0.001376;

    double inputCap = 2.2e-7; // farads: 220 nF, 22 nF or 10 nF

    FirstOrderSection inputHighPass;  // 3 Hz, base rate
    FirstOrderSection outputHighPass; // 1 Hz, base rate
    BiquadSection driveFilter;        // the drive stage, oversampled

    CircuitSolver solver;

    /** The netlist's inputs: the clamped drive output, the supply and the 5 V reference. */
    static constexpr int signalInput = 0, supplyInput = 1, referenceInput = 2;
    static constexpr double referenceVolts = 5.0;
    static constexpr int nodeCount = 17;
    static constexpr int outputNode = 16; // the volume wiper

    /** Stores the base rate (Hz), designs the two high-passes, builds the netlist
        and resets. */
    void prepare (double rate) noexcept;

    /** Clears the filters and the oversampler and puts the solver at its operating
        point: supply and reference applied, the signal at 0. */
    void reset() noexcept;

    /** The drive filter's coefficients, then the netlist, compiled with
        `newtonTolerance`. Keeps the solver's states, so the sound goes on. */
    void buildNetlist() noexcept;

    /** In place. */
    void process (double* buffer, int count) noexcept;

  private:
    void computeDriveFilter() noexcept;
};

} // namespace quillarbet

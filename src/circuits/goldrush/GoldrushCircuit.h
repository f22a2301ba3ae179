#pragma once

#include "../base/CircuitBase.h"
#include "../base/FilterSections.h"
#include "../solver/CircuitSolver.h"

namespace quillarbet
{

/** The "Goldrush Driver", a Klon-type overdrive (circuit kind 3, first stage).

    A gain stage whose dirty signal is clipped by a germanium diode pair and mixed
    with a clean path in a summing amplifier, then an active treble control and an
    output pot. The passive networks around the op-amps are two netlists: solver A
    (input network, gain pot, clean path) and solver B (clipping diodes, the gain
    pot's second gang, the summing network). The op-amp stages between them are
    ideal filters with swing clamps, at the oversampled rate; the output pot and
    coupling capacitor at the base rate.

    The board writes the component fields and calls buildNetlists. prepare and
    reset run while no block runs; process and buildNetlists on the audio thread
    (no allocation). Values in SI units; samples in full-scale units at the interface. */
struct GoldrushCircuit : CircuitBase
{
    double gainSwing = 3.0;        // +-V, input and gain stage output: supply x 0.5 - 1.5
    double outputSwing = 12.0;     // +-V, summing and treble stages: supply x 1.5 - 1.5
    double diodeSaturation = 2e-7; // A, the diode conducting from node 1 to ground
    double diodeEmission = 1.3;
    double diodeSaturation2 = 2e-7; // A, the diode conducting from ground to node 1
    double diodeEmission2 = 1.3;
    double supplyVolts = 9.0;                      // V, from which the board derives both swings
    double trebleCap = 3.9e-9;                     // F, 3.9 nF or 6.8 nF
    double blend = 1.0;                            // 1 with the clean blend, 0 without
    double gainResistor = 422000.0;                // ohm, gain stage feedback: 422k or 1M
    double gainCap = 3.9e-10;                      // F, across the gain resistor
    double gain = 0.5, treble = 0.5, output = 0.5; // knob positions 0..1

    double outputGain = 1.0; // volume divider ratio, set by buildNetlists

    FirstOrderSection inputHighPass;                 // base rate, 1.58 Hz
    BiquadSection gainSection;                       // oversampled: the non-inverting gain stage
    FirstOrderSection summingSection;                // oversampled: virtual-ground current to volts
    FirstOrderSection trebleSection;                 // oversampled: the active treble control
    CoefficientGlide<FirstOrderSection> trebleGlide; // a new treble setting glides in over 32 samples
    GainGlide outputGlide;                           // outputGain, the same way
    FirstOrderSection outputHighPass;                // base rate: 4.7 uF into the output pot

    CircuitSolver solverA; // 3 nodes, input: the clamped input
    CircuitSolver solverB; // 8 nodes, inputs: the clamped gain stage output, the clean input

    /** Stores the base rate (Hz), sets the input high-pass, builds and resets.
        The oversampling factor and tolerance must be set before. */
    void prepare (double rate) noexcept;

    /** Zeroes every filter state, the oversampler and both solvers' states. The
        netlists hold no supply, so all-zero is their rest state. */
    void reset() noexcept;

    /** Both netlists, every section's coefficients and the output stage from the
        component fields. Keeps the solvers' and filters' states, so a knob can
        move while audio runs. */
    void buildNetlists() noexcept;

    /** In place, count samples at the base rate. */
    void process (double* buffer, int count) noexcept;

    /** The pot tapers: piecewise linear through the quarter-step table points. */
    static double gainTaper (double knob) noexcept;
    static double trebleTaper (double knob) noexcept;

  private:
    void buildSolverA (double rate, double gainTaper) noexcept;
    void buildSolverB (double rate, double gainTaper) noexcept;
    void setGainSection (double m, double gainTaper) noexcept;
    void setTrebleSection (double m, double trebleTaper) noexcept;
    void setOutputStage() noexcept;
};

} // namespace quillarbet

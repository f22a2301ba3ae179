#pragma once

#include "../base/CircuitBase.h"
#include "../base/FilterSections.h"
#include "../solver/CircuitSolver.h"
#include "../solver/StateSpaceModel.h"

namespace quillarbet
{

/** The "Blues Courier" (circuit kind 2, first stage): two discrete op-amp stages (each a
    JFET differential pair with a PNP output transistor) around a diode clipper, then a
    tone and level network and a passive output network.

    Three netlists in series, each on its own solver: S0 the first op-amp gain stage, S1
    the clipping network, S2 the second op-amp stage with the tone and level network. The
    output network follows as two filter sections at the oversampled rate.

    Quality mode steps every netlist with the general solver. Live mode replaces the
    first op-amp by a macromodel (a transconductance into a saturating output) and steps
    each netlist with a small Newton iteration of its own on tables copied from the
    compiled solvers, sized exactly for each.

    Inputs of S0 and S2: 0 the signal (around the bias), 1 `railVolts`, 2 `biasVolts`.
    Values in SI units; samples in full-scale units at the interface.

    The board writes the setting fields, sets `sampleRate`, and calls buildNetlist and
    reset while no block runs; buildNetlist also runs on the audio thread when a knob or
    mod changes, and process runs there. Nothing allocates. */
struct BluesCourierCircuit : CircuitBase
{
    double railVolts = 8.0;                     // op-amp supply: the battery less 1 V
    double biasVolts = 4.0;                     // the bias reference: railVolts / 2
    double outputClamp = 3.0;                   // +-V on the oversampled output: biasVolts - 1
    double fatResistor = 6800.0;                // ohm, the output resistor with the fat switch on: 6800 or 15000
    double gain = 0.5, tone = 0.5, level = 0.5; // knob positions 0..1

    // The clipper's two diodes, set by buildNetlist: diode 1 from node 2 to ground,
    // diode 2 the other way. Saturation current (A) and emission volts (n x Vt).
    double diodeSaturation1 = 1.411e-8, diodeEmission1 = 0.051290368;
    double diodeSaturation2 = 2.52e-9, diodeEmission2 = 0.090585408;

    bool modOn = true;       // the mod is in, as the pedal ships
    bool fat = false;        // the fat switch, only while the mod is in
    bool liveModels = false; // live mode, set by the board's quality switch
    bool built = false;      // live tables captured since the last mode switch

    FirstOrderSection inputHighPass1, inputHighPass2; // base rate
    BiquadSection outputSection2;                     // oversampled output network
    FirstOrderSection outputSection1;

    CircuitSolver solver0, solver1, solver2; // first op-amp stage, clipper, second stage

    StateSpaceModel<2, 3, 3> live0;
    StateSpaceModel<1, 4, 2> live1;
    StateSpaceModel<4, 8, 3> live2;

    // The live iterations' solutions, kept from sample to sample and across rebuilds.
    double controlVolts = 0.0; // S0's control node less the bias, V
    double diodeVolts = 0.0;   // S1's diode node, V
    double stageVolts[4]{};    // S2's port voltages, V
    double stagePrevious[4]{}; // ... one sample earlier

    /** Every netlist, compiled at the oversampled rate, the input high-passes at the base
        rate and the output network. Keeps every state (in live mode the live states are
        handed to the solvers first, so compilation rescales them), so a knob can move
        while audio runs. */
    void buildNetlist() noexcept;

    /** Zeroes the filters and the oversampler and puts the three netlists at their
        operating points with the supply and bias applied and the signal at rest; in live
        mode the live tables and solutions start from there (the first stage settled at
        rest). Bounded; allocates nothing. */
    void reset() noexcept;

    /** In place, count samples at the base rate. */
    void process (double* buffer, int count) noexcept;

    /** Enters one discrete op-amp: init (5 or 11 nodes, 3 inputs), the JFET pair, the PNP
        output transistor and their loads, the compensation capacitor and the feedback and
        ground legs. Node 2 is the inverting input, node 3 the output. */
    void buildOpAmpStage (CircuitSolver& solver, int nodeCount, double feedbackResistor, double feedbackCap,
                          double compensationCap, double groundResistor, double groundCap) const noexcept;

    /** Copies the three compiled solvers' tables and states into the live tables. */
    void captureLiveModels() noexcept;

    /** One oversampled sample of each netlist in live mode: that netlist's inputs (volts),
        its output (volts). */
    double stepFirstStage (const double* inputs) noexcept;
    double stepClipper (const double* inputs) noexcept;
    double stepSecondStage (const double* inputs) noexcept;

  private:
    void buildFirstStage (double gainResistor) noexcept;
    void buildClipper() noexcept;
    void buildSecondStage (double gainResistor) noexcept;
    void setOutputNetwork() noexcept;
    /** Steps the live first stage at rest from its solver's operating point until it
        settles; returns its output there (V). */
    double settleFirstStage (const double* restInputs) noexcept;
    double outputResistor() const noexcept;
};

} // namespace quillarbet

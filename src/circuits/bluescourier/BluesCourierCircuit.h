#pragma once

#include "../base/CircuitBase.h"
#include "../base/FilterSections.h"
#include "../solver/CircuitSolver.h"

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
    double railVolts = 8.0;     // op-amp supply: the battery less 1 V
    double biasVolts = 4.0;     // the bias reference: railVolts / 2
    double outputClamp = 3.0;   // +-V on the oversampled output: biasVolts - 1
    double fatResistor = 6800.0; // ohm, the output resistor with the fat switch on: 6800 or 15000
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

    /** The tables of one compiled netlist at its own sizes: P ports, K capacitor states,
        M inputs, one output. Pu, Px, Bx, A and C are held by columns ([column][row]), so
        that each product runs over contiguous rows in vector lanes. */
    template <int P, int K, int M>
    struct LiveModel
    {
        static constexpr int ports = P, states = K, inputs = M;
        double Pu[M][P]{}, Px[K][P]{}, K_ac[P][P]{};
        double Bx[M][K]{}, A[K][K]{}, C[P][K]{};
        double D[M]{}, E[K]{}, F[P]{};
        double x[K]{};           // capacitor histories, A
        double portVoltages[P]{}; // the solver's last port solution, V
    };

    LiveModel<2, 3, 3> live0;
    LiveModel<1, 4, 2> live1;
    LiveModel<4, 8, 3> live2;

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

    /** Copies a compiled solver's tables, output 0, states and port voltages. */
    template <int P, int K, int M>
    static void copySolverModel (const CircuitSolver& solver, LiveModel<P, K, M>& model) noexcept;

    /** Returns y = D u + E x + F i and advances x = Bx u + A x + C i, for inputs u (V)
        and the currents the devices draw out of the ports, i (A). */
    template <int P, int K, int M>
    static double stepStateSpace (LiveModel<P, K, M>& model, const double* inputs, const double* currents) noexcept;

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

template <int P, int K, int M>
void BluesCourierCircuit::copySolverModel (const CircuitSolver& s, LiveModel<P, K, M>& model) noexcept
{
    for (int p = 0; p < P; ++p)
    {
        for (int c = 0; c < M; ++c)
            model.Pu[c][p] = s.Pu[p][c];
        for (int k = 0; k < K; ++k)
            model.Px[k][p] = s.Px[p][k];
        for (int q = 0; q < P; ++q)
            model.K_ac[p][q] = s.K_ac[p][q];
        model.F[p] = s.F[0][p];
        model.portVoltages[p] = s.v[p];
    }
    for (int k = 0; k < K; ++k)
    {
        for (int c = 0; c < M; ++c)
            model.Bx[c][k] = s.Bx[k][c];
        for (int j = 0; j < K; ++j)
            model.A[j][k] = s.A[k][j];
        for (int p = 0; p < P; ++p)
            model.C[p][k] = s.C[k][p];
        model.E[k] = s.E[0][k];
        model.x[k] = s.x[k];
    }
    for (int c = 0; c < M; ++c)
        model.D[c] = s.D[0][c];
}

template <int P, int K, int M>
double BluesCourierCircuit::stepStateSpace (LiveModel<P, K, M>& m, const double* u, const double* i) noexcept
{
    double y = 0.0;
    for (int c = 0; c < M; ++c)
        y += m.D[c] * u[c];
    for (int k = 0; k < K; ++k)
        y += m.E[k] * m.x[k];
    for (int p = 0; p < P; ++p)
        y += m.F[p] * i[p];

    // Column by column into every row at once; each row still sums in the same order.
    double next[K]{};
    for (int c = 0; c < M; ++c)
#pragma omp simd
        for (int r = 0; r < K; ++r)
            next[r] += m.Bx[c][r] * u[c];
    for (int k = 0; k < K; ++k)
#pragma omp simd
        for (int r = 0; r < K; ++r)
            next[r] += m.A[k][r] * m.x[k];
    for (int p = 0; p < P; ++p)
#pragma omp simd
        for (int r = 0; r < K; ++r)
            next[r] += m.C[p][r] * i[p];
    for (int r = 0; r < K; ++r)
        m.x[r] = next[r];
    return y;
}

} // namespace quillarbet

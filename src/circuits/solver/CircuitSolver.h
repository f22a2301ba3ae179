#pragma once

#include "MatrixInverse.h"

namespace quillarbet
{

/** Nodal circuit simulator compiled into a discrete-time state-space form.

    A netlist of conductances, capacitors, transconductances and nonlinear devices is
    compiled once: the capacitors become trapezoidal companions (conductance 2 x rate x C
    with a history source), the linear network is eliminated, and what remains per
    sample is a few small matrix-vector products and a Newton iteration over the node
    voltages that the devices touch (the ports). One step is

        v  = Pu u + Px x - K_ac i(v)     (port voltages, solved by Newton)
        y  = D u + E x + F i             (outputs)
        x' = Bx u + A x + C i            (capacitor histories)

    where i is the current that the devices draw out of each port node.

    Node numbering, shared by every element: 0 .. nodeCount-1 internal nodes, -1 ground,
    -2, -3, -4 inputs 0, 1, 2 (ideal voltage sources to ground, given with every sample).
    All values in SI units.

    A plain structure of fixed arrays: nothing allocates, nothing is virtual. It belongs to
    one circuit and is used by one thread at a time (the audio thread, or the thread that
    prepares and resets the board while no block runs). A netlist that does not fit the
    capacities, or that names a node, input or output beyond its counts, is refused: a
    debug build stops at an assertion; a release build drops the element, and compile
    then leaves a netlist without elements whose every output is 0 (the circuit falls
    silent) until init starts one that fits. */
struct CircuitSolver
{
    static constexpr int maxNodes = matrixRowLength;
    static constexpr int maxInputs = 3;
    static constexpr int maxConductances = 24;
    static constexpr int maxTransconductances = 8;
    static constexpr int maxCapacitors = 12;
    static constexpr int maxDevices = 4;
    static constexpr int maxPorts = 6;
    static constexpr int maxOutputs = 2;
    static constexpr int maxJunctions = 8;
    static constexpr int maxPortPairs = 36;
    static_assert (maxDevices * 3 * 3 <= maxPortPairs, "every terminal pair of every device must fit");
    static_assert (maxDevices * 2 <= maxJunctions, "every junction of every device must fit");

    static constexpr int ground = -1;
    /** The node number of input k (0 .. 2). */
    static constexpr int inputNode (int k) noexcept { return -k - 2; }

    /** A resistor entered as 1/R between two nodes. */
    struct Conductance
    {
        int nodeA, nodeB;
        double siemens;
    };

    struct Capacitor
    {
        int nodeA, nodeB;
        double farads;
    };

    /** Voltage-controlled current source: siemens x (V(controlPlus) - V(controlMinus))
        leaves outFrom and enters outTo (either may be ground). */
    struct Transconductance
    {
        int outFrom, outTo, controlPlus, controlMinus;
        double siemens;
    };

    /** A nonlinear device; its terminals and parameters by type:
        0 diode pair:   anode of diode 1, cathode of diode 1, -; Is1 (A), m1 Vt (V), Is2 (A), m2 Vt (V)
                        (diode 2 points the other way; Is = 0 switches a diode off)
        1 n-channel square-law FET: drain, gate, source; K (A/V^2), threshold (V), lambda (1/V)
        2 PNP:          emitter, base, collector; Is (A), forward beta, reverse beta
        3 NPN:          collector, base, emitter; Is (A), forward beta, reverse beta
        4 saturating amplifier output: control, output, reference (ground or an input);
                        positive limit (V), negative limit (V), output conductance (S),
                        positive shape, negative shape
        Unused parameters are 0. */
    struct Device
    {
        static constexpr int diodePair = 0, fet = 1, pnp = 2, npn = 3, saturatingOutput = 4;

        int type, node0, node1, node2;
        double p0, p1, p2, p3, p4, p5;
    };

    /** Weights of the node voltages and input voltages that make up one output. */
    struct Output
    {
        double nodeWeights[maxNodes];
        double inputWeights[maxInputs];
    };

    /** A junction whose forward voltage the Newton iteration limits per step. */
    struct JunctionLimit
    {
        int anode, cathode;
        double emissionVolts; // m x Vt
        double criticalVolts; // e ln (e / (sqrt 2 Is)): above it the exponential is steep
    };

    /** Two ports that share a device: the Jacobian's pattern. */
    struct PortPair
    {
        int row, column;
    };

    //==============================================================================
    double sampleRate = 192000.0; // the oversampled rate, Hz
    double tolerance = 1e-6;      // Newton tolerance on the largest step, volts
    int nodeCount = 0, inputCount = 0;
    int transconductanceCount = 0, conductanceCount = 0, capacitorCount = 0, deviceCount = 0;
    int outputCount = 0, portCount = 0;
    bool netlistRefused = false; // the netlist since init did not fit: compiled to silence

    Conductance conductances[maxConductances]{};
    Transconductance transconductances[maxTransconductances]{};
    Capacitor capacitors[maxCapacitors]{};
    Device devices[maxDevices]{};
    Output outputs[maxOutputs]{};

    // Compiled by compile(); N nodes, M inputs, K capacitors, P ports, O outputs.
    int port[maxPorts]{};       // port p is internal node port[p]
    int nodeToPort[maxNodes]{}; // -1 for nodes that no device touches
    PortPair portPairs[maxPortPairs]{};
    int portPairCount = 0;
    JunctionLimit junctions[maxJunctions]{};
    int junctionCount = 0;
    static constexpr double floatsAtDcSiemens = 1e-9;
    bool floatsAtDc[maxNodes]{}; // no conductance path to ground or an input: pinned by 1e-9 S in G_dc

    double gc[maxCapacitors]{}; // companion conductance 2 x rate x C, S
    double x[maxCapacitors]{};  // companion history: capacitor current = gc v_c - x, A
    double v[maxPorts]{};       // last Newton solution, V
    double vPrev[maxPorts]{};   // the one before, V

    double U_ac[maxNodes][maxInputs]{};     // node volts per input volt, with capacitors
    double U_dc[maxNodes][maxInputs]{};     // the same with capacitors open
    double X_ac[maxNodes][maxCapacitors]{}; // node volts per ampere of capacitor history
    double Pn_ac[maxNodes][maxPorts]{};     // node volts per ampere drawn at each port
    double Pn_dc[maxNodes][maxPorts]{};
    double K_ac[maxPorts][maxPorts]{}; // Pn rows at the ports
    double K_dc[maxPorts][maxPorts]{};
    double Pu[maxPorts][maxInputs]{};                           // U_ac rows at the ports
    double Px[maxPorts][maxCapacitors]{};                       // X_ac rows at the ports
    double capacitorNodeIncidence[maxCapacitors][maxNodes]{};   // +1 at nodeA, -1 at nodeB
    double capacitorInputIncidence[maxCapacitors][maxInputs]{}; // the same for input terminals
    double Bx[maxCapacitors][maxInputs]{};
    double A[maxCapacitors][maxCapacitors]{};
    double C[maxCapacitors][maxPorts]{};
    double D[maxOutputs][maxInputs]{};
    double E[maxOutputs][maxCapacitors]{};
    double F[maxOutputs][maxPorts]{};

    //==============================================================================
    // Junction form, compiled when every device is a diode pair or a bipolar transistor
    // and every junction is listed: then the currents drawn out of the ports are
    // sum over j of junctionPortWeights[j] h_j, with the junction current
    // h_j = Is_j (lexp (v_j / e_j) - 1) of junction j's own voltage, so that the
    // Jacobian is N diag(h') Q and the Newton matrix I + (K N) diag(h') Q.
    bool junctionForm = false;
    double junctionSaturation[maxJunctions]{};            // Is, A
    double junctionInverseEmission[maxJunctions]{};       // 1 / e, 1/V
    double junctionSlope[maxJunctions]{};                 // Is / e, S
    int junctionAnodePort[maxJunctions]{};                // maxPorts where the anode is no port
    int junctionCathodePort[maxJunctions]{};              // the same for the cathode
    double junctionPortWeights[maxJunctions][maxPorts]{}; // N: port currents per ampere of h_j

    /** K N for one of the two matrices, and what the Newton step needs of it. With few
        junctions conducting, the step comes from a system over those junctions alone:
        M^-1 = I - (K N) (G^-1 + Q K N)^-1 Q over them (Woodbury), so that a junction
        whose slope cannot move the ports drops out instead of costing a column. */
    struct JunctionCoupling
    {
        double KN[maxJunctions][maxPorts]{};      // port volts per ampere of h_j, by junction
        double QKN[maxJunctions][maxJunctions]{}; // [i][j]: junction i's volts per ampere of h_j
        double reach[maxJunctions]{};             // the largest |KN[j][p]|, ohms
    };
    JunctionCoupling junctionAc, junctionDc;

    //==============================================================================
    // Stepping tables, compiled from the ones above for the per-sample path.
    static constexpr int maxStepRows = maxOutputs + maxCapacitors + maxPorts;

    // One pass over [u; x] gives, row by row, the outputs' and states' parts that do not
    // depend on the devices (D u + E x, Bx u + A x) and the port prediction (Pu u + Px x):
    // rows 0 .. O-1, O .. O+K-1 and stepPortRow .. stepPortRow+P-1. Stored by column:
    // column j is input j for j < M, state j - M above. stepCurrents[p] holds F and C per
    // ampere drawn at port p, in the same rows. stepRows is a multiple of 4.
    int stepRows = 0, stepPortRow = 0;
    double stepLinear[maxInputs + maxCapacitors][maxStepRows]{};
    double stepCurrents[maxPorts][maxStepRows]{};

    //==============================================================================
    // The device currents of the last step, and counters for tests and benchmarks.
    double portCurrents[maxPorts]{}; // A
    long long newtonIterations = 0;  // Newton iterations (device evaluations with a step) since construction
    int lastNewtonIterations = 0;    // those of the latest solve, 1 .. 200
    long long unconvergedSolves = 0; // solves that ended at the 200-iteration limit

    //==============================================================================
    /** Starts a netlist: stores the oversampled rate (Hz), the node count (at most 18) and
        the input count (at most 3), empties the element lists and clears both outputs'
        weights. Keeps the capacitor states, companion conductances and port voltages, so
        a rebuilt netlist continues where the old one stopped. Counts beyond the
        capacities refuse the netlist. */
    void init (double rate, int nodes, int inputs) noexcept;

    /** Append elements; call after init and before compile. The order of devices and
        their terminals fixes the port numbering; the order of capacitors fixes the state
        vector, so a circuit that rebuilds its netlist enters them in the same order.
        An element beyond its list's capacity, or with a terminal that is neither ground,
        one of the init's inputs nor one of its nodes, refuses the netlist. */
    void addConductance (int nodeA, int nodeB, double siemens) noexcept;
    void addCapacitor (int nodeA, int nodeB, double farads) noexcept;
    void addTransconductance (int outFrom, int outTo, int controlPlus, int controlMinus, double siemens) noexcept;
    void addDevice (const Device& device) noexcept;

    /** Sets the weight of one node voltage (internal node or input, in the netlist's
        numbering) in output 0 or 1, and raises the output count to cover it. Any other
        output, or a node beyond the init's counts, refuses the netlist. */
    void setOutputWeight (int output, int node, double weight) noexcept;

    /** Stores the Newton tolerance (volts) and compiles the netlist into the tables
        above. Allocates nothing, so it may run on the audio thread whenever a component
        value changes. Capacitor states are rescaled to keep their voltages. Devices that
        touch more than 6 internal nodes refuse the netlist; a refused netlist compiles to
        empty tables (every output 0), keeping the capacitor states and port voltages. */
    void compile (double newtonTolerance) noexcept;

    /** Zeroes the capacitor states and both port-voltage vectors: the operating point of
        a circuit whose inputs are all signal. */
    void resetState() noexcept;

    /** Finds the DC operating point for constant inputs (volts, one per input): ramps
        the inputs up from zero in 32 steps with a Newton solve at each, sets the capacitor
        states and port voltages to it, and writes every output there. Call after
        compile, from the circuit's reset. */
    void solveOperatingPoint (const double* inputs, double* outputs) noexcept;

    /** Advances one oversampled sample: inputs in volts, writes every defined output.
        The Newton iteration starts from the last solution extrapolated along its last
        change, by at most 10 mV on any port. */
    void processSample (const double* inputs, double* outputs) noexcept;

    /** Newton iteration on the port voltages for v = prediction - K i(v), starting from
        the stored v; leaves the solution in v and the device currents (A) in currents.
        At most 200 iterations, then the last iterate stands; from the 51st on the steps
        are halved, which ends the cycles that junction limiting can fall into. */
    void solveNonlinear (const double* prediction, const double (&K)[maxPorts][maxPorts], const double* inputs,
                         double* currents) noexcept;

    /** Zeroes and fills the currents that the devices draw out of each port (A) and
        their Jacobian d currents / d port voltages (S), at the given port voltages. */
    void evaluateDevices (const double* portVoltages, const double* inputs, double* currents,
                          double (&jacobian)[maxPorts][maxPorts]) const noexcept;

    /** The factor (0 .. 1) by which a Newton step is applied from the stored v: at most
        5 V on any port, and no junction pushed far up its exponential in one step. */
    double newtonStepScale (const double* step, const double* inputs) const noexcept;

    /** The voltage across capacitor k (nodeA minus nodeB) for full node voltages and inputs. */
    double capacitorVoltage (int k, const double* nodeVoltages, const double* inputs) const noexcept;

    /** Every output's weighted sum of full node voltages and inputs. */
    void evaluateOutputs (const double* nodeVoltages, const double* inputs, double* outputValues) const noexcept;

    /** Fills one junction coupling table from K and the junction tables; compile calls it. */
    void compileJunctionCoupling (const double (&K)[maxPorts][maxPorts], JunctionCoupling& coupling) noexcept;

    /** Fills the stepping tables from the compiled ones; compile calls it. */
    void compileStepping() noexcept;

    /** Marks the netlist refused; a debug build stops here. */
    void refuseNetlist() noexcept;

    /** Whether an element's terminal may be this node: ground, one of the netlist's
        inputs or one of its internal nodes. */
    bool isNetlistNode (int node) const noexcept { return node >= inputNode (inputCount - 1) && node < nodeCount; }

    /** Empties a refused netlist and zeroes every compiled table; compile calls it. */
    void compileSilence() noexcept;
};

} // namespace quillarbet

/*
 * Translates a CircuitSolver netlist into ngspice deck text, runs ngspice on it and reads the
 * results back as numbers. The circuit text has no analysis and no .end line; each caller appends
 * its own control block before passing the deck to run(). Operating points are parsed from the
 * printed log, while transients go through a separate data file. Results are checked for
 * completeness, since ngspice's exit status is not used to judge a run.
 */
#include "SpiceDeck.h"

#include "base/Junction.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace quillarbet::test
{

namespace
{
    // Input nodes are negative: -2 becomes in0 and -3 becomes in1, the names writeSpiceCircuit
    // gives the sources.
    std::string nodeName (int node)
    {
        if (node == CircuitSolver::ground)
            return "0";
        if (node < 0)
            return "in" + std::to_string (-node - 2);
        return "n" + std::to_string (node);
    }

    // Seventeen significant digits let a double survive the trip through text unchanged, so both
    // simulators use the same values.
    std::string number (double x)
    {
        char text[40];
        std::snprintf (text, sizeof text, "%.17g", x);
        return text;
    }

    // ngspice's own constants: its thermal voltage at this temperature is the solver's.
    double celsiusForThermalVoltage()
    {
        constexpr double boltzmann = 1.38064852e-23, charge = 1.6021766208e-19;
        // Solves V = kT / q for T and converts to Celsius: a thermal voltage of 0.02585 V would
        // give about 299.98 K, or 26.8 degrees.
        return thermalVoltage * charge / boltzmann - 273.15;
    }

    // Each device gets a model of its own, named by its index, so devices with different
    // parameters do not share one.
    void writeDevice (std::ostringstream& deck, const CircuitSolver::Device& d, int index)
    {
        const std::string id = std::to_string (index);
        const auto a = nodeName (d.node0), b = nodeName (d.node1), c = nodeName (d.node2);

        switch (d.type)
        {
        case CircuitSolver::Device::diodePair:
            // The first diode conducts from node0 to node1. p1 holds the emission coefficient
            // times the thermal voltage, so 1.752 x thermalVoltage is written as N=1.752. A zero
            // saturation current or slope leaves the diode out, which turns the pair into a single
            // diode.
            if (d.p0 > 0.0 && d.p1 > 0.0)
                deck << "D" << id << "a " << a << " " << b << " dmod" << id << "a\n.model dmod" << id
                     << "a D(IS=" << number (d.p0) << " N=" << number (d.p1 / thermalVoltage) << ")\n";
            // The second diode is the same with its terminals swapped.
            if (d.p2 > 0.0 && d.p3 > 0.0)
                deck << "D" << id << "b " << b << " " << a << " dmod" << id << "b\n.model dmod" << id
                     << "b D(IS=" << number (d.p2) << " N=" << number (d.p3 / thermalVoltage) << ")\n";
            break;

        case CircuitSolver::Device::fet:
            // A gate junction too small to conduct: the square-law model draws no gate current.
            deck << "J" << id << " " << a << " " << b << " " << c << " jmod" << id << "\n.model jmod" << id
                 << " NJF(BETA=" << number (d.p0) << " VTO=" << number (d.p1) << " LAMBDA=" << number (d.p2)
                 << " IS=1e-30)\n";
            break;

        case CircuitSolver::Device::pnp:
            // SPICE expects collector, base, emitter, but the solver's PNP has its emitter at
            // node0 and its collector at node2, so the names go out in reverse. The NPN below is
            // already in SPICE order.
            deck << "Q" << id << " " << c << " " << b << " " << a << " qmod" << id << "\n.model qmod" << id
                 << " PNP(IS=" << number (d.p0) << " BF=" << number (d.p1) << " BR=" << number (d.p2) << ")\n";
            break;

        case CircuitSolver::Device::npn:
            deck << "Q" << id << " " << a << " " << b << " " << c << " qmod" << id << "\n.model qmod" << id
                 << " NPN(IS=" << number (d.p0) << " BF=" << number (d.p1) << " BR=" << number (d.p2) << ")\n";
            break;

        // Any type not handled above is written as a saturating output.
        default:
        {
            // I = G (V(o) - V(r) - x / (1 + (|x| / limit)^k)^(1/k)), x = V(c) - V(r).
            auto exponent = [] (double shape) { return shape > 6.0 ? 8.0 : shape > 3.0 ? 4.0 : 2.0; };
            const std::string x = "(v(" + a + ")-v(" + c + "))";
            // Shapes are snapped to an exponent of 2, 4 or 8: 2.0 gives 2, 5.0 gives 4 and 8.0
            // gives 8, while exactly 3 and 6 fall to the lower choice. p3 shapes positive swings
            // and p4 negative ones.
            const std::string kp = number (exponent (d.p3)), kn = number (exponent (d.p4));
            // Each polarity has its own limit, p0 or p1. With x = 4, a limit of 4 and exponent 2
            // the result is 4 / sqrt(2) = 2.83 V.
            const std::string sat = "(" + x + ">=0 ? " + x + "/pow(1+pow(abs(" + x + ")/" + number (d.p0) + "," + kp +
                                    "),1/" + kp + ") : " + x + "/pow(1+pow(abs(" + x + ")/" + number (d.p1) + "," + kn +
                                    "),1/" + kn + "))";
            // The current runs from the output to node 0, not to the reference, and vanishes once
            // the output sits at the saturated value above the reference.
            deck << "B" << id << " " << b << " 0 I=" << number (d.p2) << "*(v(" << b << ")-v(" << c << ")-" << sat
                 << ")\n";
            break;
        }
        }
    }

    // Returns all that ngspice printed, errors included, so callers can parse it or quote it in an
    // exception.
    std::string run (const std::string& deck)
    {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array.
        char folder[] = "/tmp/qb-spice-XXXXXX";
        if (mkdtemp (folder) == nullptr)
            throw std::runtime_error ("no temporary folder for ngspice");

        const std::string dir = folder, circuit = dir + "/deck.cir", log = dir + "/out.txt";
        // The temporary stream closes at the end of this statement, so the deck is completely
        // written before ngspice opens it.
        std::ofstream (circuit) << deck;

        // The paths are our own, made above: nothing from outside reaches the command.
        // Batch mode's exit status also counts the note that no .print line was given,
        // so the callers judge the run by the values it produced.
        const std::string command = "ngspice -b '" + circuit + "' > '" + log + "' 2>&1";
        (void)std::system (command.c_str());

        std::stringstream text;
        {
            std::ifstream in (log);
            text << in.rdbuf();
        }
        std::remove (circuit.c_str());
        std::remove (log.c_str());
        // rmdir removes only an empty folder, so both files have to go first.
        rmdir (folder);

        return text.str();
    }
} // namespace

std::string writeSpiceCircuit (const CircuitSolver& solver, const std::vector<SpiceSource>& sources)
{
    std::ostringstream deck;
    // SPICE takes the first line as a title, so a part written here would be ignored.
    deck << "circuit from the solver's netlist\n";
    // Equal temp and tnom keep ngspice from rescaling the model parameters for temperature.
    deck << ".options temp=" << number (celsiusForThermalVoltage()) << " tnom=" << number (celsiusForThermalVoltage())
         << " method=trap\n";

    for (size_t k = 0; k < sources.size(); ++k)
    {
        const auto& s = sources[k];
        // A SIN source cannot clip, so a behavioural one limits the sum of DC and sine to plus or
        // minus clip. Its sin() takes radians, hence the factor 2 pi.
        if (s.clip > 0.0)
        {
            const auto limit = number (s.clip);
            deck << "B" << k << " in" << k << " 0 V=max(-" << limit << ",min(" << limit << "," << number (s.dc) << "+"
                 << number (s.amplitude) << "*sin(" << number (2.0 * M_PI * s.frequency) << "*time)))\n";
            continue;
        }
        // The DC value is given apart from the sine, so the operating point sees the source at
        // rest.
        deck << "V" << k << " in" << k << " 0 DC " << number (s.dc);
        if (s.amplitude != 0.0)
            deck << " SIN(" << number (s.dc) << " " << number (s.amplitude) << " " << number (s.frequency) << ")";
        deck << "\n";
    }

    for (int i = 0; i < solver.conductanceCount; ++i)
    {
        const auto& g = solver.conductances[i];
        // SPICE resistors are in ohms, so 1e-3 S is written as 1000.
        deck << "R" << i << " " << nodeName (g.nodeA) << " " << nodeName (g.nodeB) << " " << number (1.0 / g.siemens)
             << "\n";
    }

    for (int i = 0; i < solver.capacitorCount; ++i)
    {
        const auto& c = solver.capacitors[i];
        deck << "C" << i << " " << nodeName (c.nodeA) << " " << nodeName (c.nodeB) << " " << number (c.farads) << "\n";
    }

    for (int i = 0; i < solver.transconductanceCount; ++i)
    {
        const auto& t = solver.transconductances[i];
        // A positive control voltage drives current out of outFrom, through the source and into
        // outTo.
        deck << "G" << i << " " << nodeName (t.outFrom) << " " << nodeName (t.outTo) << " " << nodeName (t.controlPlus)
             << " " << nodeName (t.controlMinus) << " " << number (t.siemens) << "\n";
    }

    for (int i = 0; i < solver.deviceCount; ++i)
        writeDevice (deck, solver.devices[i], i);

    return deck.str();
}

std::vector<double> spiceOperatingPoint (const CircuitSolver& solver, const std::vector<SpiceSource>& sources)
{
    // The solver pins each node that no conductance reaches by a conductance to ground in
    // its DC matrix; so does this deck, where ngspice would use minimum conductances of its own.
    std::string deck = writeSpiceCircuit (solver, sources);
    for (int n = 0; n < solver.nodeCount; ++n)
        if (solver.floatsAtDc[n])
            deck += "Rdc" + std::to_string (n) + " n" + std::to_string (n) + " 0 " +
                    number (1.0 / CircuitSolver::floatsAtDcSiemens) + "\n";
    deck += ".control\nop\nprint";
    for (int n = 0; n < solver.nodeCount; ++n)
        deck += " v(n" + std::to_string (n) + ")";
    deck += "\n.endc\n.end\n";

    const auto out = run (deck);
    // NaN marks a node as not yet reported, so a missing line cannot pass for 0 V.
    std::vector<double> volts ((size_t)solver.nodeCount, std::nan (""));

    std::istringstream lines (out);
    for (std::string line; std::getline (lines, line);)
    {
        int node;
        double value;
        // Lines of any other form are ignored. "v(n2) = 1.5" stores 1.5 at index 2, and the range
        // check keeps the index inside the vector.
        if (std::sscanf (line.c_str(), "v(n%d) = %lf", &node, &value) == 2 && node >= 0 && node < solver.nodeCount)
            volts[(size_t)node] = value;
    }

    for (double v : volts)
        if (std::isnan (v))
            throw std::runtime_error ("ngspice gave no operating point:\n" + out);

    return volts;
}

// Returns one trace per requested node, in the order of nodes; sample i is at time i x step,
// starting from time 0.
std::vector<std::vector<double>> spiceTransient (const CircuitSolver& solver, const std::vector<SpiceSource>& sources,
                                                 const std::vector<int>& nodes, double step, double duration)
{
    char name[] = "/tmp/qb-spice-data-XXXXXX";
    const int fd = mkstemp (name);
    if (fd < 0)
        throw std::runtime_error ("no temporary file for ngspice's data");
    // Just the reserved name is needed, since ngspice opens the file by itself.
    close (fd);

    std::string deck = writeSpiceCircuit (solver, sources);
    // ngspice starts with steps of its own, which would put its grid off the solver's
    // and leave its interpolation, not the circuit, to be compared: its steps are kept
    // to a 16th of ours and its values reported on our grid.
    deck += ".control\nset wr_singlescale\noption interp\ntran " + number (step) + " " + number (duration) + " 0 " +
            number (step / 16) + "\nwrdata " + std::string (name);
    for (int n : nodes)
        deck += " v(n" + std::to_string (n) + ")";
    deck += "\n.endc\n.end\n";

    const auto out = run (deck);

    std::vector<std::vector<double>> traces (nodes.size());
    std::ifstream data (name);
    for (std::string line; std::getline (data, line);)
    {
        std::istringstream fields (line);
        double time;
        // With wr_singlescale a row holds the time once, then one value per node in the order
        // requested; rows that do not start with a number are skipped.
        if (!(fields >> time))
            continue;
        for (auto& trace : traces)
        {
            double value;
            fields >> value;
            trace.push_back (value);
        }
    }
    std::remove (name);

    // Rounding absorbs floating-point error in the division, and the extra one counts time 0: 0.03
    // s in steps of 1 / 192000 s needs 5761 rows.
    const size_t expected = (size_t)std::floor (duration / step + 0.5) + 1;
    if (traces.empty() || traces[0].size() < expected)
        throw std::runtime_error ("ngspice gave too short a transient:\n" + out);
    return traces;
}

// Wall-clock time of a whole ngspice run, including process start and the temporary files. Here
// the largest internal step is the full step, not a 16th of it, and no waveforms are written.
double spiceTransientSeconds (const CircuitSolver& solver, const std::vector<SpiceSource>& sources, double step,
                              double duration)
{
    std::string deck = writeSpiceCircuit (solver, sources);
    deck += ".control\ntran " + number (step) + " " + number (duration) + " 0 " + number (step) + "\n.endc\n.end\n";

    const auto started = std::chrono::steady_clock::now();
    run (deck);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
}

bool ngspiceAvailable()
{
    // The shell returns a nonzero status when it cannot find the command, so a missing ngspice
    // reads as false.
    return std::system ("ngspice --version > /dev/null 2>&1") == 0;
}

} // namespace quillarbet::test

#include "solver/CircuitSolver.h"

#include "../TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quillarbet;

// The solver has no inductor element: the series RLC uses a gyrator, two
// transconductances gm and a capacitor Cg, which present L = Cg / gm^2 to ground.

namespace
{
constexpr int gnd = CircuitSolver::ground;
constexpr int in0 = CircuitSolver::inputNode (0);
constexpr double rate = 96000.0;

// RC sections: 10k, 10 nF (1.6 kHz).
constexpr double R = 10000.0, Cf = 10e-9;
// Ladder second section: 22k, 2.2 nF.
constexpr double R2 = 22000.0, C2 = 2.2e-9;
// Series RLC: 1k, 100 nF and a 0.1 H gyrator (gm 1 mS, Cg 100 nF): f0 1.6 kHz, Q 1.
constexpr double Rs = 1000.0, Cs = 100e-9, gm = 1e-3, Cg = 100e-9, L = Cg / (gm * gm);

void lowPass (CircuitSolver& s)
{
    s.init (rate, 1, 1);
    s.addConductance (in0, 0, 1.0 / R);
    s.addCapacitor (0, gnd, Cf);
    s.setOutputWeight (0, 0, 1.0);
}

void highPass (CircuitSolver& s)
{
    s.init (rate, 1, 1);
    s.addCapacitor (in0, 0, Cf);
    s.addConductance (0, gnd, 1.0 / R);
    s.setOutputWeight (0, 0, 1.0);
}

void ladder (CircuitSolver& s)
{
    s.init (rate, 2, 1);
    s.addConductance (in0, 0, 1.0 / R);
    s.addCapacitor (0, gnd, Cf);
    s.addConductance (0, 1, 1.0 / R2);
    s.addCapacitor (1, gnd, C2);
    s.setOutputWeight (0, 1, 1.0);
}

// in -Rs- n0 -Cs- n1 -L- ground; output 0 is the inductor's voltage, output 1 the
// loop current (in - n0) / Rs.
void seriesRlc (CircuitSolver& s)
{
    s.init (rate, 3, 1);
    s.addConductance (in0, 0, 1.0 / Rs);
    s.addCapacitor (0, 1, Cs);
    s.addTransconductance (gnd, 2, 1, gnd, gm); // gm V(n1) charges Cg at n2
    s.addCapacitor (2, gnd, Cg);
    s.addTransconductance (1, gnd, 2, gnd, gm); // gm V(n2) leaves n1
    s.setOutputWeight (0, 1, 1.0);
    s.setOutputWeight (1, in0, 1.0 / Rs);
    s.setOutputWeight (1, 0, -1.0 / Rs);
}

struct FilterCase
{
    const char* name;
    void (*build) (CircuitSolver&);
    int output;
    double b[3], a[3]; // H(s) = (b0 + b1 s + b2 s^2) / (a0 + a1 s + a2 s^2)
};

const FilterCase filterCases[] = {
    {"RC low-pass", lowPass, 0, {1, 0, 0}, {1, R* Cf, 0}},
    {"RC high-pass", highPass, 0, {0, R* Cf, 0}, {1, R* Cf, 0}},
    {"RC-RC ladder", ladder, 0, {1, 0, 0}, {1, R* Cf + R2* C2 + R* C2, R* Cf* R2* C2}},
    {"series RLC, inductor voltage", seriesRlc, 0, {0, 0, L* Cs}, {1, Rs* Cs, L* Cs}},
    {"series RLC, current", seriesRlc, 1, {0, Cs, 0}, {1, Rs* Cs, L* Cs}},
};

// Bilinear transform s = c (1 - z^-1) / (1 + z^-1), c = 2 rate, of a second-order
// polynomial multiplied through by (1 + z^-1)^2: coefficients of z^0, z^-1, z^-2.
void bilinear (const double (&p)[3], double c, double (&z)[3])
{
    const double c2 = c * c;
    z[0] = p[2] * c2 + p[1] * c + p[0];
    z[1] = 2.0 * (p[0] - p[2] * c2);
    z[2] = p[2] * c2 - p[1] * c + p[0];
}

std::vector<double> bilinearResponse (const FilterCase& fc, const std::vector<double>& x)
{
    double b[3], a[3];
    bilinear (fc.b, 2.0 * rate, b);
    bilinear (fc.a, 2.0 * rate, a);
    std::vector<double> y (x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        y[n] = (b[0] * x[n] + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2) / a[0];
        x2 = x1, x1 = x[n], y2 = y1, y1 = y[n];
    }
    return y;
}
} // namespace

TEST (CircuitSolverFilter, LinearNetlistsMatchTheirBilinearResponses)
{
    // A step, a 1 kHz tone and noise: every frequency the filters shape.
    const int n = 4000;
    std::vector<double> x = test::noise (n, 0.3);
    const std::vector<double> tone = test::sine (n, 1000.0, rate, 0.5);
    for (int i = 0; i < n; ++i)
        x[(size_t)i] += tone[(size_t)i] + (i >= 100 ? 1.0 : 0.0);

    for (const auto& fc : filterCases)
    {
        CircuitSolver s;
        fc.build (s);
        s.compile (1e-6);
        s.resetState();
        EXPECT_EQ (s.portCount, 0) << fc.name; // no devices: no Newton step

        const std::vector<double> expected = bilinearResponse (fc, x);
        double peak = 0.0;
        for (double e : expected)
            peak = std::max (peak, std::abs (e));
        ASSERT_GT (peak, 0.0) << fc.name;

        // 1e-9 relative to the response's peak (volts, or amperes for the current).
        for (int i = 0; i < n; ++i)
        {
            const double u[1] = {x[(size_t)i]};
            double y[2];
            s.processSample (u, y);
            ASSERT_NEAR (y[fc.output], expected[(size_t)i], 1e-9 * peak) << fc.name << " sample " << i;
        }
    }
}

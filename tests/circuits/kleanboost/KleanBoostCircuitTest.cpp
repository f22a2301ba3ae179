// The JFET boost: its trimmers, its fast per-sample path against the general solver and
// against ngspice on decks written from the very netlist it builds, and its settings
// through the board.
#include "kleanboost/KleanBoostCircuit.h"

#include "../BoardFixture.h"
#include "../TestSignals.h"
#include "../spice/SpiceComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
constexpr double baseRate = 48000.0;
constexpr double supply = 18.0;

struct Jfet
{
    const char* name;
    double beta, threshold, lambda;
};

// The three transistors the `kat_jfet` mod chooses from, in choice order.
constexpr Jfet jfets[] = {
    {"2N5458", 1.03e-3, -2.65, 0.003167}, {"J201", 9.4e-4, -0.8, 0.005}, {"MPF102", 6.7e-4, -3.0, 0.002}};

struct Setting
{
    double level;
    bool boost;
    int jfet;
    double drain1, drain2;
    double boostCap;
    double clippingVolts; // a 1 kHz sine that drives the circuit well into clipping

    std::string name() const
    {
        return std::string (jfets[jfet].name) + " level " + std::to_string (level) + (boost ? " boost" : "") +
               " drains " + std::to_string (drain1) + "/" + std::to_string (drain2);
    }
};

// Knobs, switch and mods across their ranges; 4.47 V is a full-scale sample at the
// default `in_volts`.
const Setting settings[] = {
    {0.5, false, 0, 9.0, 9.0, 2.7e-6, 4.47},  {1.0, false, 0, 12.0, 6.0, 2.7e-6, 4.47},
    {0.7, true, 0, 9.0, 9.0, 2.7e-6, 1.0},    {0.3, true, 0, 4.0, 16.0, 10e-6, 0.5},
    {0.5, false, 1, 16.0, 16.0, 2.7e-6, 2.0}, {0.9, true, 1, 9.0, 16.0, 10e-6, 0.3},
    {0.6, false, 2, 9.0, 9.0, 2.7e-6, 4.47},  {0.8, true, 2, 2.0, 12.0, 2.7e-6, 1.0},
};

KleanBoostCircuit makeCircuit (const Setting& s, int factor, double tolerance)
{
    KleanBoostCircuit kb;
    kb.level = s.level;
    kb.boostOn = s.boost;
    kb.jfetBeta = jfets[s.jfet].beta;
    kb.jfetThreshold = jfets[s.jfet].threshold;
    kb.jfetLambda = jfets[s.jfet].lambda;
    kb.drainTarget1 = s.drain1;
    kb.drainTarget2 = s.drain2;
    kb.drainTargetsSet = true;
    kb.boostCap = s.boostCap;
    kb.oversampler.design (factor);
    kb.newtonTolerance = tolerance;
    kb.prepare (baseRate);
    return kb;
}

/** Node voltages 0..6 of the circuit as it stands: the ports from the fast path's own
    copy, node 5 from the output coupling capacitor's state, node 6 from a step with
    the signal at rest (on a copy, so the circuit is left as it is). */
std::vector<double> restingNodes (const KleanBoostCircuit& kb)
{
    std::vector<double> v (7, 0.0);
    for (int p = 0; p < KleanBoostCircuit::portCount; ++p)
        v[(size_t)kb.port[p]] = kb.model.portVoltages[p];
    v[5] = v[3] - kb.model.x[2] / kb.solver.gc[2];
    auto copy = kb;
    const double inputs[2] = {0.0, supply};
    v[6] = copy.solveSample (inputs);
    return v;
}

/** The fast path at the oversampled rate from the operating point: sample n is the
    output at time n / rate under a sine of `amplitude` volts at 1 kHz. */
std::vector<double> fastPath (KleanBoostCircuit& kb, double amplitude, int samples)
{
    const double rate = kb.oversampledRate();
    std::vector<double> y;
    for (int n = 1; n <= samples; ++n)
    {
        const double inputs[2] = {amplitude * std::sin (2.0 * M_PI * 1000.0 * n / rate), supply};
        y.push_back (kb.solveSample (inputs));
    }
    return y;
}

std::vector<double> spiceOutput (const KleanBoostCircuit& kb, double amplitude, int samples)
{
    const double rate = kb.oversampledRate();
    const auto traces =
        spiceTransient (kb.solver, {{0.0, amplitude, 1000.0}, {supply, 0.0, 0.0}}, {6}, 1.0 / rate, samples / rate);
    return std::vector<double> (traces[0].begin() + 1, traces[0].begin() + 1 + samples);
}

ChainParameters boostOnly()
{
    auto p = allOff();
    p.kat_on = true;
    return p;
}

using KleanBoostAgainstSpice = NgspiceTest;
} // namespace

TEST (KleanBoostCircuit, TrimmersMatchTheirDrainTargets)
{
    // Resistances in ohms; "about" in the figures read as within 1 ohm. Targets that would
    // need more than 10 kohm get 10 kohm.
    struct Case
    {
        int jfet;
        double drain, ohms;
    };
    const Case cases[] = {{0, 9.0, 4698.0},  {0, 2.0, 9117.0},   {0, 4.0, 7348.0},
                          {0, 12.0, 3122.0}, {0, 16.0, 1037.0},  {1, 2.0, 10000.0},
                          {1, 9.0, 10000.0}, {1, 12.0, 10000.0}, {1, 16.0, 6000.0}};
    for (const auto& c : cases)
    {
        const auto& j = jfets[c.jfet];
        EXPECT_NEAR (KleanBoostCircuit::solveTrimmer (c.drain, j.beta, j.threshold, j.lambda), c.ohms, 1.0)
            << j.name << " at " << c.drain << " V";
    }
}

TEST (KleanBoostCircuit, OperatingPointPutsBothDrainsAtTheirTargets)
{
    // Both gates sit at 0 V (Q1's at the resting signal, Q2's through 1 Mohm, the gate
    // junction's reverse current of 0.18 pA moving it by 0.2 uV): the condition the
    // trimmers were solved for, so the drains come out at the targets. Within 1 mV.
    for (const auto& s : settings)
    {
        const auto kb = makeCircuit (s, 4, 1e-6);
        const auto v = restingNodes (kb);
        const auto& j = jfets[s.jfet];
        for (const auto& [node, target] : {std::pair{0, s.drain1}, std::pair{3, s.drain2}})
        {
            if (KleanBoostCircuit::solveTrimmer (target, j.beta, j.threshold, j.lambda) < 10000.0)
            {
                EXPECT_NEAR (v[(size_t)node], target, 1e-3) << s.name() << ", node " << node;
            }
        }
    }
}

TEST_F (KleanBoostAgainstSpice, OperatingPointsAgreeWithinATenthOfAMillivolt)
{
    for (const auto& s : settings)
    {
        const auto kb = makeCircuit (s, 4, 1e-6);
        const auto reference = spiceOperatingPoint (kb.solver, {{0.0, 0.0, 0.0}, {supply, 0.0, 0.0}});
        const auto ours = restingNodes (kb);
        for (size_t n = 0; n < ours.size(); ++n)
            EXPECT_NEAR (ours[n], reference[n], 1e-4) << s.name() << ", node " << n;
    }
}

TEST_F (KleanBoostAgainstSpice, SmallSignalGainAgreesWithinATenthOfADecibel)
{
    for (const int factor : {2, 4})
        for (const auto& s : settings)
        {
            auto kb = makeCircuit (s, factor, 1e-6);
            const double rate = kb.oversampledRate();
            const int samples = (int)(rate * 0.04);
            const auto ours = fastPath (kb, 0.01, samples);
            const auto theirs = spiceOutput (kb, 0.01, samples);
            const size_t from = (size_t)samples / 2, length = (size_t)rate / 50; // the last 20 whole periods
            const double gain = amplitudeAt1k (theirs, from, length, rate) / 0.01;
            const double difference = decibels (amplitudeAt1k (ours, from, length, rate) / 0.01 / gain);
            EXPECT_NEAR (difference, 0.0, 0.1) << s.name() << ", factor " << factor << ", gain " << gain;
        }
}

TEST_F (KleanBoostAgainstSpice, ClippedWaveformsAgreeWithinHalfAPercent)
{
    // ngspice runs at a 16th of the step, close to the exact waveform; ours is trapezoidal
    // at the step, whose error grows with its square. At the quality rate (factor 4,
    // 192 kHz) within 0.5 %; at the live rate (factor 2, 96 kHz) four times that error
    // would be allowed, and 1 % is (measured at most 0.15 % and 0.56 %).
    struct Mode
    {
        int factor;
        double bound;
    };
    for (const auto& mode : {Mode{4, 0.005}, Mode{2, 0.01}})
        for (const auto& s : settings)
        {
            auto kb = makeCircuit (s, mode.factor, 1e-6);
            const int samples = (int)(kb.oversampledRate() * 0.03);
            const auto ours = fastPath (kb, s.clippingVolts, samples);
            const auto theirs = spiceOutput (kb, s.clippingVolts, samples);
            EXPECT_LT (errorToSignal (ours, theirs, (size_t)samples / 3), mode.bound)
                << s.name() << ", factor " << mode.factor << ", " << s.clippingVolts << " V";
        }
}

TEST (KleanBoostCircuit, FastPathAgreesWithTheGeneralSolver)
{
    // The same netlist solved two ways: the solver's Newton on five port voltages, the
    // fast path's on three device currents, both to 1e-10 V. They meet within 1 nV
    // (measured 2e-14 V) on outputs of up to 11.6 V.
    for (const auto& s : settings)
    {
        auto kb = makeCircuit (s, 2, 1e-10);
        auto general = kb.solver; // at the same operating point
        const double rate = kb.oversampledRate();
        double largest = 0.0, peak = 0.0;
        for (int n = 1; n <= (int)(rate * 0.01); ++n)
        {
            const double inputs[2] = {s.clippingVolts * std::sin (2.0 * M_PI * 1000.0 * n / rate), supply};
            double outputs[2];
            general.processSample (inputs, outputs);
            const double y = kb.solveSample (inputs);
            largest = std::max (largest, std::abs (y - outputs[0]));
            peak = std::max (peak, std::abs (outputs[0]));
        }
        EXPECT_LT (largest, 1e-9) << s.name() << ", output peak " << peak << " V";
    }
}

TEST (KleanBoostCircuit, NewtonStaysWithinItsIterationLimit)
{
    // At most 200 iterations on any sample; with the starting guess a clipping sine needs
    // only a few on average, in live mode (factor 2, 1e-3 V) and in quality mode (4, 1e-6 V).
    struct Mode
    {
        int factor;
        double tolerance, meanBound;
    };
    for (const auto& mode : {Mode{2, 1e-3, 4.0}, Mode{4, 1e-6, 4.0}})
        for (const auto& s : settings)
        {
            auto kb = makeCircuit (s, mode.factor, mode.tolerance);
            const double rate = kb.oversampledRate();
            const int samples = (int)(rate * 0.02);
            long long most = 0;
            kb.lastIterations = 0;
            for (int n = 1; n <= samples; ++n)
            {
                const long long before = kb.lastIterations;
                const double inputs[2] = {s.clippingVolts * std::sin (2.0 * M_PI * 1000.0 * n / rate), supply};
                kb.solveSample (inputs);
                most = std::max (most, kb.lastIterations - before);
            }
            EXPECT_LE (most, KleanBoostCircuit::maxNewtonIterations) << s.name();
            EXPECT_LT ((double)kb.lastIterations / samples, mode.meanBound) << s.name() << ", most " << most;
        }
}

TEST (KleanBoostCircuit, SilenceStaysSilent)
{
    // The DC operating point is a fixed point of the trapezoidal step: from it, silence in
    // gives nothing out but rounding (below 1e-9 of full scale).
    for (const auto& s : settings)
    {
        auto kb = makeCircuit (s, 2, 1e-3);
        std::vector<double> y (9600, 0.0);
        kb.process (y.data(), (int)y.size());
        for (double v : y)
            ASSERT_LT (std::abs (v), 1e-9) << s.name();
    }
}

TEST (KleanBoostCircuit, LevelZeroLeavesOneOhmBelowTheWiper)
{
    // Fully down the wiper sees 1 ohm to ground under 250 kohm; fully up, 1 ohm from
    // node 5 over 250 kohm || 1 Mohm. The ratio of the two outputs is the divider's,
    // 1 / 250001 (-108 dB) times 200001 / 200000: within 0.1 dB on a small signal.
    double out[2];
    for (int i = 0; i < 2; ++i)
    {
        Setting s = settings[0];
        s.level = (double)i;
        auto kb = makeCircuit (s, 2, 1e-6);
        auto y = sine (9600, 1000.0, baseRate, 0.001);
        kb.process (y.data(), (int)y.size());
        out[i] = rms (y.data() + 4800, 4800);
    }
    EXPECT_NEAR (decibels (out[0] / out[1]), decibels (1.0 / 250001.0 * 200001.0 / 200000.0), 0.1);
}

TEST (KleanBoostCircuit, LevelPotFollowsItsTaper)
{
    // Pot halves in ohms: (1 - t) x 250k above the wiper, t x 250k below, at least 1 ohm.
    struct Case
    {
        double level, upper, lower;
    };
    const Case cases[] = {{0.0, 250000.0, 1.0},      {1.0, 1.0, 250000.0},  {0.5, 219850.0, 30150.0},
                          {0.55, 210737.5, 39262.5}, {-0.5, 250000.0, 1.0}, {1.5, 1.0, 250000.0}};
    for (const auto& c : cases)
    {
        KleanBoostCircuit kb;
        kb.level = c.level;
        kb.buildNetlist();
        // Conductances in netlist order: trimmer 1, 680, 1M, trimmer 2, 680, upper, lower, load.
        EXPECT_NEAR (1.0 / kb.solver.conductances[5].siemens, c.upper, 1e-6 * c.upper) << c.level;
        EXPECT_NEAR (1.0 / kb.solver.conductances[6].siemens, c.lower, 1e-6 * c.lower) << c.level;
    }
}

TEST (KleanBoostCircuit, BoostSwitchSwapsCapacitorsAndKeepsTheState)
{
    Setting s = settings[0];
    auto kb = makeCircuit (s, 2, 1e-6);
    auto x = sine (2400, 1000.0, baseRate, 0.3);
    kb.process (x.data(), (int)x.size());

    double volts[KleanBoostCircuit::stateCount], currents[3];
    for (int k = 0; k < KleanBoostCircuit::stateCount; ++k)
        volts[k] = kb.model.x[k] / kb.solver.gc[k]; // the capacitor's voltage, what the rebuild keeps
    std::copy (kb.currents, kb.currents + 3, currents);

    kb.boostOn = true;
    kb.buildNetlist();
    EXPECT_EQ (kb.solver.capacitors[0].farads, kb.boostCap);
    EXPECT_EQ (kb.solver.capacitors[4].farads, 15e-9);
    for (int k = 0; k < KleanBoostCircuit::stateCount; ++k)
        EXPECT_NEAR (kb.model.x[k] / kb.solver.gc[k], volts[k], 1e-9 * std::max (1.0, std::abs (volts[k]))) << k;
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ (kb.currents[j], currents[j]) << j;

    kb.boostOn = false;
    kb.buildNetlist();
    EXPECT_EQ (kb.solver.capacitors[0].farads, 1e-15);
    EXPECT_EQ (kb.solver.capacitors[4].farads, 1e-15);
}

TEST (KleanBoostSettings, BoardConstructorLeavesTheInitialValues)
{
    PedalBoard board;
    const auto& kb = board.kleanBoost;
    EXPECT_EQ (kb.level, 0.5);
    EXPECT_FALSE (kb.boostOn);
    EXPECT_EQ (kb.defaultDrainTarget1, 9.0);
    EXPECT_EQ (kb.defaultDrainTarget2, 9.0);
    EXPECT_EQ (kb.drainTarget1, 9.0);
    EXPECT_EQ (kb.drainTarget2, 9.0);
    EXPECT_EQ (kb.jfetBeta, jfets[0].beta);
    EXPECT_EQ (kb.jfetThreshold, jfets[0].threshold);
    EXPECT_EQ (kb.jfetLambda, jfets[0].lambda);
    EXPECT_EQ (kb.boostCap, 2.7e-6);
    EXPECT_FALSE (kb.drainTargetsSet);
}

TEST (KleanBoostSettings, ModsChooseTheJfetTheBoostCapAndTheDrainTargets)
{
    struct Case
    {
        double jfet, cap, drain1, drain2;
        int model;
        double farads, target1, target2;
    };
    const Case cases[] = {
        {0.0, 0.0, 9.0, 9.0, 0, 2.7e-6, 9.0, 9.0},    {1.0, 1.0, 9.13, 4.0, 1, 10e-6, 9.25, 4.0},
        {2.0, 0.6, 12.1, 15.9, 2, 10e-6, 12.0, 16.0}, {3.0, 2.0, 2.0, 9.0, 0, 2.7e-6, 2.0, 9.0},
        {1.4, 0.4, 8.875, 9.0, 1, 2.7e-6, 9.0, 9.0},  {-1.0, -1.0, 9.0, 9.0, 0, 2.7e-6, 9.0, 9.0},
    };
    auto p = boostOnly();
    p.kat_boost = true;
    auto board = makeBoard (p);

    for (const auto& c : cases)
    {
        board->incoming.mods[kat_jfet] = c.jfet;
        board->incoming.mods[kat_boost_cap] = c.cap;
        board->incoming.mods[kat_drain1] = c.drain1;
        board->incoming.mods[kat_drain2] = c.drain2;
        board->reset();

        const auto& kb = board->kleanBoost;
        const auto& j = jfets[c.model];
        const auto& fet = kb.solver.devices[0];
        EXPECT_TRUE (kb.drainTargetsSet);
        EXPECT_EQ (kb.jfetBeta, j.beta) << c.jfet;
        EXPECT_EQ (kb.jfetThreshold, j.threshold) << c.jfet;
        EXPECT_EQ (kb.jfetLambda, j.lambda) << c.jfet;
        EXPECT_EQ (fet.p0, j.beta) << c.jfet;
        EXPECT_EQ (fet.p1, j.threshold) << c.jfet;
        EXPECT_EQ (fet.p2, j.lambda) << c.jfet;
        EXPECT_EQ (kb.boostCap, c.farads) << c.cap;
        EXPECT_EQ (kb.solver.capacitors[0].farads, c.farads) << c.cap;
        EXPECT_EQ (kb.drainTarget1, c.target1) << c.drain1;
        EXPECT_EQ (kb.drainTarget2, c.target2) << c.drain2;
        EXPECT_EQ (kb.solver.conductances[0].siemens,
                   1.0 / KleanBoostCircuit::solveTrimmer (c.target1, j.beta, j.threshold, j.lambda));
        EXPECT_EQ (kb.solver.conductances[3].siemens,
                   1.0 / KleanBoostCircuit::solveTrimmer (c.target2, j.beta, j.threshold, j.lambda));
    }
}

TEST (KleanBoostSettings, KnobAndSwitchReachTheCircuitAtSubBlockBoundaries)
{
    auto board = makeBoard (boostOnly());
    auto& kb = board->kleanBoost;
    std::vector<double> x (64, 0.0), r (64);

    // The switch is taken as it comes: the first sub-block that starts after it sees it.
    board->incoming.kat_boost = true;
    board->process (x.data(), r.data(), 1, true);
    EXPECT_TRUE (kb.boostOn);
    EXPECT_EQ (kb.solver.capacitors[0].farads, kb.boostCap);
    EXPECT_EQ (kb.solver.capacitors[4].farads, 15e-9);

    // The knob glides once per sub-block: a 40-sample call is two sub-blocks, two steps.
    board->incoming.kat_level = 0.9;
    board->process (x.data(), r.data(), 40, true);
    const double s = board->smoothing;
    const double expected = 0.5 + 0.4 * (1.0 - (1.0 - s) * (1.0 - s));
    EXPECT_NEAR (kb.level, expected, 1e-12);
    EXPECT_EQ (kb.level, board->current.kat_level);
    EXPECT_EQ (board->appliedSettings[kleanBoostKind][0], kb.level);
    EXPECT_EQ (board->appliedSettings[kleanBoostKind][1], 1.0);
}

TEST (KleanBoostSettings, DrainTrimsWaitForTheSupplyFade)
{
    // A supply mod on a running row applies when the 5 ms fade has reached silence:
    // 240 samples, so at the end of the eighth 32-sample sub-block.
    auto board = makeBoard (boostOnly());
    auto& kb = board->kleanBoost;
    const auto x = sine (32, 1000.0, baseRate, 0.1);
    std::vector<double> r (32);

    board->incoming.mods[kat_drain1] = 13.13;
    for (int b = 0; b < 8; ++b)
    {
        EXPECT_EQ (kb.drainTarget1, 9.0) << b;
        auto y = x;
        board->process (y.data(), r.data(), 32, true);
    }
    EXPECT_EQ (kb.drainTarget1, 13.25);
    EXPECT_EQ (kb.solver.conductances[0].siemens,
               1.0 / KleanBoostCircuit::solveTrimmer (13.25, jfets[0].beta, jfets[0].threshold, jfets[0].lambda));
    EXPECT_NEAR (restingNodes (kb)[0], 13.25, 1e-3); // and the restart found the new operating point
}

TEST (KleanBoostSettings, LevelGlideDoesNotClick)
{
    // A 2 kHz sine through the boost while `kat_level` glides from 0.5 to 0.6, against a
    // run at 0.6 throughout. Each 32-sample rebuild keeps the circuit's state, so the only
    // new thing is a step of the wiper's gain: at most smoothing (0.0435 at 48 kHz) x 0.1
    // of level, 0.0032 of taper, against 0.1935 at 0.6. The sine's slope and value are in
    // quadrature, so the largest jump grows by at most
    // sqrt(1 + (0.0032 / (0.1935 x 2 sin(pi 2k / 48k)))^2) - 1 = 0.2 %: allowed 1 %.
    // A rebuild that lost the states would jump by volts.
    const int n = 14400, glideFrom = 4800; // the glide settles within 160 sub-blocks
    const auto x = sine (n, 2000.0, baseRate, 0.05);

    auto steadyParameters = boostOnly();
    steadyParameters.kat_level = 0.6;
    auto steady = makeBoard (steadyParameters);
    auto gliding = makeBoard (boostOnly());

    const auto steadyOut = runBoard (*steady, x);
    std::vector<double> glideOut (x);
    std::vector<double> r ((size_t)n);
    gliding->process (glideOut.data(), r.data(), glideFrom, true);
    gliding->incoming.kat_level = 0.6;
    gliding->process (glideOut.data() + glideFrom, r.data(), n - glideFrom, true);

    const size_t glideEnd = glideFrom + 160 * 32;
    const double steadyJump = largestJump (steadyOut, glideFrom, glideEnd);
    const double glideJump = largestJump (glideOut, glideFrom, glideEnd);
    EXPECT_GT (steadyJump, 0.0);
    EXPECT_LE (glideJump, steadyJump * 1.01) << "steady " << steadyJump << ", gliding " << glideJump;
    EXPECT_NEAR (gliding->kleanBoost.level, 0.6, 1e-12); // the glide has finished
}

// The drawer fuzz: its netlist against ngspice on decks written from the very netlist
// the circuit builds, its drive stage against the analog prototype, and its settings
// through the board.
#include "../BoardFixture.h"
#include "../TestSignals.h"
#include "../spice/SpiceComparison.h"

#include "chain/PedalBoard.h"
#include "fuzz/FuzzCircuit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
constexpr double rate = 48000.0;

/** Knob and mod positions of the drawer fuzz, as the board's record holds them. */
struct FuzzSetting
{
    const char* name;
    double drive, sustain, bias, tone, volume;
    double vcc, sag, inputCap; // fuzz_vcc, fuzz_sag, fuzz_in_cap mod values
};

ChainParameters fuzzOnly (const FuzzSetting& s)
{
    auto p = allOff();
    p.logo_on = true;
    p.logo_drive = s.drive;
    p.logo_sustain = s.sustain;
    p.logo_bias = s.bias;
    p.logo_tone = s.tone;
    p.logo_vol = s.volume;
    p.mods[fuzz_vcc] = s.vcc;
    p.mods[fuzz_sag] = s.sag;
    p.mods[fuzz_in_cap] = s.inputCap;
    return p;
}

std::unique_ptr<PedalBoard> fuzzBoard (const FuzzSetting& s, bool quality)
{
    auto board = std::make_unique<PedalBoard>();
    board->qualityMode = quality;
    board->incoming = fuzzOnly (s);
    board->prepare (rate);
    return board;
}

const FuzzSetting defaults{"defaults", 0.5, 0.5, 0.907, 0.5, 0.5, 0.0, 0.0, 0.0};

// Settings whose netlists are compared with ngspice; the drive knob stays out of the
// netlist (its stage feeds input 0), so both simulators get the same input there.
const FuzzSetting spiceSettings[] = {
    defaults,
    {"sustain 0, tone 0, volume 1", 0.5, 0.0, 0.95, 0.0, 1.0, 0.0, 0.0, 0.0},
    {"18 V, 22 nF, sustain 1, tone 1", 0.5, 1.0, 0.8, 1.0, 0.3, 1.0, 0.0, 1.0},
    {"9 V full sag, 10 nF, bias 1", 0.5, 0.3, 1.0, 0.7, 0.8, 0.0, 1.0, 2.0},
    {"18 V full sag", 0.5, 0.8, 0.95, 0.2, 0.6, 1.0, 1.0, 0.0},
};

/** The voltage of every internal node at the operating point of the netlist `compiled`
    (node pairs read through the two outputs of a copy). */
std::vector<double> operatingPointNodes (const CircuitSolver& compiled, const double* inputs)
{
    std::vector<double> volts ((size_t)compiled.nodeCount);
    for (int node = 0; node < compiled.nodeCount; node += 2)
    {
        auto s = std::make_unique<CircuitSolver> (compiled);
        for (auto& o : s->outputs)
            o = {};
        const int other = std::min (node + 1, compiled.nodeCount - 1);
        s->setOutputWeight (0, node, 1.0);
        s->setOutputWeight (1, other, 1.0);
        s->compile (compiled.tolerance);
        double outputs[2];
        s->solveOperatingPoint (inputs, outputs);
        volts[(size_t)node] = outputs[0];
        volts[(size_t)other] = outputs[1];
    }
    return volts;
}

/** The netlist's output node over `samples` oversampled steps of a 1 kHz sine of
    `amplitude` volts at input 0, from the circuit's own operating point. */
std::vector<double> solverTransient (const FuzzCircuit& fuzz, double amplitude, int samples)
{
    auto s = std::make_unique<CircuitSolver> (fuzz.solver);
    const double step = 1.0 / fuzz.oversampledRate();
    double inputs[3] = {0.0, fuzz.supplyVolts, FuzzCircuit::referenceVolts}, outputs[2];
    std::vector<double> y;
    for (int n = 1; n <= samples; ++n)
    {
        inputs[0] = amplitude * std::sin (2.0 * M_PI * 1000.0 * n * step);
        s->processSample (inputs, outputs);
        y.push_back (outputs[0]);
    }
    return y;
}

std::vector<double> spiceOutput (const FuzzCircuit& fuzz, double amplitude, int samples)
{
    const double step = 1.0 / fuzz.oversampledRate();
    const auto traces = spiceTransient (
        fuzz.solver, {{0.0, amplitude, 1000.0}, {fuzz.supplyVolts, 0.0, 0.0}, {FuzzCircuit::referenceVolts, 0.0, 0.0}},
        {FuzzCircuit::outputNode}, step, samples * step);
    // Sample n of ngspice's trace is time n step; the solver's first output is n = 1.
    return std::vector<double> (traces[0].begin() + 1, traces[0].begin() + 1 + samples);
}

/** The drive stage's gain at f Hz, from its digital section at the oversampled rate fs. */
double driveGain (const BiquadSection& h, double f, double fs)
{
    const std::complex<double> zi = std::exp (std::complex<double> (0.0, -2.0 * M_PI * f / fs));
    return std::abs ((h.b0 + h.b1 * zi + h.b2 * zi * zi) / (1.0 + h.a1 * zi + h.a2 * zi * zi));
}

using FuzzAgainstSpice = NgspiceTest;
} // namespace

TEST (FuzzCircuit, NetlistPortsAndPortPairs)
{
    FuzzCircuit fuzz;
    fuzz.prepare (rate);
    const auto& s = fuzz.solver;

    const int expectedPorts[] = {3, 1, 2, 4, 9, 11};
    ASSERT_EQ (s.portCount, 6);
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ (s.port[p], expectedPorts[p]) << "port " << p;
    EXPECT_EQ (s.portPairCount, 18);
    EXPECT_EQ (s.nodeCount, 17);
    EXPECT_EQ (s.junctionCount, 7); // two per transistor, one for the single diode
}

TEST (FuzzCircuit, BoardConstructionLeavesTheInitialValues)
{
    // 9 V without sag: 9 - 0.4 = 8.6 V and a swing of 8.6 / 2 - 1.5 = 2.8 V.
    PedalBoard board;
    const auto& f = board.fuzz;
    EXPECT_EQ (f.supplyVolts, 8.6);
    EXPECT_EQ (f.driveSwing, 2.8);
    EXPECT_EQ (f.bias, 0.907);
    for (double knob : {f.drive, f.sustain, f.tone, f.volume})
        EXPECT_EQ (knob, 0.5);
    EXPECT_EQ (f.inputCap, 220e-9);
    EXPECT_EQ (f.oversampler.factor, 4);
}

TEST (FuzzCircuit, RunsFourTimesOverInBothQualityModes)
{
    for (bool quality : {false, true})
    {
        auto board = fuzzBoard (defaults, quality);
        EXPECT_EQ (board->fuzz.oversampler.factor, 4) << quality;
        EXPECT_EQ (board->fuzz.solver.sampleRate, 4.0 * rate) << quality;
        EXPECT_EQ (board->fuzz.solver.tolerance, quality ? 1e-6 : 1e-3) << quality;
    }
}

TEST (FuzzCircuit, DriveStageFollowsItsAnalogPrototype)
{
    // H(s) = 1 + s R C1 / ((1 + s R 100 pF)(1 + s 3.9 kohm 4.7 uF)), R the drive pot after
    // its audio taper. Unwarped bilinear at 192 kHz: below 5 kHz the frequency error is
    // under 0.3 %, well inside 0.01 dB. Drive 0 leaves 1 ohm, so H stays within 0.01 dB of 1.
    struct Case
    {
        double drive, ohms;
    };
    const Case cases[] = {{0.0, 1.0},
                          {0.25, 100000.0 * (std::sqrt (10.0) - 1.0) / 99.0},
                          {0.5, 100000.0 * 9.0 / 99.0},
                          {1.0, 100000.0},
                          {1.5, 100000.0}};
    for (const auto& c : cases)
    {
        FuzzCircuit fuzz;
        fuzz.drive = c.drive;
        fuzz.prepare (rate);
        const auto& h = fuzz.driveFilter;
        const double fs = fuzz.oversampledRate();

        for (double f : {100.0, 1000.0, 5000.0})
        {
            using C = std::complex<double>;
            const C s (0.0, 2.0 * M_PI * f);
            const C analog = 1.0 + s * c.ohms * 4.7e-6 / ((1.0 + s * c.ohms * 1e-10) * (1.0 + s * 3900.0 * 4.7e-6));
            const C zi = std::exp (-s / fs);
            const C digital = (h.b0 + h.b1 * zi + h.b2 * zi * zi) / (1.0 + h.a1 * zi + h.a2 * zi * zi);
            EXPECT_NEAR (decibels (std::abs (digital) / std::abs (analog)), 0.0, 0.01) << c.drive << ", " << f << " Hz";
            if (c.drive == 0.0)
            {
                EXPECT_NEAR (decibels (std::abs (digital)), 0.0, 0.01) << f << " Hz";
            }
        }
    }
}

TEST_F (FuzzAgainstSpice, OperatingPointsAgreeWithinATenthOfAMillivolt)
{
    for (const auto& setting : spiceSettings)
    {
        const auto board = fuzzBoard (setting, true);
        const auto& fuzz = board->fuzz;
        const double inputs[3] = {0.0, fuzz.supplyVolts, FuzzCircuit::referenceVolts};
        const auto reference = spiceOperatingPoint (
            fuzz.solver, {{0.0, 0.0, 0.0}, {fuzz.supplyVolts, 0.0, 0.0}, {FuzzCircuit::referenceVolts, 0.0, 0.0}});

        const auto ours = operatingPointNodes (fuzz.solver, inputs);
        for (int node = 0; node < FuzzCircuit::nodeCount; ++node)
            EXPECT_NEAR (ours[(size_t)node], reference[(size_t)node], 1e-4) << setting.name << ", node " << node;

        // The state the board's reset left: the port voltages of the operating point.
        for (int p = 0; p < fuzz.solver.portCount; ++p)
            EXPECT_NEAR (fuzz.solver.v[p], reference[(size_t)fuzz.solver.port[p]], 1e-4)
                << setting.name << ", port node " << fuzz.solver.port[p];
    }
}

TEST_F (FuzzAgainstSpice, TenMillivoltGainAgreesWithinATenthOfADecibel)
{
    for (const auto& setting : spiceSettings)
    {
        const auto board = fuzzBoard (setting, true);
        const auto& fuzz = board->fuzz;
        const double fs = fuzz.oversampledRate();
        const int samples = (int)(fs * 0.04);
        const auto ours = solverTransient (fuzz, 0.01, samples);
        const auto theirs = spiceOutput (fuzz, 0.01, samples);

        const size_t from = (size_t)samples / 2, length = (size_t)fs / 50; // the last 20 whole periods
        const double difference =
            decibels (amplitudeAt1k (ours, from, length, fs) / amplitudeAt1k (theirs, from, length, fs));
        EXPECT_NEAR (difference, 0.0, 0.1) << setting.name;
    }
}

TEST_F (FuzzAgainstSpice, ClippedWaveformsAgreeWithinHalfAPercent)
{
    // 0.1 V at the netlist's input already saturates the germanium pair (the output sits
    // at the level full scale gives, within 1 dB); measured 0.08 % to 0.45 %.
    for (const auto& setting : spiceSettings)
    {
        const auto board = fuzzBoard (setting, true);
        const auto& fuzz = board->fuzz;
        const int samples = (int)(fuzz.oversampledRate() * 0.03);
        const auto ours = solverTransient (fuzz, 0.1, samples);
        const auto theirs = spiceOutput (fuzz, 0.1, samples);
        EXPECT_LT (errorToSignal (ours, theirs, (size_t)samples / 3), 0.005) << setting.name;
    }
}

TEST_F (FuzzAgainstSpice, FullScaleLevelsAgree)
{
    // A sine over the whole drive swing. At the circuit's 192 kHz step the trapezoidal
    // companion of the 47 nF on the pair's collectors rings at half the rate whenever the
    // pair saturates (see the test below), which moves the square edges against ngspice's
    // 16 times finer step: the waveforms differ by 16 % to 21 % (4 times finer here, 0.2 %
    // at the defaults). The clipping levels are the circuit's and agree: the 1 kHz
    // fundamental within 0.5 dB and the RMS within 0.1 dB (measured up to 0.24 and 0.06 dB).
    for (const auto& setting : spiceSettings)
    {
        const auto board = fuzzBoard (setting, true);
        const auto& fuzz = board->fuzz;
        const double fs = fuzz.oversampledRate();
        const int samples = (int)(fs * 0.04);
        const auto ours = solverTransient (fuzz, fuzz.driveSwing, samples);
        const auto theirs = spiceOutput (fuzz, fuzz.driveSwing, samples);

        const size_t from = (size_t)samples / 2, length = (size_t)fs / 50;
        EXPECT_NEAR (decibels (amplitudeAt1k (ours, from, length, fs) / amplitudeAt1k (theirs, from, length, fs)), 0.0,
                     0.5)
            << setting.name;
        EXPECT_NEAR (decibels (rms (ours.data() + from, (int)length) / rms (theirs.data() + from, (int)length)), 0.0,
                     0.1)
            << setting.name;
    }
}

TEST_F (FuzzAgainstSpice, DriveStageSquareAt248HzKeepsNgspicesPulseWidths)
{
    // The drive stage's clipped sine at the netlist's input, as the row feeds it in live
    // mode, for 0.03 to 1.0 full scale at the default and at full drive. 248 Hz is about
    // the highest frequency at which the two agree: in every period the output's time
    // above 0 V within 1 % of the period of ngspice's (measured at most 6 samples of 774,
    // 0.8 %), the fundamental within 0.1 dB (0.013 dB). Above it the 192 kHz step falls
    // behind the pair's switching: once the pair saturates, it ties its collectors' 47 nF
    // to the 47 uF emitter bypass with a time constant far below the step, and the
    // trapezoidal companion swings that mode from sign to sign (by a factor of -0.8 to
    // -1.3 a step) instead of letting it settle, driving the collectors volts below
    // ngspice's by an amount that depends on where the samples fall on each edge. The
    // widths then differ by 1 % of the period at 262 Hz, 2.4 % at 355 Hz, 33 % at 500 Hz
    // (the fundamental 3 dB off) and 75 % at 2.5 kHz (up to 6 dB), where the output no
    // longer repeats from one period to the next.
    constexpr double frequency = 248.0;
    for (double drive : {0.5, 1.0})
        for (double level : {0.03, 0.1, 0.3, 1.0})
        {
            auto setting = defaults;
            setting.drive = drive;
            const auto board = fuzzBoard (setting, false);
            const auto& fuzz = board->fuzz;
            const double fs = fuzz.oversampledRate();
            const double peak = driveGain (fuzz.driveFilter, frequency, fs) * fuzz.inputVolts * 0.99 * level;
            const std::vector<SpiceSource> sources{{0.0, peak, frequency, fuzz.driveSwing},
                                                   {fuzz.supplyVolts, 0.0, 0.0},
                                                   {FuzzCircuit::referenceVolts, 0.0, 0.0}};
            const int samples = (int)(fs * 0.05);
            const auto ours = solverOutputs (fuzz.solver, sources, samples)[0];
            const auto theirs = spiceOutputs (fuzz.solver, sources, samples)[0];

            // Every whole period from 10 ms on (sample i is time (i + 1) / fs).
            const double period = fs / frequency;
            const int firstPeriod = (int)std::ceil (0.01 * frequency);
            int periods = 0, worst = 0;
            for (int c = firstPeriod; std::ceil ((c + 1) * period) <= samples; ++c, ++periods)
            {
                int above = 0;
                for (int i = (int)std::ceil (c * period); i < (int)std::ceil ((c + 1) * period); ++i)
                    above += (ours[(size_t)i] > 0.0) - (theirs[(size_t)i] > 0.0);
                worst = std::max (worst, std::abs (above));
            }
            EXPECT_GE (periods, 9);
            EXPECT_LE (worst, 0.01 * period) << "drive " << drive << ", " << level << " full scale";

            const auto from = (size_t)std::ceil (firstPeriod * period), length = (size_t)std::lround (periods * period);
            EXPECT_NEAR (decibels (amplitudeAt (ours, from, length, frequency, fs) /
                                   amplitudeAt (theirs, from, length, frequency, fs)),
                         0.0, 0.1)
                << "drive " << drive << ", " << level << " full scale";
        }
}

TEST (FuzzCircuit, NewtonConvergesAtEverySampleOfAFullScaleDrive)
{
    // An iteration that ended converged is a fixed point: solving again from its answer
    // moves no port by the tolerance. One that ran into the 200-iteration cap would move
    // on, and the solver's own count would show it.
    const FuzzSetting settings[] = {defaults,
                                    {"18 V", 1.0, 1.0, 0.8, 1.0, 0.3, 1.0, 0.0, 1.0},
                                    {"9 V full sag", 1.0, 0.3, 1.0, 0.7, 0.8, 0.0, 1.0, 2.0}};
    for (bool quality : {false, true})
        for (const auto& setting : settings)
        {
            auto board = fuzzBoard (setting, quality);
            auto& fuzz = board->fuzz;
            auto& s = fuzz.solver;
            const double tolerance = s.tolerance;
            double inputs[3] = {0.0, fuzz.supplyVolts, FuzzCircuit::referenceVolts}, outputs[2];
            const int samples = (int)(fuzz.oversampledRate() * 0.01);
            int unconverged = 0;

            for (int n = 1; n <= samples; ++n)
            {
                inputs[0] = fuzz.driveSwing * std::sin (2.0 * M_PI * 1000.0 * n / fuzz.oversampledRate());
                double prediction[CircuitSolver::maxPorts];
                for (int p = 0; p < s.portCount; ++p)
                {
                    prediction[p] = 0.0;
                    for (int c = 0; c < s.inputCount; ++c)
                        prediction[p] += s.Pu[p][c] * inputs[c];
                    for (int c = 0; c < s.capacitorCount; ++c)
                        prediction[p] += s.Px[p][c] * s.x[c];
                }
                s.processSample (inputs, outputs);

                auto again = std::make_unique<CircuitSolver> (s);
                double currents[CircuitSolver::maxPorts];
                again->solveNonlinear (prediction, s.K_ac, inputs, currents);
                for (int p = 0; p < s.portCount; ++p)
                    if (!(std::abs (again->v[p] - s.v[p]) < tolerance))
                    {
                        ++unconverged;
                        break;
                    }
            }
            EXPECT_EQ (unconverged, 0) << setting.name << (quality ? ", quality" : ", live");
            EXPECT_EQ (s.unconvergedSolves, 0) << setting.name << (quality ? ", quality" : ", live");
        }
}

TEST (FuzzBoard, KnobsAndTapersReachTheNetlist)
{
    // Pot halves after their tapers, 1 ohm at the least; volume and drive are audio taper
    // (10^(2x) - 1) / 99, the others linear, every knob clamped to 0..1.
    struct Case
    {
        const char* what;
        double ChainParameters::*knob;
        double position;
        int conductance;
        double ohms;
    };
    const Case cases[] = {
        {"sustain 0, top half", &ChainParameters::logo_sustain, 0.0, 6, 100000.0},
        {"sustain 0, bottom half", &ChainParameters::logo_sustain, 0.0, 7, 1.0},
        {"sustain 1.5 clamped", &ChainParameters::logo_sustain, 1.5, 6, 1.0},
        {"sustain 0.25", &ChainParameters::logo_sustain, 0.25, 7, 25000.0},
        {"bias trimmer 0.907, top", &ChainParameters::logo_bias, 0.907, 10, 9300.0},
        {"bias trimmer 0.907, bottom", &ChainParameters::logo_bias, 0.907, 11, 90700.0},
        {"tone 0", &ChainParameters::logo_tone, 0.0, 17, 1.0},
        {"tone 0, other side", &ChainParameters::logo_tone, 0.0, 18, 100000.0},
        {"tone 0.3", &ChainParameters::logo_tone, 0.3, 17, 30000.0},
        {"volume 0.5, bottom", &ChainParameters::logo_vol, 0.5, 20, 250000.0 * 9.0 / 99.0},
        {"volume 0.5, top", &ChainParameters::logo_vol, 0.5, 19, 250000.0 * 90.0 / 99.0},
        {"volume 1", &ChainParameters::logo_vol, 1.0, 19, 1.0},
        {"volume -0.5 clamped", &ChainParameters::logo_vol, -0.5, 20, 1.0},
    };
    for (const auto& c : cases)
    {
        auto p = fuzzOnly (defaults);
        p.*c.knob = c.position;
        auto board = makeBoard (p);
        const double siemens = board->fuzz.solver.conductances[c.conductance].siemens;
        EXPECT_NEAR (1.0 / siemens, c.ohms, c.ohms * 1e-12) << c.what;
    }

    // The drive knob reaches the drive stage: at 1 kHz the prototype's gain with drive 1
    // (100 kohm) is 1 + 100k / 3.9k over the coupling corner, about 28.5 dB.
    auto p = fuzzOnly (defaults);
    p.logo_drive = 1.0;
    auto board = makeBoard (p);
    EXPECT_EQ (board->fuzz.drive, 1.0);
    const double gain = driveGain (board->fuzz.driveFilter, 1000.0, 4.0 * rate);
    EXPECT_NEAR (decibels (gain), decibels (1.0 + 100000.0 / 3900.0), 0.05);
}

TEST (FuzzBoard, KnobsGlideAndApplyAtSubBlockBoundaries)
{
    // One smoothing step of the record per sub-block: a 40-sample call is two sub-blocks
    // (32 + 8), so the circuit sees the knob after two steps and its netlist follows.
    auto board = makeBoard (fuzzOnly (defaults));
    const double k = board->smoothing;
    board->incoming.logo_sustain = 0.9;
    board->incoming.logo_tone = 0.1;

    std::vector<double> x (40, 0.0), y (40, 0.0);
    board->process (x.data(), y.data(), 32, true);
    const double afterOne = 0.5 + 0.4 * k;
    EXPECT_DOUBLE_EQ (board->fuzz.sustain, afterOne);

    board->process (x.data(), y.data(), 40, true);
    const double afterThree = 0.9 - 0.4 * std::pow (1.0 - k, 3.0);
    EXPECT_DOUBLE_EQ (board->fuzz.sustain, afterThree);
    EXPECT_DOUBLE_EQ (board->fuzz.tone, 0.1 + 0.4 * std::pow (1.0 - k, 3.0));
    EXPECT_NEAR (1.0 / board->fuzz.solver.conductances[7].siemens, afterThree * 100000.0, 1e-6);
}

TEST (FuzzBoard, SupplySagAndInputCap)
{
    // supply = round4 ((1 - 0.35 sag) x 9 or 18) - 0.4; swing = supply / 2 - 1.5.
    struct Case
    {
        double vcc, sag, cap;
        double supply, swing, farads;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, 8.6, 2.8, 220e-9},    {0.0, 1.0, 0.0, 5.35, 1.175, 220e-9}, // round4 (5.85) = 5.75
        {1.0, 0.0, 1.0, 17.6, 7.3, 22e-9},    {1.0, 1.0, 2.0, 11.35, 4.175, 10e-9}, // round4 (11.7) = 11.75
        {0.0, 0.5, 3.0, 7.1, 2.05, 220e-9},   // round4 (7.425) = 7.5; an unknown cap choice
        {1.0, 2.0, 0.6, 11.35, 4.175, 22e-9}, // sag clamped to 1; 0.6 is choice 1
        {0.4, -1.0, 1.4, 8.6, 2.8, 22e-9},    // sag clamped to 0; vcc 0.4 is 9 V
    };
    for (const auto& c : cases)
    {
        auto setting = defaults;
        setting.vcc = c.vcc;
        setting.sag = c.sag;
        setting.inputCap = c.cap;
        const auto board = fuzzBoard (setting, false);
        const auto& f = board->fuzz;
        EXPECT_NEAR (f.supplyVolts, c.supply, 1e-12) << c.vcc << ", " << c.sag;
        EXPECT_NEAR (f.driveSwing, c.swing, 1e-12) << c.vcc << ", " << c.sag;
        EXPECT_EQ (f.inputCap, c.farads) << c.cap;
        EXPECT_EQ (f.solver.capacitors[0].farads, c.farads) << c.cap;
    }
}

TEST (FuzzBoard, SupplyChangeFadesAndRestartsTheRow)
{
    auto board = makeBoard (fuzzOnly (defaults));
    const auto x = sine (48000, 220.0, rate, 0.5);
    std::vector<double> y (x.size()), right (x.size());
    const int change = 9600;

    // A fresh circuit at 18 V with the same knobs: the state the restart must leave.
    FuzzCircuit fresh;
    fresh.bias = board->fuzz.bias;
    fresh.volume = board->fuzz.volume;
    fresh.newtonTolerance = board->fuzz.newtonTolerance;
    fresh.supplyVolts = 17.6;
    fresh.driveSwing = 7.3;
    fresh.prepare (rate);

    int restartedAt = -1;
    bool pendingSeen = false;
    for (int start = 0; start < (int)x.size(); start += 32)
    {
        if (start == change)
            board->incoming.mods[fuzz_vcc] = 1.0;
        std::copy (x.begin() + start, x.begin() + start + 32, y.begin() + start);
        board->process (y.data() + start, right.data() + start, 32, true);
        pendingSeen = pendingSeen || board->supplyPending[drawerFuzzRow];

        if (restartedAt < 0 && std::abs (board->fuzz.supplyVolts - 17.6) < 1e-12)
        {
            restartedAt = start + 32;
            for (int p = 0; p < fresh.solver.portCount; ++p)
                EXPECT_NEAR (board->fuzz.solver.v[p], fresh.solver.v[p], 1e-9) << "port " << p;
            for (int k = 0; k < fresh.solver.capacitorCount; ++k)
                EXPECT_NEAR (board->fuzz.solver.x[k], fresh.solver.x[k], 1e-12 + 1e-9 * std::abs (fresh.solver.x[k]));
        }
    }

    EXPECT_TRUE (pendingSeen);
    // The 5 ms fade (240 samples) ends inside the eighth sub-block after the change.
    ASSERT_EQ (restartedAt, change + 8 * 32);
    EXPECT_NEAR (board->fuzz.driveSwing, 7.3, 1e-12);
    // The new supply comes in at silence: the last 16 samples of that sub-block are 0,
    // reaching the output through the three rows behind it (off, 20 samples each).
    const int behind = 3 * 20;
    for (int i = restartedAt - 16; i < restartedAt; ++i)
        EXPECT_EQ (y[(size_t)(i + behind)], 0.0) << i;

    double before = 0.0, after = 0.0;
    for (int i = change - 4800; i < change; ++i)
        before = std::max (before, std::abs (y[(size_t)i]));
    for (int i = restartedAt + 4800; i < (int)y.size(); ++i)
        after = std::max (after, std::abs (y[(size_t)i]));
    EXPECT_GT (before, 0.001);
    EXPECT_GT (after, 0.001); // the row plays again at the new supply
    for (double v : y)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (FuzzBoard, GlidingKnobMakesNoClick)
{
    // A knob jumped on the record glides (15 ms time constant) and the netlist is rebuilt
    // every sub-block with its capacitor states kept. A click would be a step at a
    // rebuild; without one the largest sample-to-sample change stays that of the waveform
    // at the settings passed through. The ends of the glide bound it but for a 1 % margin
    // for the settings in between (measured: at most 0.01 % above the larger end).
    struct Case
    {
        const char* what;
        double ChainParameters::*knob;
        double from, to;
    };
    const Case cases[] = {
        {"drive", &ChainParameters::logo_drive, 0.1, 0.9}, {"sustain", &ChainParameters::logo_sustain, 0.1, 0.9},
        {"bias", &ChainParameters::logo_bias, 0.85, 0.95}, {"tone", &ChainParameters::logo_tone, 0.1, 0.9},
        {"volume", &ChainParameters::logo_vol, 0.2, 0.9},
    };
    const auto x = sine (24000, 110.0, rate, 0.3);
    const int change = 9600;

    for (const auto& c : cases)
    {
        auto steady = [&] (double position)
        {
            auto p = fuzzOnly (defaults);
            p.*c.knob = position;
            auto board = makeBoard (p);
            return largestJump (runBoard (*board, x), (size_t)change);
        };

        auto p = fuzzOnly (defaults);
        p.*c.knob = c.from;
        auto board = makeBoard (p);
        std::vector<double> y (x.begin(), x.begin() + change);
        y = runBoard (*board, y);
        board->incoming.*c.knob = c.to;
        const auto rest = runBoard (*board, std::vector<double> (x.begin() + change, x.end()));
        y.insert (y.end(), rest.begin(), rest.end());

        const double gliding = largestJump (y, (size_t)change);
        const double reference = std::max (steady (c.from), steady (c.to));
        EXPECT_LE (gliding, reference * 1.01) << c.what;
    }
}

TEST (FuzzBoard, SilenceAtTheOperatingPointStaysSilentAndRests)
{
    // Reset leaves the trapezoidal fixed point: silence in gives (rounding-level) silence
    // out, so the row rests after a quarter second like any other.
    for (double vcc : {0.0, 1.0})
    {
        auto setting = defaults;
        setting.vcc = vcc;
        auto board = makeBoard (fuzzOnly (setting));
        std::vector<double> x (32), r (32);
        double peak = 0.0;
        for (int b = 0; b < 376; ++b)
        {
            std::fill (x.begin(), x.end(), 0.0);
            board->process (x.data(), r.data(), 32, true);
            for (double v : x)
                peak = std::max (peak, std::abs (v));
        }
        EXPECT_LT (peak, 1e-9) << vcc;
        EXPECT_TRUE (board->meters[drawerFuzzRow].resting) << vcc;
    }
}

TEST (FuzzCircuit, NewtonStaysWithinItsLimitUnderFullScaleInput)
{
    // A full-scale chord (a low G and a detuned twelfth) through drive 0.8 squares the
    // netlist's input at the swing, whose edges throw the germanium pair far up its
    // exponentials. No solve may reach the 200-iteration limit, and the extrapolated
    // start keeps the mean low: measured 1.65 in live mode and 2.5 in quality mode.
    struct Mode
    {
        bool quality;
        double meanBound;
    };
    for (const auto& mode : {Mode{false, 2.0}, Mode{true, 3.0}})
        for (double amplitude : {1.0, 2.0})
        {
            auto fuzz = std::make_unique<FuzzCircuit>();
            fuzz->drive = 0.8;
            fuzz->newtonTolerance = mode.quality ? 1e-6 : 1e-3;
            fuzz->prepare (rate);
            auto& s = fuzz->solver;
            const long long before = s.newtonIterations, unconvergedBefore = s.unconvergedSolves;

            std::vector<double> block (128);
            const double step = 2.0 * M_PI * 196.0 / rate;
            double phase = 0.0;
            for (int done = 0; done < (int)rate; done += 128)
            {
                for (auto& v : block)
                {
                    v = amplitude * (0.5 * std::sin (phase) + 0.1 * std::sin (3.01 * phase));
                    phase += step;
                }
                fuzz->process (block.data(), 128);
            }
            const double mean = (double)(s.newtonIterations - before) / (4.0 * rate);
            EXPECT_EQ (s.unconvergedSolves - unconvergedBefore, 0) << mode.quality << ", " << amplitude;
            EXPECT_LT (mean, mode.meanBound) << mode.quality << ", " << amplitude;
        }
}

// The Goldrush Driver: its two netlists against ngspice, its op-amp sections against
// their analog transfer functions, and its settings through the board.
#include "goldrush/GoldrushCircuit.h"

#include "../BoardFixture.h"
#include "../NetlistQueries.h"
#include "../RebuildCheck.h"
#include "../TestSignals.h"
#include "../spice/SpiceComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
constexpr double baseRate = 48000.0;
using Complex = std::complex<double>;

/** Knob positions and mod choices, as the board receives them. */
struct Setting
{
    std::string name;
    double gain, treble, output;
    int gainR, diodes, trebleCap, blend, gainCap;
    int factor; // the oversampling the netlists are built for
};

ChainParameters goldrushOn (const Setting& s)
{
    auto p = allOff();
    p.s1_on = true;
    p.s1_model = 2;
    p.s1_gain = s.gain;
    p.s1_tone = s.treble;
    p.s1_a = s.output;
    p.mods[klon_gain_r] = s.gainR;
    p.mods[klon_diodes] = s.diodes;
    p.mods[klon_treble_cap] = s.trebleCap;
    p.mods[klon_blend] = s.blend;
    p.mods[klon_gain_cap] = s.gainCap;
    return p;
}

/** The Goldrush as the board sets it up, rebuilt at the setting's oversampling with
    the board's tolerance for it (1e-6 quality at 4 times, 1e-3 live at 2 times). */
GoldrushCircuit circuitFor (const Setting& s)
{
    const double tolerance = s.factor == 4 ? 1e-6 : 1e-3;
    auto board = makeBoard (goldrushOn (s));
    GoldrushCircuit c = board->goldrush;
    c.oversampler.design (s.factor);
    c.newtonTolerance = tolerance;
    c.prepare (baseRate);
    return c;
}

// Every knob and mod, at both oversampling factors.
const std::vector<Setting>& settings()
{
    static const std::vector<Setting> list{
        {"stock", 0.5, 0.5, 0.5, 0, 0, 0, 0, 0, 4},
        {"all up, 1M, 1N4148, 6.8 nF, no blend, 1 nF", 1.0, 1.0, 1.0, 1, 1, 1, 1, 2, 2},
        {"gain 0, red LED, 100 pF", 0.0, 0.0, 0.2, 0, 2, 0, 0, 1, 4},
        {"germanium + silicon", 0.8, 0.3, 0.7, 0, 6, 0, 0, 0, 2},
        {"D9E germanium", 0.3, 0.8, 0.5, 1, 3, 1, 0, 0, 4},
        {"1N60, no blend", 0.65, 0.5, 0.5, 0, 4, 0, 1, 0, 2},
        {"BAT41 Schottky", 0.9, 0.2, 0.9, 0, 5, 1, 0, 2, 4},
        {"no diodes", 0.7, 0.6, 0.8, 0, 7, 0, 0, 0, 2},
    };
    return list;
}

/** The input voltages a netlist is fed: solver A the clamped input, solver B the gain
    stage output and the clean input times the blend, all the same sine. */
std::vector<SpiceSource> sourcesFor (const CircuitSolver& s, double blend, double dc, double amplitude)
{
    std::vector<SpiceSource> sources{{dc, amplitude, 1000.0}};
    if (s.inputCount > 1)
        sources.push_back ({dc * blend, amplitude * blend, 1000.0});
    return sources;
}

struct Netlist
{
    const char* name;
    const CircuitSolver& solver;
};

using GoldrushAgainstSpice = NgspiceTest;
} // namespace

//==============================================================================
TEST_F (GoldrushAgainstSpice, OperatingPointsAgreeWithinATenthOfAMillivolt)
{
    for (const auto& setting : settings())
    {
        // Without diodes, nodes 0 and 1 of solver B have no DC path: the solver ties them to
        // ground by 1e-9 S, and the deck does the same.
        const auto c = circuitFor (setting);
        for (const Netlist& n : {Netlist{"A", c.solverA}, Netlist{"B", c.solverB}})
        {
            // DC through the netlists: A blocks it at its input capacitor; in B the clean
            // input reaches the gain pot's second gang, the summing network and the 22k.
            const auto sources = sourcesFor (n.solver, c.blend, 1.0, 0.0);
            const auto ours = solverOperatingPoint (n.solver, sources);
            const auto theirs = spiceOperatingPoint (n.solver, sources);
            for (size_t node = 0; node < ours.size(); ++node)
                EXPECT_NEAR (ours[node], theirs[node], 1e-4)
                    << setting.name << ", solver " << n.name << ", node " << node;
        }
    }
}

TEST_F (GoldrushAgainstSpice, SmallSignalGainAgreesWithinATenthOfADecibel)
{
    for (const auto& setting : settings())
    {
        const auto c = circuitFor (setting);
        for (const Netlist& n : {Netlist{"A", c.solverA}, Netlist{"B", c.solverB}})
        {
            const double rate = n.solver.sampleRate;
            const int samples = (int)(rate * 0.04);
            const auto sources = sourcesFor (n.solver, c.blend, 0.0, 0.01);
            const auto ours = solverOutputs (n.solver, sources, samples);
            const auto theirs = spiceOutputs (n.solver, sources, samples);

            const size_t from = (size_t)samples / 2, length = (size_t)(rate / 50.0); // the last 20 periods
            for (size_t o = 0; o < ours.size(); ++o)
            {
                const double difference = decibels (amplitudeAt1k (ours[o], from, length, rate) /
                                                    amplitudeAt1k (theirs[o], from, length, rate));
                EXPECT_NEAR (difference, 0.0, 0.1) << setting.name << ", solver " << n.name << ", output " << o;
            }
        }
    }
}

TEST_F (GoldrushAgainstSpice, ClippingSineAgreesWithinHalfAPercent)
{
    for (const auto& setting : settings())
    {
        const auto c = circuitFor (setting);
        for (const Netlist& n : {Netlist{"A", c.solverA}, Netlist{"B", c.solverB}})
        {
            // The full swing that the clamps let into either netlist.
            const double rate = n.solver.sampleRate;
            const int samples = (int)(rate * 0.03);
            const auto sources = sourcesFor (n.solver, c.blend, 0.0, c.gainSwing);
            const auto ours = solverOutputs (n.solver, sources, samples);
            const auto theirs = spiceOutputs (n.solver, sources, samples);

            for (size_t o = 0; o < ours.size(); ++o)
            {
                const size_t from = (size_t)samples / 3;
                double mean = 0.0, error = 0.0, signal = 0.0;
                for (size_t i = from; i < (size_t)samples; ++i)
                    mean += theirs[o][i];
                mean /= (double)((size_t)samples - from);
                for (size_t i = from; i < (size_t)samples; ++i)
                {
                    error += (ours[o][i] - theirs[o][i]) * (ours[o][i] - theirs[o][i]);
                    signal += (theirs[o][i] - mean) * (theirs[o][i] - mean);
                }
                const double ratio = std::sqrt (error / signal);
                EXPECT_LT (ratio, 0.005) << setting.name << ", solver " << n.name << ", output " << o;
            }
        }
    }
}

//==============================================================================
namespace
{
GoldrushCircuit preparedCircuit (double gain, double treble, double output, int factor = 2)
{
    GoldrushCircuit c;
    c.gain = gain;
    c.treble = treble;
    c.output = output;
    c.oversampler.design (factor);
    c.newtonTolerance = factor == 4 ? 1e-6 : 1e-3;
    c.prepare (baseRate);
    return c;
}

std::vector<double> processed (GoldrushCircuit& c, std::vector<double> x)
{
    c.process (x.data(), (int)x.size());
    return x;
}

template <typename Section> Complex digitalResponse (const Section& f, double frequency, double rate)
{
    const Complex z1 = std::polar (1.0, -2.0 * M_PI * frequency / rate); // z^-1
    if constexpr (std::is_same_v<Section, BiquadSection>)
        return (f.b0 + f.b1 * z1 + f.b2 * z1 * z1) / (1.0 + f.a1 * z1 + f.a2 * z1 * z1);
    else
        return (f.b0 + f.b1 * z1) / (1.0 + f.a1 * z1);
}

constexpr int ground = CircuitSolver::ground;
} // namespace

TEST (GoldrushCircuit, PotTapersInterpolateTheirQuarterStepTables)
{
    struct Case
    {
        double knob, gain, treble;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0},      {0.1, 0.096, 0.0632},    {0.25, 0.24, 0.158},       {0.5, 0.58, 0.5},
        {0.6, 0.702, 0.6468}, {0.875, 0.9425, 0.9335}, {1.0, 1.0, 1.0}, // b = 3 at the top
        {-0.3, 0.0, 0.0},     {1.7, 1.0, 1.0},         {std::nan (""), 0.0, 0.0},
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (GoldrushCircuit::gainTaper (c.knob), c.gain, 1e-12) << c.knob;
        EXPECT_NEAR (GoldrushCircuit::trebleTaper (c.knob), c.treble, 1e-12) << c.knob;
    }
}

TEST (GoldrushCircuit, GainPotGangsSplitAcrossBothNetlists)
{
    // Gain 0.5: 58k in both netlists, 42k on the other half; gain 1: 100k and 1 ohm.
    struct Case
    {
        double gain, upper, lower;
    };
    const Case cases[] = {{0.5, 58000.0, 42000.0}, {1.0, 100000.0, 1.0}, {0.0, 1.0, 100000.0}};
    for (const auto& c : cases)
    {
        const auto kl = preparedCircuit (c.gain, 0.5, 0.5);
        EXPECT_NEAR (conductanceBetween (kl.solverA, 1, ground), 1.0 / c.upper, 1e-15) << c.gain;
        EXPECT_NEAR (conductanceBetween (kl.solverB, 5, 4), 1.0 / c.upper, 1e-15) << c.gain;
        EXPECT_NEAR (conductanceBetween (kl.solverB, 4, ground), 1.0 / c.lower + 1.0 / 27000.0, 1e-15) << c.gain;

        // The gain stage's DC gain 1 + u / (Ra + 15k) with Ra = the lower half + 2k.
        const double dc = std::abs (digitalResponse (kl.gainSection, 0.0, kl.oversampledRate()));
        const double lowerHalf = c.lower > 1.0 ? c.lower : 0.0;
        EXPECT_NEAR (dc, 1.0 + 422000.0 / (lowerHalf + 2000.0 + 15000.0), 1e-9) << c.gain;
    }
}

TEST (GoldrushCircuit, OpAmpSectionsFollowTheirAnalogPrototypes)
{
    // Bilinear without pre-warping: the digital response at f is the analog one at
    // s = j m tan(pi f / fs), m = 2 fs. Prototypes from the stages' impedances.
    struct Case
    {
        double gain, treble, gainR, gainC, trebleC;
        int factor;
    };
    const Case cases[] = {{0.5, 0.5, 422e3, 390e-12, 3.9e-9, 2},
                          {1.0, 0.0, 1e6, 1e-9, 6.8e-9, 4},
                          {0.0, 1.0, 422e3, 100e-12, 3.9e-9, 2},
                          {0.8, 0.3, 1e6, 390e-12, 6.8e-9, 4}};
    for (const auto& c : cases)
    {
        GoldrushCircuit kl;
        kl.gain = c.gain;
        kl.treble = c.treble;
        kl.gainResistor = c.gainR;
        kl.gainCap = c.gainC;
        kl.trebleCap = c.trebleC;
        kl.oversampler.design (c.factor);
        kl.prepare (baseRate);

        const double fs = kl.oversampledRate();
        const double gt = GoldrushCircuit::gainTaper (c.gain), tt = GoldrushCircuit::trebleTaper (c.treble);
        for (double f : {20.0, 200.0, 1000.0, 5000.0, 20000.0})
        {
            const Complex s (0.0, 2.0 * fs * std::tan (M_PI * f / fs));

            // Non-inverting gain stage: 1 + (u || c) / (Ra + 15k || 82 nF).
            const Complex zf = c.gainR / (1.0 + s * c.gainR * c.gainC);
            const Complex zg = (1.0 - gt) * 100e3 + 2e3 + 15e3 / (1.0 + s * 15e3 * 82e-9);
            const Complex gainStage = 1.0 + zf / zg;

            // Summing amplifier: the virtual-ground current into 392k || 820 pF.
            const Complex summing = 392e3 / (1.0 + s * 392e3 * 820e-12);

            // Treble control as the circuit gives it.
            const double X = 1.0 / (tt * 1e4 + 4700.0), Y = 1.0 / ((1.0 - tt) * 1e4 + 1800.0), Z = (X + Y) * 1e-5;
            const Complex trebleStage = (Z + s * c.trebleC * (Y + 1e-5)) / (Z + s * c.trebleC * (X + 1e-5));

            const std::pair<Complex, Complex> pairs[] = {{digitalResponse (kl.gainSection, f, fs), gainStage},
                                                         {digitalResponse (kl.summingSection, f, fs), summing},
                                                         {digitalResponse (kl.trebleSection, f, fs), trebleStage}};
            for (const auto& [digital, analog] : pairs)
                EXPECT_LT (std::abs (digital - analog) / std::abs (analog), 1e-9) << c.gain << " " << f << " Hz";
        }

        // The treble control is flat at DC and ends at the ratio of its two sides at Nyquist.
        EXPECT_NEAR (std::abs (digitalResponse (kl.trebleSection, 0.0, fs)), 1.0, 1e-12);
        const double X = 1.0 / (tt * 1e4 + 4700.0), Y = 1.0 / ((1.0 - tt) * 1e4 + 1800.0);
        EXPECT_NEAR (std::abs (digitalResponse (kl.trebleSection, fs / 2, fs)), (Y + 1e-5) / (X + 1e-5), 1e-9);
    }
}

TEST (GoldrushCircuit, OutputPotAndCouplingCap)
{
    struct Case
    {
        double output, rp;
    };
    const double loaded = 1.0 / (1e-4 + 1.1e-5); // the whole 10k with 100k and 1M across it, about 9009 ohm
    const Case cases[] = {{0.0, 0.0}, {1.0, loaded}, {0.5, 1.0 / (1.0 / 5000.0 + 1.1e-5)}, {2.0, loaded}};
    for (const auto& c : cases)
    {
        auto kl = preparedCircuit (0.5, 0.5, c.output);
        const double lv = std::clamp (c.output, 0.0, 1.0);
        const double rt = (1.0 - lv) * 10000.0 + 560.0 + c.rp;
        EXPECT_NEAR (kl.outputGain, c.rp / rt, 1e-12) << c.output;

        // 4.7 uF into the pot's resistance: -3 dB at 1 / (2 pi Rt 4.7 uF), pre-warped.
        const double fc = 1.0 / (2.0 * M_PI * rt * 4.7e-6);
        EXPECT_NEAR (std::abs (digitalResponse (kl.outputHighPass, fc, baseRate)), std::sqrt (0.5), 1e-12);
    }

    auto silent = preparedCircuit (0.5, 0.5, 0.0);
    for (double v : processed (silent, sine (4800, 440.0, baseRate, 0.8)))
        ASSERT_EQ (v, 0.0);
}

TEST (GoldrushCircuit, WithoutTheBlendOnlyTheDirtyPathRemains)
{
    // At gain 0 the first gang shorts the gain stage's input (1 ohm against some 4 kohm
    // of input network at 1 kHz, -72 dB, of which the gain stage wins back 14 dB), so the
    // dirty path carries almost nothing. Without the blend the clean current of solver A
    // and the clean input of solver B must both be gone; either one left would keep the
    // output within a few dB of the blended one.
    auto withBlend = preparedCircuit (0.0, 0.5, 1.0);
    auto without = preparedCircuit (0.0, 0.5, 1.0);
    without.blend = 0.0;
    without.buildNetlists();

    const auto x = sine (9600, 1000.0, baseRate, 0.1);
    const auto clean = processed (withBlend, x), dirty = processed (without, x);
    const double ratio = rms (dirty.data() + 4800, 4800) / rms (clean.data() + 4800, 4800);
    EXPECT_LT (decibels (ratio), -50.0);
}

TEST (GoldrushCircuit, RebuildKeepsEveryStateAndResetClearsIt)
{
    const auto x = sine (4800, 220.0, baseRate, 0.7);
    auto steady = preparedCircuit (0.7, 0.5, 0.8);
    auto rebuilt = preparedCircuit (0.7, 0.5, 0.8);

    std::vector<double> first (x.begin(), x.begin() + 2400), second (x.begin() + 2400, x.end());
    const auto a = processed (steady, x);
    auto b = processed (rebuilt, first);
    rebuilt.buildNetlists(); // same values: the solvers and sections go on exactly where they were
    const auto c = processed (rebuilt, second);
    b.insert (b.end(), c.begin(), c.end());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (b[i], a[i], 1e-12) << i;

    rebuilt.reset();
    for (double v : processed (rebuilt, std::vector<double> (2400, 0.0)))
        ASSERT_EQ (v, 0.0);
}

//==============================================================================
namespace
{
const Setting stock{"stock", 0.5, 0.5, 0.5, 0, 0, 0, 0, 0, 2};

std::unique_ptr<PedalBoard> goldrushBoard (const Setting& s, bool quality = false)
{
    auto board = std::make_unique<PedalBoard>();
    board->qualityMode = quality;
    board->incoming = goldrushOn (s);
    board->prepare (baseRate);
    return board;
}

} // namespace

TEST (GoldrushSettings, TheBoardStartsTheCircuitAtItsStockValues)
{
    // Constructed, and reset with the knobs at 0.5 and every mod at its stock choice.
    PedalBoard constructed;
    const auto reset = goldrushBoard (stock);
    for (const GoldrushCircuit* kl : {&constructed.goldrush, &reset->goldrush})
    {
        EXPECT_EQ (kl->supplyVolts, 9.0);
        EXPECT_EQ (kl->gainSwing, 3.0);
        EXPECT_EQ (kl->outputSwing, 12.0);
        EXPECT_EQ (kl->diodeSaturation, 2e-7);
        EXPECT_EQ (kl->diodeEmission, 1.3);
        EXPECT_EQ (kl->diodeSaturation2, 2e-7);
        EXPECT_EQ (kl->diodeEmission2, 1.3);
        EXPECT_EQ (kl->trebleCap, 3.9e-9);
        EXPECT_EQ (kl->blend, 1.0);
        EXPECT_EQ (kl->gainResistor, 422000.0);
        EXPECT_EQ (kl->gainCap, 3.9e-10);
        EXPECT_EQ (kl->gain, 0.5);
        EXPECT_EQ (kl->treble, 0.5);
        EXPECT_EQ (kl->output, 0.5);
    }
}

TEST (GoldrushSettings, ModsReachTheCircuitAtTheNextSubBlock)
{
    struct Case
    {
        ModIndex mod;
        double value;
        double GoldrushCircuit::*field;
        double expected;
    };
    const Case cases[] = {
        {klon_gain_r, 1.0, &GoldrushCircuit::gainResistor, 1e6},
        {klon_gain_r, 0.0, &GoldrushCircuit::gainResistor, 422e3},
        {klon_treble_cap, 1.0, &GoldrushCircuit::trebleCap, 6.8e-9},
        {klon_treble_cap, 0.0, &GoldrushCircuit::trebleCap, 3.9e-9},
        {klon_blend, 1.0, &GoldrushCircuit::blend, 0.0},
        {klon_blend, 0.0, &GoldrushCircuit::blend, 1.0},
        {klon_gain_cap, 1.0, &GoldrushCircuit::gainCap, 100e-12},
        {klon_gain_cap, 2.0, &GoldrushCircuit::gainCap, 1e-9},
        {klon_gain_cap, 0.0, &GoldrushCircuit::gainCap, 390e-12},
    };
    auto board = goldrushBoard (stock);
    for (const auto& c : cases)
    {
        board->incoming.mods[c.mod] = c.value;
        runSubBlock (*board);
        EXPECT_EQ (board->goldrush.*c.field, c.expected) << c.mod << " = " << c.value;
    }

    // The diodes: both sides one model, except germanium + silicon (6).
    struct Diodes
    {
        int choice;
        double is1, n1, is2, n2;
    };
    const Diodes diodes[] = {{0, 2e-7, 1.3, 2e-7, 1.3},      {1, 2.52e-9, 1.752, 2.52e-9, 1.752},
                             {2, 1e-18, 1.9, 1e-18, 1.9},    {3, 3e-6, 1.8, 3e-6, 1.8},
                             {4, 2e-7, 1.5, 2e-7, 1.5},      {5, 4e-10, 1.05, 4e-10, 1.05},
                             {6, 2e-7, 1.3, 2.52e-9, 1.752}, {7, 0.0, 1000.0, 0.0, 1000.0}};
    for (const auto& d : diodes)
    {
        board->incoming.mods[klon_diodes] = d.choice;
        runSubBlock (*board);
        const auto& kl = board->goldrush;
        EXPECT_EQ (kl.diodeSaturation, d.is1) << d.choice;
        EXPECT_EQ (kl.diodeEmission, d.n1) << d.choice;
        EXPECT_EQ (kl.diodeSaturation2, d.is2) << d.choice;
        EXPECT_EQ (kl.diodeEmission2, d.n2) << d.choice;

        // ... and the netlist's diode pair with them, at emission n x Vt.
        const auto& pair = kl.solverB.devices[0];
        EXPECT_EQ (pair.p0, d.is1) << d.choice;
        EXPECT_DOUBLE_EQ (pair.p1, d.n1 * 0.025852) << d.choice;
        EXPECT_EQ (pair.p2, d.is2) << d.choice;
        EXPECT_DOUBLE_EQ (pair.p3, d.n2 * 0.025852) << d.choice;
    }
}

TEST (GoldrushSettings, KnobsGlideIntoTheCircuitOncePerSubBlock)
{
    auto board = goldrushBoard (stock);
    board->incoming.s1_gain = 1.0;
    board->incoming.s1_tone = 0.0;
    board->incoming.s1_a = 0.9;

    // One call of 64 samples is two sub-blocks: two smoothing steps towards the targets.
    runSubBlock (*board, 64);
    const double k = (1.0 - board->smoothing) * (1.0 - board->smoothing);
    const auto& kl = board->goldrush;
    EXPECT_NEAR (kl.gain, 1.0 - 0.5 * k, 1e-15);
    EXPECT_NEAR (kl.treble, 0.5 * k, 1e-15);
    EXPECT_NEAR (kl.output, 0.9 - 0.4 * k, 1e-15);

    // The tapers turn them into the pots' halves of both netlists.
    const double gt = GoldrushCircuit::gainTaper (kl.gain);
    EXPECT_NEAR (conductanceBetween (kl.solverA, 1, ground), 1.0 / (gt * 1e5), 1e-15);
    EXPECT_NEAR (conductanceBetween (kl.solverB, 5, 4), 1.0 / (gt * 1e5), 1e-15);
    EXPECT_NEAR (conductanceBetween (kl.solverB, 4, ground), 1.0 / ((1.0 - gt) * 1e5) + 1.0 / 27000.0, 1e-12);

    // Within 1e-4 of the targets the knobs land on them exactly.
    for (int i = 0; i < 200; ++i)
        runSubBlock (*board);
    EXPECT_EQ (kl.gain, 1.0);
    EXPECT_EQ (kl.treble, 0.0);
    EXPECT_EQ (kl.output, 0.9);
    EXPECT_NEAR (conductanceBetween (kl.solverB, 4, ground), 1.0 + 1.0 / 27000.0, 1e-12); // 1 ohm at gain 1
}

TEST (GoldrushSettings, EveryKnobAndModRebuildsBothNetlistsAndInputVoltsNone)
{
    expectRebuildsExactlyWhenDue (
        {
            {"s1_gain", [] (ChainParameters& p) { p.s1_gain = 0.9; }, true},
            {"s1_tone", [] (ChainParameters& p) { p.s1_tone = 0.1; }, true},
            {"s1_a", [] (ChainParameters& p) { p.s1_a = 0.2; }, true},
            {"klon_gain_r", [] (ChainParameters& p) { p.mods[klon_gain_r] = 1.0; }, true},
            {"klon_diodes", [] (ChainParameters& p) { p.mods[klon_diodes] = 6.0; }, true},
            {"klon_treble_cap", [] (ChainParameters& p) { p.mods[klon_treble_cap] = 1.0; }, true},
            {"klon_blend", [] (ChainParameters& p) { p.mods[klon_blend] = 1.0; }, true},
            {"klon_gain_cap", [] (ChainParameters& p) { p.mods[klon_gain_cap] = 2.0; }, true},
            {"in_volts", [] (ChainParameters& p) { p.in_volts = 6.0; }, false},
            {"nothing", [] (ChainParameters&) {}, false},
            {"another circuit's mod", [] (ChainParameters& p) { p.mods[ts_diodes] = 2.0; }, false},
        },
        [] { return goldrushBoard (stock); }, [] (PedalBoard& board) -> GoldrushCircuit& { return board.goldrush; },
        &GoldrushCircuit::solverA, &GoldrushCircuit::solverB);
}

TEST (GoldrushSettings, GlidingKnobsDoNotClick)
{
    // A rebuild keeps every state, so a gliding knob moves the output no faster than the
    // settings it passes through do when held: the largest sample-to-sample step of the
    // glide is compared with the largest of steady runs at 11 settings along its path
    // (the gain's is not monotonic: it peaks near 0.8). The margin, 10 %, covers the
    // glide's own gain steps at its sub-block boundaries: the treble's top gain moves
    // 25 dB in about 15 ms, up to a fifth per sub-block, on a small high-frequency part
    // (measured 4.4 %). A click, a state lost at a rebuild, jumps by a good part of the
    // output's peak: losing solver B's or the treble section's state at each rebuild
    // gives 2 to 15 times the steady step here.
    struct Case
    {
        const char* name;
        double ChainParameters::*knob;
        double from, to;
    };
    const Case cases[] = {{"gain up", &ChainParameters::s1_gain, 0.0, 1.0},
                          {"gain down", &ChainParameters::s1_gain, 1.0, 0.2},
                          {"treble up", &ChainParameters::s1_tone, 0.0, 1.0},
                          {"output up", &ChainParameters::s1_a, 0.2, 1.0}};
    const auto x = sine (14400, 220.0, baseRate, 0.3);
    const size_t from = 4800; // after the coupling capacitors' start

    auto largestStep = [from] (const std::vector<double>& y)
    {
        double largest = 0.0;
        for (size_t i = from; i < y.size(); ++i)
            largest = std::max (largest, std::abs (y[i] - y[i - 1]));
        return largest;
    };

    for (const auto& c : cases)
    {
        double steady = 0.0;
        for (int k = 0; k <= 10; ++k)
        {
            auto p = goldrushOn (stock);
            p.*c.knob = c.from + (c.to - c.from) * k / 10.0;
            auto board = makeBoard (p);
            steady = std::max (steady, largestStep (runBoard (*board, x)));
        }

        auto p = goldrushOn (stock);
        p.*c.knob = c.from;
        auto board = makeBoard (p);
        auto y = runBoard (*board, std::vector<double> (x.begin(), x.begin() + 7200));
        board->incoming.*c.knob = c.to;
        const auto rest = runBoard (*board, std::vector<double> (x.begin() + 7200, x.end()));
        y.insert (y.end(), rest.begin(), rest.end());

        EXPECT_LE (largestStep (y), steady * 1.1) << c.name;
    }
}

namespace
{
/** One step of the solver; returns the Newton iterations it took, and counts a step
    that stopped at the iteration limit unconverged as more than any bound below. */
int countedStep (CircuitSolver& s, const double* inputs)
{
    const long long unconverged = s.unconvergedSolves;
    double outputs[CircuitSolver::maxOutputs];
    s.processSample (inputs, outputs);
    return s.unconvergedSolves == unconverged ? s.lastNewtonIterations : 1000;
}
} // namespace

TEST (GoldrushSettings, NewtonConvergesInAFewIterations)
{
    // Solver B as the board builds it, live (2 times, 1e-3 V) and quality (4 times,
    // 1e-6 V), at every diode choice, driven as hard as the clamps allow: the gain stage
    // output a 3 V square-ish wave (a sine clipped 10 times over), the clean input a 3 V
    // sine. The solver stops at 200 iterations; its extrapolated start keeps most samples
    // at one or two, and an edge of the square, which throws the diode node far up its
    // exponential, costs a few more while the junction limit walks the step down
    // (measured: mean 1.27 to 1.83, most 16, at the red LEDs). Bounds: a tenth of the
    // limit for the worst sample, 2 for the mean.
    for (bool quality : {false, true})
        for (int diodes = 0; diodes <= 7; ++diodes)
        {
            auto setting = stock;
            setting.gain = 1.0;
            setting.diodes = diodes;
            auto board = goldrushBoard (setting, quality);
            EXPECT_EQ (board->goldrush.solverA.portCount, 0); // linear: no Newton at all
            CircuitSolver s = board->goldrush.solverB;
            const double rate = s.sampleRate, swing = board->goldrush.gainSwing;

            long long total = 0;
            int most = 0;
            const int samples = (int)(rate * 0.02);
            for (int n = 1; n <= samples; ++n)
            {
                const double phase = 2.0 * M_PI * 1000.0 * n / rate;
                const double inputs[2] = {std::clamp (10.0 * swing * std::sin (phase), -swing, swing),
                                          swing * std::sin (phase)};
                const int iterations = countedStep (s, inputs);
                total += iterations;
                most = std::max (most, iterations);
            }
            const double mean = (double)total / samples;
            EXPECT_LE (most, 20) << "quality " << quality << ", diodes " << diodes;
            EXPECT_LE (mean, 2.0) << "quality " << quality << ", diodes " << diodes;
        }
}

namespace
{
/** A sine's complex amplitude at `frequency` over the last `length` samples of y. */
Complex phasor (const std::vector<double>& y, double frequency, double rate, size_t length)
{
    Complex sum;
    for (size_t i = y.size() - length; i < y.size(); ++i)
        sum += y[i] * std::polar (1.0, -2.0 * M_PI * frequency * (double)i / rate);
    return 2.0 * sum / (double)length;
}

/** The complex gain from each input of a netlist (alone) to its output o, by a sine. */
Complex netlistGain (const CircuitSolver& solver, int input, int o, double frequency)
{
    CircuitSolver s = solver;
    s.resetState();
    const double rate = s.sampleRate;
    const int samples = (int)(rate * 0.25);
    std::vector<double> x, y;
    for (int n = 0; n < samples; ++n)
    {
        double inputs[CircuitSolver::maxInputs]{}, outputs[CircuitSolver::maxOutputs]{};
        inputs[input] = 1e-3 * std::sin (2.0 * M_PI * frequency * n / rate);
        s.processSample (inputs, outputs);
        x.push_back (inputs[input]);
        y.push_back (outputs[o]);
    }
    const auto length = (size_t)(rate / frequency) * 50;
    return phasor (y, frequency, rate, length) / phasor (x, frequency, rate, length);
}
} // namespace

TEST (GoldrushCircuit, SmallSignalsTakeTheWiredPathThroughBothNetlists)
{
    // At 1 mV the parts are linear (to 0.001 dB, measured at gain 0.9, where the gain
    // stage hands the diodes the most), so the whole circuit's gain is the gains of its
    // parts wired as the pedal is: the clean current of A and solver B's answer to the
    // gain stage's output and to the clean input, summed, then the summing and treble
    // stages, the oversampling filters, the 1/1.01 divider, both high-passes and the pot.
    struct Case
    {
        double gain, treble, output, frequency;
        bool blend;
    };
    const Case cases[] = {{0.5, 0.5, 0.5, 1000.0, true},
                          {0.9, 0.2, 1.0, 300.0, true},
                          {0.2, 0.8, 0.7, 3000.0, false},
                          {0.0, 0.5, 0.5, 1000.0, true}};
    for (const auto& c : cases)
    {
        auto kl = preparedCircuit (c.gain, c.treble, c.output, 4);
        kl.blend = c.blend ? 1.0 : 0.0;
        kl.buildNetlists();
        const double f = c.frequency, fs = kl.oversampledRate(), b = kl.blend;

        const Complex dirty = netlistGain (kl.solverA, 0, 0, f) * digitalResponse (kl.gainSection, f, fs) *
                              netlistGain (kl.solverB, 0, 0, f);
        const Complex clean = b * netlistGain (kl.solverA, 0, 1, f) + b * netlistGain (kl.solverB, 1, 0, f);
        Complex fir;
        for (int k = 0; k < kl.oversampler.taps; ++k)
            fir += kl.oversampler.coefficients[k] * std::polar (1.0, -2.0 * M_PI * f * k / fs);
        const double expected = std::abs ((dirty + clean) * digitalResponse (kl.summingSection, f, fs) *
                                          digitalResponse (kl.trebleSection, f, fs) * fir * fir *
                                          digitalResponse (kl.inputHighPass, f, baseRate) *
                                          digitalResponse (kl.outputHighPass, f, baseRate)) *
                                kl.outputGain / 1.01;

        const double amplitude = 1e-3 * 1.01 / kl.inputVolts; // 1 mV at the netlists
        const auto x = sine ((int)(baseRate * 0.25), f, baseRate, amplitude);
        const auto y = processed (kl, x);
        const auto length = (size_t)(baseRate / f) * 50;
        const double measured = std::abs (phasor (y, f, baseRate, length) / phasor (x, f, baseRate, length));
        EXPECT_NEAR (decibels (measured / expected), 0.0, 0.01) << c.gain << " " << f << " Hz";
    }
}

#include "bluesbuster/BluesBusterCircuit.h"

#include "../TestSignals.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

using namespace quillarbet;

namespace
{
constexpr double rate = 48000.0;

BluesBusterCircuit makeBuster (int factor, double tolerance)
{
    BluesBusterCircuit bb;
    bb.oversampler.design (factor);
    bb.newtonTolerance = tolerance;
    bb.prepare (rate);
    return bb;
}

std::vector<double> processed (BluesBusterCircuit& bb, std::vector<double> x)
{
    bb.process (x.data(), (int)x.size());
    return x;
}

/** Where a bilinear map at `mapRate` puts frequency f on the analog axis (rad/s):
    (2 mapRate) tan (pi f / mapRate). */
double warped (double f, double mapRate)
{
    return 2.0 * mapRate * std::tan (M_PI * f / mapRate);
}

/** A high-pass pre-warped to its corner fc: the analog s / (s + wc) seen at f. */
std::complex<double> prewarpedHighPass (double fc, double f)
{
    const double ratio = std::tan (M_PI * f / rate) / std::tan (M_PI * fc / rate);
    return std::complex<double> (0.0, ratio) / std::complex<double> (1.0, ratio);
}

/** The circuit's small-signal response without clipping diodes, from its analog
    prototype: coupling high-passes, the non-inverting stage 1 + Zf Yg, the inverting
    stage -Rf / (Rleg + 1 / sC), the tone network and the volume pot. Each section is
    read where its bilinear map puts f: the stages at the oversampled rate, the tone
    network at the base rate. */
double analogGain (const BluesBusterCircuit& bb, double f)
{
    using C = std::complex<double>;
    const C s (0.0, warped (f, bb.oversampledRate()));
    const C sTone (0.0, warped (f, rate));
    const double Ra = bb.legResistorA, Rb = bb.legResistorB, Ca = bb.legCapA, Cb = bb.legCapB;

    const C highPassIn = prewarpedHighPass (15.9, f);
    const C highPassOut = prewarpedHighPass (1.6, f);

    // Ground leg: Ca in series with Ra parallel to (Rb + 1 / s Cb).
    const C branch = Ra * (Rb + 1.0 / (s * Cb)) / (Ra + Rb + 1.0 / (s * Cb));
    const C Yg = 1.0 / (1.0 / (s * Ca) + branch);
    const double Rg = bb.gainPot * bb.gain;
    const C Zf = Rg / (1.0 + s * Rg * 47e-12);
    const C firstStage = 1.0 + Zf * Yg;

    const double Rleg = (1.0 - bb.gain) * bb.gainPot + 10000.0;
    const C secondStage = -bb.feedbackResistor / (Rleg + 1.0 / (s * bb.bassCap));

    // Volume pot, audio taper, into 1 MOhm; its input admittance loads the tone network.
    const double T = (std::pow (10.0, 2.0 * bb.level) - 1.0) / 99.0;
    const double E = T * 100000.0;
    const double P = E > 0.0 ? E * 1e6 / (E + 1e6) : 0.0;
    const double total = (1.0 - T) * 100000.0 + P;
    const double Y = 1.0 / total;

    const double t = bb.tone;
    const double Ht = t * 25000.0 * 1e-8;
    const double Wu = (1.0 - t) * 25000.0 + 1000.0;
    const double Gs = 26000.0 * 1e-8;
    const double Kt = (Y * 6800.0 + 1.0) * Gs + bb.toneCap * (6800.0 + Wu) + Wu * Y * Ht;
    const double Ct = (Wu + 6800.0) * Y + 1.0;
    const double Qt = Gs * 6800.0 * bb.toneCap + bb.toneCap * Wu * Ht;
    const C toneNetwork = (1.0 + sTone * Ht) / (Ct + sTone * Kt + sTone * sTone * Qt);

    return std::abs (highPassIn * firstStage * secondStage * toneNetwork * (P / total) * highPassOut);
}

double measuredGain (BluesBusterCircuit& bb, double f)
{
    const double a = 1e-5; // far below the rail at any gain
    const auto y = processed (bb, test::sine (24000, f, rate, a));
    const size_t n = (size_t)(std::floor (12000.0 * f / rate) * rate / f); // whole periods
    return test::amplitudeAt (y, 12000, n, f, rate) / a;
}
} // namespace

// The discrete circuit (bilinear filters at two rates, the trapezoidal leg and the
// oversampler) against its analog prototype read through the bilinear maps: within
// 0.05 dB up to 4 kHz, the oversampler's passband ripple and the DFT's leakage.
TEST (BluesBusterCircuit, SmallSignalResponseFollowsTheAnalogPrototype)
{
    struct Case
    {
        double gain, tone, level, gainPot;
    };
    const Case cases[] = {{0.0, 0.5, 1.0, 100000.0},
                          {0.5, 0.5, 0.5, 100000.0},
                          {1.0, 0.0, 0.8, 100000.0},
                          {1.0, 1.0, 0.3, 100000.0},
                          {0.3, 0.7, 1.0, 250000.0}};

    for (const auto& c : cases)
        for (int factor : {2, 4})
            for (double f : {200.0, 1000.0, 4000.0})
            {
                auto bb = makeBuster (factor, 1e-6);
                bb.diodeCount = 0;
                bb.gain = c.gain;
                bb.tone = c.tone;
                bb.level = c.level;
                bb.gainPot = c.gainPot;
                bb.updateCoefficients();

                EXPECT_NEAR (test::decibels (measuredGain (bb, f) / analogGain (bb, f)), 0.0, 0.05)
                    << "gain " << c.gain << " tone " << c.tone << " level " << c.level << " pot " << c.gainPot
                    << " factor " << factor << " at " << f << " Hz";
            }
}

TEST (BluesBusterCircuit, GainAtZeroMakesTheFirstStageAFollower)
{
    for (double pot : {100000.0, 250000.0})
    {
        BluesBusterCircuit bb;
        bb.gain = 0.0;
        bb.gainPot = pot;
        bb.prepare (rate);
        EXPECT_EQ (bb.legResistance, pot + 10000.0);

        // The feedback filter passes nothing, so Va = x: the first stage gains exactly 1.
        for (double x : {1.0, -0.5, 0.25})
            EXPECT_EQ (bb.feedbackFilter.process (bb.gainNetwork.process (x)), 0.0);
    }
}

TEST (BluesBusterCircuit, LevelEnds)
{
    auto bb = makeBuster (2, 1e-4);
    bb.level = 1.0;
    bb.updateCoefficients();
    EXPECT_EQ (bb.levelGain, 1.0);

    bb.level = 0.0;
    bb.updateCoefficients();
    bb.reset(); // a new level otherwise glides in over 32 samples, and the coupling cap holds charge
    for (double v : processed (bb, test::sine (4800, 440.0, rate, 0.5)))
        EXPECT_EQ (v, 0.0);
}

// The volume network loads the tone network, so the response divided by the volume
// pot's own gain still moves with the level knob: at tone 0 and 100 Hz its input
// admittance (1/90.9k at level 1, about 1/100k at 0.1) against the tone network's 32.8k
// of series resistance moves the response by 0.2 dB.
TEST (BluesBusterCircuit, ToneResponseChangesWithTheLevelKnob)
{
    auto response = [] (double level)
    {
        auto bb = makeBuster (2, 1e-6);
        bb.diodeCount = 0;
        bb.level = level;
        bb.tone = 0.0;
        bb.updateCoefficients();
        return measuredGain (bb, 100.0) / bb.levelGain;
    };

    EXPECT_NEAR (test::decibels (response (1.0) / response (0.1)), -0.2, 0.03);
}

// Threshold: the voltage across the feedback where the diodes take half of the stage's
// current (the gain has halved). Silicon junctions in series add their voltages; the
// logarithm of the current keeps the ratios near, not at, 3/2 and 1/2.
TEST (BluesBusterCircuit, ClippingThresholdScalesWithTheDiodeCount)
{
    auto threshold = [] (int count)
    {
        BluesBusterCircuit bb;
        bb.newtonTolerance = 1e-6;
        bb.diodeCount = count;
        bb.prepare (rate);

        double low = 1e-9, high = 1e-3; // amperes
        for (int n = 0; n < 60; ++n)
        {
            const double i = std::sqrt (low * high);
            double out = 0.0;
            for (int k = 0; k < 100; ++k) // converge from wherever the last call left it
                out = bb.clippingStage (i);
            (-out < 0.5 * i * bb.feedbackResistor ? high : low) = i;
        }
        return -bb.clippingStage (low);
    };

    const double stock = threshold (2);
    EXPECT_GT (stock, 0.5);
    EXPECT_LT (stock, 0.8);
    EXPECT_NEAR (threshold (3) / stock, 1.5, 0.15);
    EXPECT_NEAR (threshold (1) / stock, 0.5, 0.08);
}

TEST (BluesBusterCircuit, WithoutDiodesTheSecondStageIsLinearUpToTheRail)
{
    BluesBusterCircuit bb;
    bb.diodeCount = 0;
    bb.prepare (rate);
    EXPECT_DOUBLE_EQ (bb.clippingStage (1e-6), -0.22);
    EXPECT_EQ (bb.clippingStage (1e-3), -bb.rail);
    EXPECT_EQ (bb.clippingStage (-1e-3), bb.rail);
}

TEST (BluesBusterCircuit, HardClipPairHoldsTheOutputNearAJunctionDrop)
{
    BluesBusterCircuit bb;
    bb.newtonTolerance = 1e-6;
    bb.prepare (rate);

    double small = 0.0, large = 0.0;
    for (int k = 0; k < 50; ++k)
        small = bb.hardClipStage (0.05);
    for (int k = 0; k < 50; ++k)
        large = bb.hardClipStage (3.0);

    EXPECT_NEAR (small, 0.05, 1e-3); // far below conduction the pair draws almost nothing
    EXPECT_GT (large, 0.5);
    EXPECT_LT (large, 0.7);
    // At the solution the pair carries the resistor's current.
    EXPECT_NEAR (2.52e-9 * 2.0 * std::sinh (large / 0.045292704), (3.0 - large) / 1000.0, 1e-9);
}

TEST (BluesBusterCircuit, LoudInputStaysFiniteAndBounded)
{
    struct Case
    {
        int diodes;
        bool hard;
        double is, n;
    };
    const Case cases[] = {{2, false, 2.52e-9, 1.752},
                          {1, false, 1e-18, 1.9},
                          {2, false, 2e-7, 1.3},
                          {3, true, 2.52e-9, 1.752},
                          {0, false, 2.52e-9, 1.752}};

    for (const auto& c : cases)
        for (int factor : {2, 4})
        {
            auto bb = makeBuster (factor, factor == 4 ? 1e-6 : 1e-4);
            bb.gain = 1.0;
            bb.level = 1.0;
            bb.diodeCount = c.diodes;
            bb.hardClip = c.hard;
            bb.diodeIs = c.is;
            bb.diodeN = c.n;
            bb.updateCoefficients();

            const auto y = processed (bb, test::sine (24000, 110.0, rate, 8.0));
            for (double v : y)
                ASSERT_TRUE (std::isfinite (v)) << c.diodes;
            // Nothing after the second stage gains more than unity: the rail bounds the output.
            double peak = 0.0;
            for (size_t i = 4800; i < y.size(); ++i)
                peak = std::max (peak, std::abs (y[i]) * bb.inputVolts);
            EXPECT_LT (peak, 1.2 * bb.rail) << c.diodes;
            EXPECT_GT (peak, 0.1) << c.diodes;
        }
}

TEST (BluesBusterCircuit, SilenceStaysSilentAndResetClears)
{
    auto bb = makeBuster (2, 1e-4);
    processed (bb, test::sine (4800, 440.0, rate, 0.8));
    bb.reset();
    for (double v : processed (bb, std::vector<double> (2000, 0.0)))
        EXPECT_EQ (v, 0.0);
}

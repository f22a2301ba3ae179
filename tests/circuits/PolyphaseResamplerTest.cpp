/*
 * Checks the rational-rate FIR resampler on its own: design sets the ratio, filter and starting
 * phase, and process then turns a block of input into however many outputs are due. The tests
 * cover filter sizes, gain, output count, delay and stop band. State carries over between process
 * calls, so each test designs a fresh resampler first.
 */
#include "resampler/PolyphaseResampler.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quillarbet;

namespace
{
std::vector<double> run (PolyphaseResampler& r, const std::vector<double>& x)
{
    // Leaves room for the rounded-down ratio plus two, then trims to the count process returns.
    // For 2000 inputs at 160/147 that is 2176 + 2.
    std::vector<double> y ((size_t)((int64_t)x.size() * r.up / r.down) + 2);
    y.resize ((size_t)r.process (x.data(), (int)x.size(), y.data()));
    return y;
}
} // namespace

TEST (PolyphaseResampler, DesignsTheChainsFilters)
{
    struct Case
    {
        int from, to, up, down, half;
    };
    // The half length counts input samples, and each of the `up` phases has its own set of 2 x
    // half taps. 44100 to 48000 thus needs 160 x 66 = 10560 coefficients but only 66 samples of
    // history.
    const Case cases[] = {
        {44100, 48000, 160, 147, 33}, {48000, 44100, 147, 160, 35}, {88200, 48000, 80, 147, 36},
        {96000, 48000, 1, 2, 39},     {176400, 48000, 40, 147, 71}, {192000, 48000, 1, 4, 77},
        {48000, 88200, 147, 80, 20},  {48000, 96000, 2, 1, 20},     {48000, 176400, 147, 40, 20},
        {48000, 192000, 4, 1, 20},
    };

    for (const auto& c : cases)
    {
        PolyphaseResampler r;
        r.design (c.from, c.to, 0);
        EXPECT_EQ (r.up, c.up) << c.from << "->" << c.to;
        EXPECT_EQ (r.down, c.down) << c.from << "->" << c.to;
        EXPECT_EQ (r.halfLength, c.half) << c.from << "->" << c.to;
        EXPECT_EQ (r.coefficients.size(), (size_t)(c.up * 2 * c.half));
        EXPECT_EQ (r.history.size(), (size_t)(2 * c.half));
    }
}

TEST (PolyphaseResampler, ConstantInputGivesUnitOutput)
{
    PolyphaseResampler r;
    r.design (44100, 48000, 0);
    const auto y = run (r, std::vector<double> (2000, 1.0));
    // Output 80 stands at input 73.5, past the 66 samples of history, so the filter no longer sees
    // the zeros it started with.
    for (size_t i = 80; i < y.size(); ++i)
        EXPECT_NEAR (y[i], 1.0, 1e-12) << i;
}

TEST (PolyphaseResampler, ProducesTheRationalCountInTheLongRun)
{
    PolyphaseResampler r;
    r.design (44100, 48000, 0);
    int64_t produced = 0;
    std::vector<double> in (147, 0.0), out (200);
    for (int block = 0; block < 100; ++block)
    {
        const int n = r.process (in.data(), 147, out.data());
        // A single block may be one off, depending on the phase it starts at, but the error must
        // not build up over the 100 blocks.
        EXPECT_GE (n, 159);
        EXPECT_LE (n, 161);
        produced += n;
    }
    EXPECT_NEAR ((double)produced, 16000.0, 1.0);
}

TEST (PolyphaseResampler, HalfBandDecimatorIsAPlainFir)
{
    PolyphaseResampler r;
    r.design (96000, 48000, 0);
    EXPECT_EQ (r.up, 1);
    EXPECT_EQ (r.down, 2);
    EXPECT_EQ (r.coefficients.size(), 78u);

    // An impulse reproduces the taps (every other one, since it keeps every second output).
    std::vector<double> x (200, 0.0);
    x[0] = 1.0;
    const auto y = run (r, x);
    ASSERT_EQ (y.size(), 100u);
    // The taps are stored with the newest sample's last, so output 0 meets tap 77 and output 38
    // meets tap 1.
    for (int m = 0; m < 39; ++m)
        EXPECT_NEAR (y[(size_t)m], r.coefficients[(size_t)(77 - 2 * m)], 1e-15) << m;
}

TEST (PolyphaseResampler, DelayIsHalfLengthPlusPhase)
{
    // A slow sine: output m stands for source time (m M - phase) / L - h.
    for (int phase : {0, 20, 135})
    {
        PolyphaseResampler r;
        r.design (48000, 44100, phase);
        const auto x = test::sine (9600, 300.0, 48000.0, 1.0);
        const auto y = run (r, x);
        for (size_t m = 200; m < y.size(); m += 37)
        {
            // For phase 135 and m = 200 this is (32000 - 135) / 147 - 35, about 181.77, so a
            // larger phase means a longer delay.
            const double t = ((double)m * r.down - phase) / r.up - r.halfLength;
            EXPECT_NEAR (y[m], std::sin (2.0 * M_PI * 300.0 * t / 48000.0), 2e-4) << phase << " " << m;
        }
    }
}

TEST (PolyphaseResampler, EmptyCallKeepsState)
{
    PolyphaseResampler a, b;
    a.design (44100, 48000, 0);
    b.design (44100, 48000, 0);
    const auto x = test::noise (300, 0.5);
    std::vector<double> ya (400), yb (400);
    // Only a gets the empty call; b is the control that shows whether the call moved the phase or
    // the history.
    EXPECT_EQ (a.process (x.data(), 0, ya.data()), 0);
    const int na = a.process (x.data(), 300, ya.data());
    const int nb = b.process (x.data(), 300, yb.data());
    ASSERT_EQ (na, nb);
    for (int i = 0; i < na; ++i)
        EXPECT_EQ (ya[(size_t)i], yb[(size_t)i]);
}

TEST (PolyphaseResampler, StopBandIsDeep)
{
    // 30 kHz at 96 kHz lies beyond the 28 kHz stop-band edge of the 48 kHz design.
    PolyphaseResampler r;
    r.design (96000, 48000, 0);
    const auto y = run (r, test::sine (96000, 30000.0, 96000.0, 1.0));
    // Without the filter, 30 kHz would fold to 18 kHz at the new rate. The first 1000 outputs are
    // skipped because the abrupt start of the sine is not a pure tone.
    const double level = test::rms (y.data() + 1000, (int)y.size() - 1000);
    EXPECT_LT (test::decibels (level), -90.0);
}

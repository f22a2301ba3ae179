/*
 * Checks the oversampling filter from its design to its use on a signal. design must come first,
 * as it sets the factor, the taps and the history length; after that each input sample goes
 * through upsample, which fills one value per oversampled step, and downsample, which turns them
 * back into one. Both keep history in the object, so signals run one after the other are joined
 * until reset.
 */
#include "base/Oversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quillarbet;

namespace
{
// Runs x through upsample and downsample with an identity in between.
std::vector<double> roundTrip (Oversampler& o, const std::vector<double>& x)
{
    // Sized for the largest factor; with a smaller one only the first values are used.
    std::vector<double> y;
    double up[Oversampler::maxFactor];
    for (double v : x)
    {
        o.upsample (v, up);
        y.push_back (o.downsample (up));
    }
    return y;
}
} // namespace

TEST (Oversampler, UnknownFactorsMeanFour)
{
    for (int asked : {3, 0, -1, 8})
    {
        Oversampler o;
        // 81 taps are 20 * 4 + 1.
        o.design (asked);
        EXPECT_EQ (o.factor, 4) << asked;
        EXPECT_EQ (o.taps, 81) << asked;
        EXPECT_EQ (o.historyLength, 84) << asked;
    }
}

TEST (Oversampler, TapsSumToOneAndAreSymmetric)
{
    for (int f : {1, 2, 4})
    {
        Oversampler o;
        o.design (f);
        double sum = 0.0;
        for (int i = 0; i < o.taps; ++i)
        {
            sum += o.coefficients[i];
            EXPECT_NEAR (o.coefficients[i], o.coefficients[o.taps - 1 - i], 1e-15);
        }
        EXPECT_NEAR (sum, 1.0, 1e-14) << f;
    }
}

TEST (Oversampler, FactorOneIsAnExactTwentySampleDelay)
{
    Oversampler o;
    o.design (1);
    std::vector<double> x (100);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (0.37 * (double)i) + 0.001 * (double)i;

    // Equality is exact: at factor 1 the filters may only delay, not round.
    const auto y = roundTrip (o, x);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ (y[i], i < 20 ? 0.0 : x[i - 20]) << i;
}

TEST (Oversampler, StepResponseDelaysByTwentyAndSettles)
{
    for (int f : {2, 4})
    {
        Oversampler o;
        o.design (f);
        const auto y = roundTrip (o, std::vector<double> (200, 1.0));
        EXPECT_NEAR (y[20], 0.98, 0.02) << f;
        EXPECT_LT (y[9], 0.01) << f;
        for (size_t i = 60; i < y.size(); ++i)
            EXPECT_NEAR (y[i], 1.0, 1e-3) << f << " at " << i;

        // Each upsampler phase is F times the sum of its taps: within 0.1 % of 1.
        for (int j = 0; j < f; ++j)
        {
            // The taps sum to 1 over all phases, so each phase holds about 1/f, or 0.25 at factor
            // 4. Uneven phases would put a ripple on a constant input.
            double s = 0.0;
            for (int k = j; k < o.taps; k += f)
                s += o.coefficients[k];
            EXPECT_NEAR (s * f, 1.0, 1e-3) << f << " phase " << j;
        }
    }
}

TEST (Oversampler, ResetGivesExactZeros)
{
    Oversampler o;
    o.design (2);
    roundTrip (o, std::vector<double> (50, 0.7));
    // Without this the 0.7 left in the history would ring on into the zeros that follow.
    o.reset();
    for (double v : roundTrip (o, std::vector<double> (100, 0.0)))
        EXPECT_EQ (v, 0.0);
}

TEST (Oversampler, BesselMatchesKnownValues)
{
    // I0(0) = 1, I0(1) = 1.2660658777520082, I0(5) = 27.239871823604442
    EXPECT_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (1.0), 1.2660658777520082, 1e-14);
    // The wider tolerance goes with the larger value: 1e-12 of 27.2 is still only about 4e-14
    // relative.
    EXPECT_NEAR (besselI0 (5.0), 27.239871823604442, 1e-12);
}

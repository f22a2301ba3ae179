#pragma once

#include "SpiceDeck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillarbet::test
{

/** Amplitude of the 1 kHz component of y[start .. start + length), where y[i] is the
    value at time (i + 1) / rate (a solver's first output follows its first input step).
    Over whole periods this is a single DFT bin. */
inline double amplitudeAt1k (const std::vector<double>& y, size_t start, size_t length, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double phase = 2.0 * M_PI * 1000.0 * (double) (start + i + 1) / rate;
        re += y[start + i] * std::cos (phase);
        im += y[start + i] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / (double) length;
}

/** RMS of (ours - theirs) over the RMS of theirs about its mean, from `from` on. */
inline double errorToSignal (const std::vector<double>& ours, const std::vector<double>& theirs, size_t from)
{
    double mean = 0.0;
    for (size_t i = from; i < theirs.size(); ++i)
        mean += theirs[i];
    mean /= (double) (theirs.size() - from);

    double error = 0.0, signal = 0.0;
    for (size_t i = from; i < theirs.size(); ++i)
    {
        error += (ours[i] - theirs[i]) * (ours[i] - theirs[i]);
        signal += (theirs[i] - mean) * (theirs[i] - mean);
    }
    return std::sqrt (error / signal);
}

/** A fixture for comparisons that need ngspice: they skip where it is not installed. */
class NgspiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! ngspiceAvailable())
            GTEST_SKIP() << "ngspice is not installed";
    }
};

} // namespace quillarbet::test

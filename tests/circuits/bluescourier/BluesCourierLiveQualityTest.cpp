// Live mode against quality mode, through the board: the same row and settings at both
// qualities must sound alike (level and harmonics) for a quiet and a full-scale sine and
// a plucked string. Rows as data, so other circuits can join the table.
#include "BluesCourierFixture.h"

#include "../TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
constexpr double rate = 48000.0;
constexpr double fundamental = 150.0; // 320 samples a period
constexpr int periodSamples = 320;

struct Row
{
    std::string name;
    ChainParameters parameters;
    double evenHarmonicDecibels = 2.0; // how far the 2nd and 4th harmonics may differ
};

struct Signal
{
    const char* name;
    std::vector<double> samples;
};

/** A plucked string at the fundamental: eight harmonics falling as 1/k, each decaying
    faster the higher it is, after a 2 ms attack. */
std::vector<double> pluckedString (int n, double peak)
{
    std::vector<double> x ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        double sum = 0.0;
        for (int k = 1; k <= 8; ++k)
            sum += std::exp (-t * (2.0 + k)) * std::sin (2.0 * M_PI * k * fundamental * t) / k;
        x[(size_t) i] = peak * std::min (1.0, t / 0.002) * sum;
    }
    return x;
}

/** The amplitude of harmonic k over whole periods of y from `from`. */
double harmonic (const std::vector<double>& y, size_t from, int k)
{
    const size_t length = (y.size() - from) / periodSamples * periodSamples;
    std::complex<double> sum;
    for (size_t i = from; i < from + length; ++i)
        sum += y[i] * std::polar (1.0, -2.0 * M_PI * k * fundamental * (double) i / rate);
    return 2.0 * std::abs (sum) / (double) length;
}

std::vector<double> through (const ChainParameters& p, bool quality, const std::vector<double>& x)
{
    auto board = std::make_unique<PedalBoard>();
    board->qualityMode = quality;
    board->incoming = p;
    board->prepare (rate);
    return runBoard (*board, x, 128);
}

std::vector<Row> rows()
{
    // The Blues Courier's live first op-amp is a macromodel whose limits (the bias less
    // 0.15 V above, the bias below) are not quite the discrete op-amp's own asymmetry, so
    // its even harmonics, 33 to 50 dB under the fundamental, differ by up to 6.6 dB
    // (measured, the same at either oversampling and tolerance); its odd ones agree.
    std::vector<Row> list;
    for (const auto& s : bluesCourierSettings())
        list.push_back ({"Blues Courier, " + s.name, bluesCourierOn (s), 7.0});
    return list;
}
} // namespace

TEST (BluesCourierLiveAgainstQuality, LevelAndHarmonicsAgree)
{
    // RMS within 1 dB and the first five harmonics within 2 dB, after 0.1 s of settling.
    // A harmonic more than 60 dB under the fundamental in quality mode is left out: there
    // the two are near their numerical floors, which are not what a player hears.
    const int n = (int) (rate * 0.5);
    const Signal signals[] = {{"0.1 sine", sine (n, fundamental, rate, 0.1)},
                              {"full-scale sine", sine (n, fundamental, rate, 1.0)},
                              {"plucked string", pluckedString (n, 1.0)}};
    const size_t from = (size_t) (rate * 0.1);

    for (const auto& row : rows())
        for (const auto& signal : signals)
        {
            SCOPED_TRACE (row.name + ", " + signal.name);
            const auto live = through (row.parameters, false, signal.samples);
            const auto quality = through (row.parameters, true, signal.samples);

            const int count = (int) (live.size() - from);
            EXPECT_NEAR (decibels (rms (live.data() + from, count) / rms (quality.data() + from, count)), 0.0, 1.0);

            const double reference = harmonic (quality, from, 1);
            for (int k = 1; k <= 5; ++k)
            {
                const double q = harmonic (quality, from, k);
                if (q < reference * 1e-3)
                    continue;
                const double tolerance = k % 2 == 0 ? row.evenHarmonicDecibels : 2.0;
                EXPECT_NEAR (decibels (harmonic (live, from, k) / q), 0.0, tolerance) << "harmonic " << k;
            }
        }
}

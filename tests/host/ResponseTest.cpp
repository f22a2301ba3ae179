#include "LoadedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct RateCase
{
    double rate;
    int latency; // host samples
    bool resampled;
};

// 80 samples at the board's rate; the common rates go through 48 kHz resamplers.
const RateCase rates[]{
    {48000.0, 80, false},  {44100.0, 217, true},  {88200.0, 224, true}, {96000.0, 243, true},
    {176400.0, 443, true}, {192000.0, 481, true}, {50000.0, 80, false},
};

void switchEveryPedalOff (const LoadedPlugin& plugin)
{
    for (const char* id : {"logo_on", "s1_on", "kat_on", "ts_on"})
        plugin.set (id, 0.0f);
}

LoadedPlugin::Signal tone (double rate, double frequency, float amplitude, int length)
{
    LoadedPlugin::Signal s (2, std::vector<float> ((size_t)length));

    for (int i = 0; i < length; ++i)
        s[0][(size_t)i] = s[1][(size_t)i] =
            amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);

    return s;
}

// Amplitude of one frequency over a whole number of its periods (a single DFT bin).
double amplitudeAt (const std::vector<float>& x, size_t start, size_t length, double frequency, double rate)
{
    double re = 0.0, im = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * (double)i / rate;
        re += x[start + i] * std::cos (phase);
        im += x[start + i] * std::sin (phase);
    }

    return 2.0 * std::sqrt (re * re + im * im) / (double)length;
}
} // namespace

TEST (Response, EveryPedalIsOffByDefault)
{
    const LoadedPlugin plugin;

    for (const char* id : {"logo_on", "s1_on", "kat_on", "ts_on"})
        EXPECT_EQ (plugin.parameter (id).getDefaultValue(), 0.0f) << id;
}

TEST (Response, ReportedLatencyAtEachRate)
{
    const LoadedPlugin plugin;

    for (const auto& r : rates)
    {
        plugin.prepare (r.rate, 512);
        EXPECT_EQ (plugin.waitForLatency (r.latency), r.latency) << r.rate;
        plugin->releaseResources();
    }
}

TEST (Response, WithEveryPedalOffAnImpulseComesOutAtTheLatency)
{
    for (const auto& r : rates)
    {
        SCOPED_TRACE (r.rate);
        const LoadedPlugin plugin;
        switchEveryPedalOff (plugin);
        plugin.prepare (r.rate, 512);
        ASSERT_EQ (plugin.waitForLatency (r.latency), r.latency);

        LoadedPlugin::Signal impulse (2, std::vector<float> (4096));
        impulse[0][0] = impulse[1][0] = 1.0f;
        const auto out = plugin.run (impulse, 512);

        for (const auto& channel : out)
        {
            const auto peak = std::max_element (channel.begin(), channel.end(),
                                                [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_EQ (peak - channel.begin(), r.latency);

            double sum = 0.0;

            for (const float s : channel)
            {
                ASSERT_TRUE (std::isfinite (s));
                sum += s;
            }

            if (r.resampled)
            {
                // The resamplers pass DC at unity (measured within 1e-5). The board runs
                // at 48 kHz, so the response is band-limited below 24 kHz and below the
                // host's own half rate: an ideal low-pass at fc peaks at 2 fc / rate, here
                // min (1, 48000 / rate); the filters' transition bands take a few percent
                // more (measured 0.943 to 0.983 of that bound).
                const double bound = std::min (1.0, 48000.0 / r.rate);
                EXPECT_NEAR (sum, 1.0, 1e-3);
                EXPECT_GT (*peak, 0.9 * bound);
                EXPECT_LE (*peak, bound);
            }
            else
            {
                // Native rates: a pure delay, exact.
                EXPECT_EQ (*peak, 1.0f);
                EXPECT_EQ (sum, 1.0);
            }
        }
    }
}

TEST (Response, TheScreamerAtFullDriveClipsASine)
{
    const double rate = 48000.0;
    const int length = 96000;

    struct Measured
    {
        double fundamental, thirdHarmonic;
    };

    // One second of a 1 kHz sine, after a second in which the switch's fade and the
    // knob's glide are over.
    const auto measure = [&] (float tsOn, float amplitude)
    {
        const LoadedPlugin plugin;
        plugin.prepare (rate, 512);
        plugin.set ("ts_on", tsOn);
        plugin.set ("ts_drive", 1.0f);

        const auto out = plugin.run (tone (rate, 1000.0, amplitude, length), 512);
        const size_t start = (size_t)length / 2, n = (size_t)length / 2;

        for (size_t i = start; i < start + n; ++i)
            EXPECT_TRUE (std::isfinite (out[0][i]) && std::isfinite (out[1][i])) << i;

        return Measured{amplitudeAt (out[0], start, n, 1000.0, rate), amplitudeAt (out[0], start, n, 3000.0, rate)};
    };

    // Bypassed, the path is linear: sixteen times the input, sixteen times the output,
    // and no harmonics.
    const auto cleanQuiet = measure (0.0f, 1.0f / 32.0f);
    const auto cleanLoud = measure (0.0f, 0.5f);
    EXPECT_NEAR (cleanLoud.fundamental / cleanQuiet.fundamental, 16.0, 1e-3);
    EXPECT_LT (cleanLoud.thirdHarmonic / cleanLoud.fundamental, 1e-4);

    // At full drive the diodes clip: the output grows far less than the input (measured:
    // 4.4 times for 16 times) and the third harmonic stands about 30 dB below the
    // fundamental (measured 0.030), against nothing at all when bypassed.
    const auto drivenQuiet = measure (1.0f, 1.0f / 32.0f);
    const auto drivenLoud = measure (1.0f, 0.5f);
    EXPECT_LT (drivenLoud.fundamental / drivenQuiet.fundamental, 8.0);
    EXPECT_GT (drivenLoud.thirdHarmonic / drivenLoud.fundamental, 0.01);
}

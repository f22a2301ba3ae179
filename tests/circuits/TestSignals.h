#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quillarbet::test
{

inline std::vector<double> sine (int n, double freq, double rate, double amplitude, double phase = 0.0)
{
    std::vector<double> x ((size_t)n);
    for (int i = 0; i < n; ++i)
        x[(size_t)i] = amplitude * std::sin (2.0 * M_PI * freq * i / rate + phase);
    return x;
}

/** A plucked string: the harmonics of an ideal string plucked at a fifth of its length
    (amplitudes sin (k pi / 5) / k^2), each dying away faster than the one below it
    (1 + 0.8 k per second), starting at once; scaled so that its largest sample is `peak`. */
inline std::vector<double> pluckedString (int n, double f0, double rate, double peak)
{
    std::vector<double> x ((size_t)n, 0.0);
    for (int k = 1; k <= 12; ++k)
    {
        const double amplitude = std::sin (k * M_PI / 5.0) / (k * k);
        const double decay = 1.0 + 0.8 * k;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            x[(size_t)i] += amplitude * std::exp (-decay * t) * std::sin (2.0 * M_PI * k * f0 * t);
        }
    }

    double largest = 0.0;
    for (double v : x)
        largest = std::max (largest, std::abs (v));
    for (auto& v : x)
        v *= peak / largest;
    return x;
}

/** Deterministic white noise in -amplitude..amplitude (a small LCG, same on every machine). */
inline std::vector<double> noise (int n, double amplitude, uint32_t seed = 12345)
{
    std::vector<double> x ((size_t)n);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * ((double)(seed >> 8) / (double)(1u << 24) * 2.0 - 1.0);
    }
    return x;
}

inline double rms (const double* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += x[i] * x[i];
    return n > 0 ? std::sqrt (s / n) : 0.0;
}

/** The largest sample-to-sample step in y[from .. to), or to the end: a click shows here. */
inline double largestJump (const std::vector<double>& y, size_t from, size_t to = (size_t)-1)
{
    double jump = 0.0;
    for (size_t i = from + 1; i < y.size() && i < to; ++i)
        jump = std::max (jump, std::abs (y[i] - y[i - 1]));
    return jump;
}

inline double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

/** Amplitude of frequency f in y[start .. start + n): a single DFT bin, exact when n
    spans a whole number of its periods. */
inline double amplitudeAt (const std::vector<double>& y, size_t start, size_t n, double f, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double phase = 2.0 * M_PI * f * (double)(start + i) / rate;
        re += y[start + i] * std::cos (phase);
        im += y[start + i] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / (double)n;
}

} // namespace quillarbet::test

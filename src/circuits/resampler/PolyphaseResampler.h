#pragma once

#include <cstdint>
#include <vector>

namespace quillarbet
{

/** Modified Bessel function I0 by its power series (39 terms), for the resampler's window. */
double resamplerBesselI0 (double x) noexcept;

/** Streaming rational-factor sample-rate converter: a Kaiser-windowed sinc
    (about 100 dB stop band) split into `up` polyphase branches of 2 x halfLength taps.

    Output m stands for source time (m x down - phase) / up - halfLength: the delay is
    halfLength source samples plus phase / up. design and reset run while no block
    runs; process on the audio thread, allocation-free once reserve() has sized the
    scratch buffer for the largest call. */
struct PolyphaseResampler
{
    int up = 1;                       // L = target rate / gcd
    int down = 1;                     // M = source rate / gcd
    int halfLength = 1;               // h
    int phase = 0;                    // offset of the output grid in 1/L source samples
    std::vector<double> coefficients; // L phases x 2h taps, phase-major
    std::vector<double> history;      // the last 2h source samples
    std::vector<double> scratch;      // history followed by the new input
    int64_t inputCount = 0;
    int64_t position = 0;

    /** Computes the factors, the filter and the start state. */
    void design (int fromRate, int toRate, int newPhase);

    /** Makes room for calls of up to maxInput samples (no allocation in process after this). */
    void reserve (int maxInput);

    /** Back to the designed start state: 2h zeros of history, position -phase. */
    void reset() noexcept;

    /** Converts count input samples; returns the number of outputs written.
        The caller provides room for count x up / down + 2 outputs. */
    int process (const double* input, int count, double* output);
};

} // namespace quillarbet

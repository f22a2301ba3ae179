#pragma once

namespace quillarbet
{

/** Modified Bessel function of the first kind, order 0, by its power series
    (at most 60 terms, stopping once a term falls below 1e-18 of the sum). */
double besselI0 (double x) noexcept;

/** The linear-phase FIR pair that carries a circuit from its base rate up to
    `factor` times that rate and back.

    Kaiser-windowed sinc (beta 5) of 20 x factor + 1 taps summing to exactly 1.
    Each direction delays by 10 base-rate samples at every factor, so a circuit's
    oversampling always costs 20 base-rate samples; the board's dry paths rely on it.
    Fixed arrays only: nothing is allocated after construction. Audio thread for
    upsample/downsample; design and reset while no block runs. */
struct Oversampler
{
    static constexpr int maxFactor = 4;
    static constexpr int maxTaps = 20 * maxFactor + 1;
    static constexpr int inputLength = 21;
    static constexpr int maxHistory = 21 * maxFactor;

    int factor = 4;
    int taps = maxTaps;
    int historyLength = maxHistory;
    double coefficients[maxTaps] = {}; // h[k], summing to 1

    // The rings are mirrored (each sample stored at i and i + length) so that every
    // filter window is contiguous: the dot products then need no wrapping.
    double inputHistory[2 * inputLength] = {};
    double outputHistory[2 * maxHistory] = {};
    int inputIndex = 0;  // next write position, 0..20
    int outputIndex = 0; // next write position, 0..historyLength - 1

    // h regrouped per upsampling phase, oldest input first and scaled by the factor;
    // and h reversed for the downsampler, so both run forwards over the windows.
    double phaseTable[maxFactor][inputLength] = {};
    double reversed[maxTaps] = {};

    /** Any factor other than 1 or 2 means 4. Designs the filter, then resets. */
    void design (int newFactor) noexcept;

    /** Clears both histories. */
    void reset() noexcept;

    /** One base-rate sample in, `factor` oversampled samples written to out:
        out[j] = factor x sum over m of x[n - m] h[j + m factor]. */
    void upsample (double v, double* out) noexcept
    {
        inputHistory[inputIndex] = v;
        inputHistory[inputIndex + inputLength] = v;
        const double* window = inputHistory + inputIndex + 1; // x[n - 20] .. x[n]

        for (int j = 0; j < factor; ++j)
            out[j] = dot (window, phaseTable[j], inputLength);

        if (++inputIndex == inputLength)
            inputIndex = 0;
    }

    /** The `factor` oversampled results of one base-rate sample in, one sample out:
        the sum over k of r[newest - (factor - 1) - k] h[k]. The block's newest
        factor - 1 samples enter the following outputs only. */
    double downsample (const double* results) noexcept
    {
        for (int j = 0; j < factor; ++j)
        {
            outputHistory[outputIndex] = results[j];
            outputHistory[outputIndex + historyLength] = results[j];
            if (++outputIndex == historyLength)
                outputIndex = 0;
        }

        // Window of `taps` samples ending at r_0 of this block, oldest first.
        const int end = outputIndex + historyLength - factor + 1; // one past r_0
        return dot (outputHistory + end - taps, reversed, taps);
    }

  private:
    // The sum may run in any order: the filters are linear, and this lets the
    // compiler use vector lanes for the taps.
    static double dot (const double* x, const double* h, int n) noexcept
    {
        double s = 0.0;
#pragma omp simd reduction(+ : s)
        for (int k = 0; k < n; ++k)
            s += x[k] * h[k];
        return s;
    }
};

} // namespace quillarbet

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
    double coefficients[maxTaps] = {};
    double inputHistory[inputLength] = {};
    double outputHistory[maxHistory] = {};
    int inputIndex = 0;
    int outputIndex = 0;

    /** Any factor other than 1 or 2 means 4. Designs the filter, then resets. */
    void design (int newFactor) noexcept;

    /** Clears both histories. */
    void reset() noexcept;

    /** One base-rate sample in, `factor` oversampled samples written to out. */
    void upsample (double v, double* out) noexcept
    {
        inputHistory[inputIndex] = v;
        const double gain = (double) factor;

        for (int j = 0; j < factor; ++j)
        {
            double sum = 0.0;
            int p = inputIndex;

            for (int k = j; k < taps; k += factor)
            {
                sum += inputHistory[p] * coefficients[k];
                p = (p == 0) ? inputLength - 1 : p - 1;
            }

            out[j] = gain * sum;
        }

        inputIndex = (inputIndex + 1) % inputLength;
    }

    /** The `factor` oversampled results of one base-rate sample in, one sample out. */
    double downsample (const double* results) noexcept
    {
        for (int j = 0; j < factor; ++j)
        {
            outputHistory[outputIndex] = results[j];
            outputIndex = (outputIndex + 1) % historyLength;
        }

        int p = (outputIndex + historyLength - factor) % historyLength;
        double sum = 0.0;

        for (int k = 0; k < taps; ++k)
        {
            sum += outputHistory[p] * coefficients[k];
            p = (p == 0) ? historyLength - 1 : p - 1;
        }

        return sum;
    }
};

} // namespace quillarbet

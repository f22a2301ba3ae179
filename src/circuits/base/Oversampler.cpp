/*
 * Computes one windowed-sinc low-pass and stores it in the two layouts that upsample and
 * downsample read. Those tables start at zero, so both give silence until design has run.
 */
#include "Oversampler.h"

#include <cmath>

namespace quillarbet
{

double besselI0 (double x) noexcept
{
    double sum = 1.0;
    double term = 1.0;
    const double half = x * 0.5;

    for (int k = 1; k <= 59; ++k)
    {
        const double r = half / (double)k;
        // Each term follows from the last by (x/2)^2 / k^2, so no factorial can overflow.
        term *= r * r;
        sum += term;

        if (term < 1e-18 * sum)
            break;
    }

    return sum;
}

void Oversampler::design (int newFactor) noexcept
{
    factor = (newFactor == 1 || newFactor == 2) ? newFactor : 4;
    taps = 20 * factor + 1;
    // The downsampling window ends factor - 1 samples before the newest: 20 x 4 + 1 + 3 = 84 at
    // factor 4.
    historyLength = 21 * factor;

    const int centre = 10 * factor;
    const double i0Beta = besselI0 (5.0);
    double sum = 0.0;

    for (int i = 0; i < maxTaps; ++i)
        coefficients[i] = 0.0;

    for (int i = 0; i < taps; ++i)
    {
        const double d = (double)(i - centre);
        const double x = d / (double)factor;

        double s;
        // Avoids 0/0 at the centre; factor 1 becomes an exact 10-sample delay.
        if (std::abs (x) < 1e-12)
            s = 1.0;
        else if (factor == 1)
            s = 0.0;
        else
            s = std::sin (M_PI * x) / (M_PI * x);

        const double r = d / (double)centre;
        const double w = besselI0 (5.0 * std::sqrt (std::fmax (0.0, 1.0 - r * r))) / i0Beta;

        coefficients[i] = w * s / (double)factor;
        sum += coefficients[i];
    }

    for (int i = 0; i < taps; ++i)
        coefficients[i] /= sum;

    for (auto& row : phaseTable)
        for (auto& v : row)
            v = 0.0;
    for (auto& v : reversed)
        v = 0.0;

    // Phase 0 gets 21 taps, the others 20, leaving their oldest slot zero.
    for (int j = 0; j < factor; ++j)
        for (int m = 0; j + m * factor < taps; ++m)
            phaseTable[j][inputLength - 1 - m] = (double)factor * coefficients[j + m * factor];

    for (int k = 0; k < taps; ++k)
        reversed[taps - 1 - k] = coefficients[k];

    // The output ring's mirror offset depends on historyLength, so old contents no longer fit.
    reset();
}

void Oversampler::reset() noexcept
{
    for (auto& v : inputHistory)
        v = 0.0;
    for (auto& v : outputHistory)
        v = 0.0;
    inputIndex = 0;
    outputIndex = 0;
}

} // namespace quillarbet

/*
 * Converts a sample stream by stepping through source time in units of 1/up sample and taking one
 * dot product per output. design builds the coefficient table and ends in reset; reserve depends
 * on the halfLength that design sets, so it comes after. Between process calls, history,
 * inputCount and position carry the stream, so block boundaries leave no seam.
 */
#include "PolyphaseResampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quillarbet
{

double resamplerBesselI0 (double x) noexcept
{
    double sum = 1.0;
    double term = 1.0;

    for (int m = 1; m <= 39; ++m)
    {
        // The ratio of successive series terms is (x / 2m)^2, which avoids computing powers and
        // factorials separately.
        const double r = x / (2.0 * (double)m);
        term *= r * r;
        sum += term;
    }

    return sum;
}

void PolyphaseResampler::design (int fromRate, int toRate, int newPhase)
{
    // 44100 to 48000 has gcd 300, giving up = 160 and down = 147.
    const int g = std::gcd (fromRate, toRate);
    up = toRate / g;
    down = fromRate / g;
    phase = newPhase;

    const double lower = (double)std::min (fromRate, toRate);
    const double edge = std::min (0.45 * lower, 20000.0);
    const double transition = lower - 2.0 * edge;

    // Kaiser's length estimate for about 100 dB of stop band, halved (2.285 x 2 pi).
    halfLength = (int)std::ceil (46.0 / (transition * 14.357078426905355 / (double)fromRate));

    const double beta = 10.06126;
    const double i0Beta = resamplerBesselI0 (beta);
    // Below 1 when the rate drops, which widens the sinc so that it cuts at half the target rate.
    const double cutoff = lower / (double)fromRate;
    const int n = 2 * halfLength;
    const double h = (double)halfLength;

    coefficients.assign ((size_t)up * (size_t)n, 0.0);

    for (int i = 0; i < up; ++i)
    {
        double* row = coefficients.data() + (size_t)i * (size_t)n;
        double sum = 0.0;

        for (int k = 0; k < n; ++k)
        {
            const double u = (double)(k - halfLength + 1) - (double)i / (double)up;
            const double window =
                std::abs (u) >= h ? 0.0 : resamplerBesselI0 (beta * std::sqrt (1.0 - (u / h) * (u / h))) / i0Beta;
            const double w = u * cutoff;
            const double sinc = std::abs (w) < 1e-12 ? 1.0 : std::sin (M_PI * w) / (M_PI * w);
            row[k] = sinc * window;
            sum += row[k];
        }

        // Unit sum per branch gives every phase the same DC gain, so a constant input stays
        // constant.
        for (int k = 0; k < n; ++k)
            row[k] /= sum;
    }

    reset();
}

void PolyphaseResampler::reserve (int maxInput)
{
    const size_t wanted = (size_t)(2 * halfLength) + (size_t)std::max (maxInput, 0);
    if (scratch.capacity() < wanted)
        scratch.reserve (wanted);
}

void PolyphaseResampler::reset() noexcept
{
    history.assign ((size_t)(2 * halfLength), 0.0);
    inputCount = 0;
    position = -phase;
}

int PolyphaseResampler::process (const double* input, int count, double* output)
{
    if (count <= 0)
        return 0;

    const int n = 2 * halfLength;
    scratch.resize ((size_t)n + (size_t)count);
    std::copy (history.begin(), history.end(), scratch.begin());
    std::copy (input, input + count, scratch.begin() + n);

    const int64_t first = inputCount;
    inputCount += count;

    const int64_t L = up;
    int written = 0;

    for (;;)
    {
        // floor division, also for the negative positions a phase starts with
        int64_t d = position / L;
        // C++ division truncates: position -1 with L = 3 gives d = 0, corrected to -1, so the
        // branch p is 2.
        if (position % L != 0 && position < 0)
            --d;

        // Source sample d has not arrived; position is kept and the next call resumes here.
        if (d > inputCount - 1)
            break;

        const int64_t p = position - L * d;
        // Places sample d under the branch's last tap.
        const int64_t start = d - first + 1;
        double out = 0.0;

        if (start >= 0)
        {
            // Summed in any order (vector lanes): the filter is linear.
            const double* c = coefficients.data() + (size_t)p * (size_t)n;
            const double* s = scratch.data() + start;
#pragma omp simd reduction(+ : out)
            for (int j = 0; j < n; ++j)
                out += c[j] * s[j];
        }

        output[written++] = out;
        position += down;
    }

    // Even when count is below n this is right, since scratch also holds the older history.
    std::copy (scratch.end() - n, scratch.end(), history.begin());
    return written;
}

} // namespace quillarbet

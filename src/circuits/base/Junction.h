#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace quillarbet
{

/** Thermal voltage used by every junction model, in volts. */
constexpr double thermalVoltage = 0.025852;

/** Limited exponential for junction equations: exp(z) below 40, then its
    linear continuation e^40 (z - 39). Keeps a Newton iterate that starts far
    into forward bias finite, without changing the device anywhere it conducts
    a physical current. */
inline double lexp (double z) noexcept
{
    constexpr double e40 = 2.3538526683702e17;
    return z < 40.0 ? std::exp (z) : e40 * (z - 39.0);
}

/** The derivative of lexp: exp(z) below 40, then e^40. */
inline double lexpSlope (double z) noexcept
{
    return z < 40.0 ? std::exp (z) : lexp (40.0);
}

/** lexp of count values at once (z and values may not overlap), within a few units
    in the last place of lexp: the same exponential written so that the compiler runs
    it in vector lanes. Below -700 it returns e^-700 instead of the few denormals that
    std::exp would. */
inline void lexpEach (const double* z, double* values, int count) noexcept
{
    constexpr double e40 = 2.3538526683702e17;
    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2High = 6.93145751953125e-1, ln2Low = 1.42860682030941723212e-6;
    constexpr double shifter = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer
#pragma omp simd
    for (int k = 0; k < count; ++k)
    {
        const double zk = z[k];
        const double x = zk < -700.0 ? -700.0 : (zk < 40.0 ? zk : 40.0);

        // x = n ln 2 + r with |r| <= ln 2 / 2, then e^r by its [6/6] Pade approximant
        // (E + r O) / (E - r O), whose error there is far below a unit in the last place.
        const double shifted = x * log2e + shifter;
        const double n = shifted - shifter;
        const double r = (x - n * ln2High) - n * ln2Low;
        const double r2 = r * r;
        const double even = 1.0 + r2 * (5.0 / 44.0 + r2 * (1.0 / 792.0 + r2 * (1.0 / 665280.0)));
        const double odd = r * (0.5 + r2 * (1.0 / 66.0 + r2 * (1.0 / 15840.0)));
        const double p = (even + odd) / (even - odd);

        // 2^n from n's low bits in the shifted sum, moved into the exponent field.
        std::uint64_t bits;
        std::memcpy (&bits, &shifted, sizeof bits);
        bits = (bits << 52) + (std::uint64_t (1023) << 52);
        double scale;
        std::memcpy (&scale, &bits, sizeof scale);

        values[k] = zk < 40.0 ? p * scale : e40 * (zk - 39.0);
    }
}

} // namespace quillarbet

#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
namespace detail
{
    /** e^x in both lanes, for x within +-700, to two units in the last place. */
    inline __m128d expLanes (__m128d x) noexcept
    {
        constexpr double log2e = 1.4426950408889634074;
        constexpr double ln2High = 6.93145751953125e-1, ln2Low = 1.42860682030941723212e-6;
        constexpr double shifter = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer
        const auto constant = [] (double c) noexcept { return _mm_set1_pd (c); };

        // x = n ln 2 + r with |r| <= ln 2 / 2, then e^r by its [6/6] Pade approximant
        // (E + r O) / (E - r O), whose error there is far below a unit in the last place.
        const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, constant (log2e)), constant (shifter));
        const __m128d n = _mm_sub_pd (shifted, constant (shifter));
        const __m128d r =
            _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (n, constant (ln2High))), _mm_mul_pd (n, constant (ln2Low)));
        const __m128d r2 = _mm_mul_pd (r, r);
        __m128d even = _mm_add_pd (constant (1.0 / 792.0), _mm_mul_pd (r2, constant (1.0 / 665280.0)));
        even = _mm_add_pd (constant (5.0 / 44.0), _mm_mul_pd (r2, even));
        even = _mm_add_pd (constant (1.0), _mm_mul_pd (r2, even));
        __m128d odd = _mm_add_pd (constant (1.0 / 66.0), _mm_mul_pd (r2, constant (1.0 / 15840.0)));
        odd = _mm_mul_pd (r, _mm_add_pd (constant (0.5), _mm_mul_pd (r2, odd)));
        const __m128d p = _mm_div_pd (_mm_add_pd (even, odd), _mm_sub_pd (even, odd));

        // 2^n from n's low bits in the shifted sum, moved into the exponent field.
        const __m128i bits =
            _mm_add_epi64 (_mm_slli_epi64 (_mm_castpd_si128 (shifted), 52), _mm_set1_epi64x ((long long)1023 << 52));
        return _mm_mul_pd (p, _mm_castsi128_pd (bits));
    }
} // namespace detail
#endif

/** lexp of count values at once (z and values may not overlap), within two units in
    the last place of lexp, two at a time in vector lanes where the processor has them.
    Below -700 the lanes return e^-700 instead of the few denormals that std::exp would. */
inline void lexpEach (const double* z, double* values, int count) noexcept
{
    int k = 0;
#if defined(__SSE2__)
    constexpr double e40 = 2.3538526683702e17;
    const auto constant = [] (double c) noexcept { return _mm_set1_pd (c); };
    for (; k + 2 <= count; k += 2)
    {
        const __m128d zk = _mm_loadu_pd (z + k);
        const __m128d exponential = detail::expLanes (_mm_min_pd (_mm_max_pd (zk, constant (-700.0)), constant (40.0)));
        const __m128d linear = _mm_mul_pd (constant (e40), _mm_sub_pd (zk, constant (39.0)));
        const __m128d below = _mm_cmplt_pd (zk, constant (40.0));
        _mm_storeu_pd (values + k, _mm_or_pd (_mm_and_pd (below, exponential), _mm_andnot_pd (below, linear)));
    }
#endif
    for (; k < count; ++k)
        values[k] = lexp (z[k]);
}

/** The plain exponentials of a and b at once, within two units in the last place for
    arguments within +-700 (beyond, the lanes hold e^+-700 where std::exp would overflow
    or go denormal). */
inline void expPair (double a, double b, double& expA, double& expB) noexcept
{
#if defined(__SSE2__)
    const __m128d x = _mm_min_pd (_mm_max_pd (_mm_set_pd (b, a), _mm_set1_pd (-700.0)), _mm_set1_pd (700.0));
    const __m128d e = detail::expLanes (x);
    expA = _mm_cvtsd_f64 (e);
    expB = _mm_cvtsd_f64 (_mm_unpackhi_pd (e, e));
#else
    expA = std::exp (a);
    expB = std::exp (b);
#endif
}

} // namespace quillarbet

#pragma once

#include <cmath>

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

} // namespace quillarbet

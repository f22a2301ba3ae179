#pragma once

#include <cmath>

namespace quillarbet
{

/** First-order section in transposed direct form II: y = b0 x + s, s = b1 x - a1 y. */
struct FirstOrderSection
{
    double b0 = 1.0, b1 = 0.0, a1 = 0.0;
    double state = 0.0;

    /** Bilinear high-pass with w = tan(pi fc / rate) already computed (pre-warped). */
    void setHighPassFromWarped (double w) noexcept
    {
        b0 = 1.0 / (1.0 + w);
        b1 = -1.0 / (1.0 + w);
        a1 = (w - 1.0) / (1.0 + w);
    }

    /** Pre-warped bilinear high-pass with its corner at fc Hz. */
    void setHighPass (double fc, double rate) noexcept { setHighPassFromWarped (std::tan (M_PI * fc / rate)); }

    void reset() noexcept { state = 0.0; }

    double process (double x) noexcept
    {
        const double y = x * b0 + state;
        state = x * b1 - y * a1;
        return y;
    }
};

/** Second-order section in transposed direct form II. */
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    void reset() noexcept { s1 = s2 = 0.0; }

    double process (double x) noexcept
    {
        const double y = x * b0 + s1;
        s1 = x * b1 - y * a1 + s2;
        s2 = x * b2 - y * a2;
        return y;
    }
};

} // namespace quillarbet

#pragma once

#include <cmath>
#include <cstddef>

namespace quillarbet
{

/** First-order section in transposed direct form II: y = b0 x + s, s = b1 x - a1 y. */
struct FirstOrderSection
{
    double b0 = 1.0, b1 = 0.0, a1 = 0.0;
    double state = 0.0;

    static constexpr int coefficientCount = 3;
    double* coefficients() noexcept { return &b0; }
    const double* coefficients() const noexcept { return &b0; }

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

    static constexpr int coefficientCount = 5;
    double* coefficients() noexcept { return &b0; }
    const double* coefficients() const noexcept { return &b0; }

    void reset() noexcept { s1 = s2 = 0.0; }

    double process (double x) noexcept
    {
        const double y = x * b0 + s1;
        s1 = x * b1 - y * a1 + s2;
        s2 = x * b2 - y * a2;
        return y;
    }
};

static_assert (offsetof (FirstOrderSection, a1) == 2 * sizeof (double), "the coefficients must be contiguous");
static_assert (offsetof (BiquadSection, a2) == 4 * sizeof (double), "the coefficients must be contiguous");

/** Samples over which a new setting glides in: the board's sub-block, so that a knob
    that moves once per sub-block moves smoothly. */
constexpr int glideSamples = 32;

/** A gain that reaches a new value in equal steps over the first glideSamples samples of
    a process call instead of jumping to it: a volume knob that steps once per sub-block
    makes zipper noise. */
struct GainGlide
{
    double applied = 1.0; // the gain in use now
    double step = 0.0;
    int remaining = 0;

    /** Before a call of `count` samples, towards `target`. */
    void begin (double target, int count) noexcept
    {
        remaining = count < glideSamples ? count : glideSamples;
        step = remaining > 0 ? (target - applied) / remaining : 0.0;
    }

    /** The gain for the next sample. */
    double next() noexcept
    {
        if (remaining > 0)
        {
            --remaining;
            applied += step;
        }
        return applied;
    }

    /** After the call, and on reset: exactly the target, no rounding left over. */
    void end (double target) noexcept
    {
        applied = target;
        step = 0.0;
        remaining = 0;
    }
};

/** Moves a filter section's coefficients to new ones in equal steps, one per sample,
    over the first glideSamples base-rate samples of the next process call. A section in
    transposed direct form whose coefficients jump while its states still hold the old
    filter's makes a click when a knob glides.

    Use: new coefficients are written into the section as usual, then retarget with a copy
    of the section from before; begin and advance (every sample of the section's rate)
    while processing; end after the call and on reset. */
template <typename Section> struct CoefficientGlide
{
    static constexpr int count = Section::coefficientCount;
    double target[count] = {};
    double step[count] = {};
    int remaining = 0;
    bool moving = false;

    /** The section goes back to the coefficients it had `before` and will move to those
        just written into it. */
    void retarget (Section& section, const Section& before) noexcept
    {
        double* c = section.coefficients();
        const double* old = before.coefficients();
        for (int k = 0; k < count; ++k)
        {
            target[k] = c[k];
            c[k] = old[k];
        }
        moving = true;
    }

    /** Before a call of `samples` base-rate samples, each `factor` section samples. */
    void begin (const Section& section, int samples, int factor) noexcept
    {
        remaining = moving ? (samples < glideSamples ? samples : glideSamples) * factor : 0;
        const double* c = section.coefficients();
        for (int k = 0; k < count; ++k)
            step[k] = remaining > 0 ? (target[k] - c[k]) / remaining : 0.0;
    }

    void advance (Section& section) noexcept
    {
        if (remaining <= 0)
            return;
        --remaining;
        double* c = section.coefficients();
        for (int k = 0; k < count; ++k)
            c[k] += step[k];
    }

    /** The section takes the target exactly (after a call, and on reset). */
    void end (Section& section) noexcept
    {
        if (!moving)
            return;
        double* c = section.coefficients();
        for (int k = 0; k < count; ++k)
            c[k] = target[k];
        moving = false;
        remaining = 0;
    }
};

} // namespace quillarbet

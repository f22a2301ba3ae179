#include "ScreamerCircuit.h"

#include "../base/Junction.h"

#include <algorithm>
#include <cmath>

namespace quillarbet
{

double screamerBassCap (int choice) noexcept
{
    switch (choice)
    {
    case 1:
        return 69e-9;
    case 2:
        return 115e-9;
    case 3:
        return 22e-9;
    default:
        return 47e-9;
    }
}

void ScreamerCircuit::prepare (double rate) noexcept
{
    sampleRate = rate;
    inputBlocker.setHighPassFromWarped (std::tan (51.20796025351363 / rate)); // pi x 16.3 Hz
    updateCoefficients();
    reset();
}

void ScreamerCircuit::reset() noexcept
{
    inputBlocker.reset();
    inputNetwork.reset();
    outputCoupling.reset();
    toneFilter.reset();
    groundCapVoltage = groundCurrent = 0.0;
    diodeVoltage = 0.0;
    feedbackCapCurrent = 0.0;
    diodeStateKnown = false;
    levelGlide.end (levelGain);
    toneGlide.end (toneFilter);
    oversampler.reset();
}

void ScreamerCircuit::updateCoefficients() noexcept
{
    const double F = (double)oversampler.factor;
    const double R = sampleRate;

    groundResistor = gainResistor;
    groundCapStep = 1.0 / (2.0 * F * R * bassCap);
    groundLegConductance = 1.0 / (groundCapStep + groundResistor);
    feedbackCapFactor = F * R * feedbackCap;

    const double d = std::clamp (drive, 0.0, 1.0);
    feedbackResistance = std::pow (d, 2.75) * drivePot + 51000.0;
    feedbackConductance = 1.0 / feedbackResistance;
    diodeExponent = 1.0 / (diodeN * thermalVoltage);
    diodeExponent2 = 1.0 / (diodeN2 * thermalVoltage);
    diodeStateKnown = false; // the diodes or the feedback may have changed

    double seriesOut, seriesIn, levelShunt, outputResistor;
    switch (version)
    {
    case 0:
        seriesOut = 470.0;
        seriesIn = 220.0;
        levelShunt = 170000.0;
        outputResistor = 100000.0;
        break;
    case 1:
        seriesOut = 100.0;
        seriesIn = 0.0;
        levelShunt = 510000.0;
        outputResistor = 10000.0;
        break;
    default:
        seriesOut = 470.0;
        seriesIn = 0.0;
        levelShunt = 510000.0;
        outputResistor = 100000.0;
        break;
    }

    // Coupling network: 1 uF into 10k (plus the series resistor of the version).
    const double rin = 10000.0 + seriesIn;
    inputNetwork.setHighPassFromWarped (std::tan (M_PI / (6.283185307179586e-6 * rin) / R));
    inputGain = 10000.0 / rin;

    outputCoupling.setHighPassFromWarped (std::tan ((version == 0 ? 0.94 : 3.1) * M_PI / R));

    // Tone pot taper.
    const double t = std::clamp (tone, 0.0, 1.0);
    const double B = t <= 0.5 ? 0.5 * std::pow (2.0 * t, 2.84) : 1.0 - 0.5 * std::pow (2.0 * (1.0 - t), 2.84);

    // Tone network (1 + s tau1) / (1.1 + s tau2 + s^2 tau3), bilinear without pre-warping.
    const double D = (1.0 - B) * B * 20000.0 + 220.0;
    const double tau1 = (B * 1000.0 + D) * 2.2e-7;
    const double tau2 = D * 2.42e-7 + toneCap * 1000.0 + (1.0 - B) * 1000.0 * 2.2e-7;
    const double tau3 = toneCap * 1000.0 * 2.2e-7 * D;
    const double K = 2.0 * F * R;
    const double den = 1.1 + tau2 * K + tau3 * K * K;
    const auto toneBefore = toneFilter;
    toneFilter.b0 = (1.0 + tau1 * K) / den;
    toneFilter.b1 = 2.0 / den;
    toneFilter.b2 = (1.0 - tau1 * K) / den;
    toneFilter.a1 = (2.2 - 2.0 * tau3 * K * K) / den;
    toneFilter.a2 = (1.1 - tau2 * K + tau3 * K * K) / den;
    toneGlide.retarget (toneFilter, toneBefore);

    // Volume pot with the level shunt across its lower leg, into the output resistor.
    const double v = level;
    const double lower = v * 100000.0;
    const double L = lower > 0.0 ? lower * levelShunt / (lower + levelShunt) : 0.0;
    const double upper = (1.0 - v) * 100000.0 + L;
    const double J = outputResistor * 1e6 / (outputResistor + 1e6);
    levelGain = L / (upper + 1000.0) * J / (J + seriesOut);
}

ScreamerCircuit::DiodeCurrent ScreamerCircuit::diodeCurrent (double B) const noexcept
{
    // Shockley pair: Id = Is (e^(B/nVt) - 1) - Is2 (e^(-B/nVt2) - 1), the symmetric
    // pair's -1 terms cancelling. Below the linear continuation one exponential
    // serves both directions of the symmetric pair.
    const double e1 = diodeExponent;

    if (asymmetric)
    {
        const double e2 = diodeExponent2;
        const double f1 = lexp (B * e1), f2 = lexp (-B * e2);
        return {diodeIs * (f1 - 1.0) - diodeIs2 * (f2 - 1.0), diodeIs * e1 * f1 + diodeIs2 * e2 * f2,
                diodeIs * e1 * e1 * f1 - diodeIs2 * e2 * e2 * f2};
    }

    const double z = B * e1;
    double f1, f2;
    if (std::abs (z) < 40.0)
    {
        f1 = std::exp (z);
        f2 = 1.0 / f1;
    }
    else
    {
        f1 = lexp (z);
        f2 = lexp (-z);
    }

    const double current = diodeIs * (f1 - f2);
    return {current, diodeIs * e1 * (f1 + f2), e1 * e1 * current};
}

ScreamerCircuit::DiodeCurrent ScreamerCircuit::diodeCurrentAfterStep (const DiodeCurrent& d, double step) noexcept
{
    // First order in a step below the Newton tolerance: far more exact than the solve.
    return {d.current + d.slope * step, d.slope + d.curvature * step, d.curvature};
}

ScreamerCircuit::Solution ScreamerCircuit::solveFeedback (double i, double previousI) noexcept
{
    // Feedback network (resistor, capacitor and diodes in parallel) carries the gain
    // leg's current i. Trapezoidal capacitor: 2 C/T (B - B') = iC + iC', so
    //   f (B) = (B - B') C/T - (i - B / R - Id (B)) / 2 - iC' / 2.
    const double previous = diodeVoltage;
    const double stopBelow = newtonTolerance > 1e-6 ? newtonTolerance : 1e-12;
    const double linear = -0.5 * i - 0.5 * feedbackCapCurrent - previous * feedbackCapFactor;
    const double linearSlope = 0.5 * feedbackConductance + feedbackCapFactor;
    constexpr int maxIterations = 60;
    double B = previous;
    int n = 0;

    if (diodeStateKnown)
    {
        // At the start point the diode current needs no exponential: the last sample
        // left iC' = i' - B' / R - Id (B'), so f (B') = -(i - i') / 2 - iC'.
        const double f = -0.5 * (i - previousI) - feedbackCapCurrent;
        const double step = std::clamp (-f / (linearSlope + 0.5 * diodeSlope), -0.2, 0.2);
        B += step;
        ++lastIterations;
        n = 1;

        if (std::abs (step) < stopBelow)
        {
            const DiodeCurrent atStart{previousI - previous * feedbackConductance - feedbackCapCurrent, diodeSlope,
                                       diodeCurvature};
            return {B, diodeCurrentAfterStep (atStart, step)};
        }
    }

    if (!asymmetric)
    {
        // Symmetric pair: Id = Is (w - 1 / w) with w = e^(B / nVt). Scaling f and f' by w
        // leaves one division per iteration instead of two.
        const double e1 = diodeExponent;
        const double halfIs = 0.5 * diodeIs;

        for (; n < maxIterations; ++n)
        {
            const double z = B * e1;
            if (std::abs (z) >= 40.0)
                break; // far outside conduction: the limited exponentials below

            const double w = std::exp (z);
            const double w2 = w * w;
            const double fw = (linear + B * linearSlope) * w + halfIs * (w2 - 1.0);
            const double dfw = linearSlope * w + halfIs * e1 * (w2 + 1.0);
            const double step = std::clamp (-fw / dfw, -0.2, 0.2);
            B += step;
            ++lastIterations;

            if (std::abs (step) < stopBelow)
            {
                const double inverse = 1.0 / w;
                const double current = diodeIs * (w - inverse);
                return {B, diodeCurrentAfterStep ({current, diodeIs * e1 * (w + inverse), e1 * e1 * current}, step)};
            }
        }
    }

    for (; n < maxIterations; ++n)
    {
        const auto d = diodeCurrent (B);
        const double f = linear + B * linearSlope + 0.5 * d.current;
        const double df = linearSlope + 0.5 * d.slope;
        const double step = std::clamp (-f / df, -0.2, 0.2);
        B += step;
        ++lastIterations;

        if (std::abs (step) < stopBelow)
            return {B, diodeCurrentAfterStep (d, step)};
    }

    return {B, diodeCurrent (B)};
}

void ScreamerCircuit::process (double* buffer, int count) noexcept
{
    const int F = oversampler.factor;
    double up[Oversampler::maxFactor];
    double results[Oversampler::maxFactor];
    lastIterations = 0;

    levelGlide.begin (levelGain, count);
    toneGlide.begin (toneFilter, count, F);
    const bool toneMoving = toneGlide.moving;

    for (int s = 0; s < count; ++s)
    {
        double x = buffer[s] * inputVolts;
        x = inputNetwork.process (inputBlocker.process (x)) * inputGain;
        oversampler.upsample (x, up);

        for (int j = 0; j < F; ++j)
        {
            const double t = up[j];

            // Gain leg: gainResistor in series with bassCap to ground (trapezoidal).
            const double previousI = groundCurrent;
            const double i = (t - groundCapVoltage - previousI * groundCapStep) * groundLegConductance;
            groundCapVoltage += (previousI + i) * groundCapStep;
            groundCurrent = i;

            const auto solved = solveFeedback (i, previousI);

            // The op-amp cannot swing past its rail: the output t + B stays within +-rail.
            const double B = std::clamp (solved.voltage, -rail - t, rail - t);

            if (B != solved.voltage)
            {
                // With the rail binding, the diode current at the forced B is not what
                // flows (the loop is open); the capacitor only follows its own charge.
                feedbackCapCurrent = 2.0 * feedbackCapFactor * (B - diodeVoltage) - feedbackCapCurrent;
                diodeStateKnown = false;
            }
            else
            {
                feedbackCapCurrent = i - B * feedbackConductance - solved.diode.current;
                diodeSlope = solved.diode.slope;
                diodeCurvature = solved.diode.curvature;
                diodeStateKnown = true;
            }

            diodeVoltage = B;
            if (toneMoving)
                toneGlide.advance (toneFilter);
            results[j] = toneFilter.process (std::clamp (t + B, -rail, rail));
        }

        const double y = oversampler.downsample (results) * levelGlide.next();
        buffer[s] = outputCoupling.process (y) / inputVolts;
    }

    levelGlide.end (levelGain);
    toneGlide.end (toneFilter);
}

} // namespace quillarbet

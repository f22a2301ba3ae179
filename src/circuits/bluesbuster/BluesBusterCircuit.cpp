#include "BluesBusterCircuit.h"

#include "../base/Junction.h"

#include <algorithm>
#include <cmath>

namespace quillarbet
{

namespace
{
    constexpr double firstStageFeedbackCap = 47e-12; // across the gain pot's lower part
    constexpr double legSeriesResistor = 10000.0;    // between the gain pot and the bass cap
    constexpr double volumePot = 100000.0;           // audio taper
    constexpr double volumeLoad = 1e6;               // what the output sees
    constexpr double tonePot = 25000.0;
    constexpr double toneStop = 1000.0; // in series with the pot's upper part
    constexpr double toneNetworkCap = 1e-8;
    constexpr double toneSeriesResistor = 6800.0;
    constexpr double maximumStep = 0.3; // volts per Newton step

    struct PairSolution
    {
        double voltage; // V across the pair
        double current; // Is (e^(V/nVt) - e^(-V/nVt)) there
    };

    /** Solves scale x Is (e^(V e) - e^(-V e)) + conductance x V = drive for V by Newton's
        method from `start`: an antiparallel diode pair (e = 1 / nVt) loaded by a linear
        network. The left side rises monotonically in V, so the root is unique; steps are
        limited to 0.3 V. Multiplying the equation by w = e^(V e) leaves one exponential and
        one division per iteration. */
    PairSolution solvePair (double start, double scale, double conductance, double drive, double is, double e,
                            int maxIterations, double stopBelow, long long& iterations) noexcept
    {
        const double scaledIs = scale * is;
        double V = start;

        for (int n = 0; n < maxIterations; ++n)
        {
            const double z = V * e;
            double step, current, slope;

            if (std::abs (z) < 40.0)
            {
                const double w = std::exp (z);
                const double w2 = w * w;
                const double fw = scaledIs * (w2 - 1.0) + (conductance * V - drive) * w;
                const double dfw = scaledIs * e * (w2 + 1.0) + conductance * w;
                step = std::clamp (-fw / dfw, -maximumStep, maximumStep);

                if (std::abs (step) >= stopBelow)
                {
                    V += step;
                    ++iterations;
                    continue;
                }

                const double inverse = 1.0 / w;
                current = is * (w - inverse);
                slope = is * e * (w + inverse);
            }
            else
            {
                // Far beyond any physical current: the exponentials' linear continuation
                // keeps the iterate finite on its way back.
                current = is * (lexp (z) - lexp (-z));
                slope = is * e * (lexpSlope (z) + lexpSlope (-z));
                const double f = scale * current + conductance * V - drive;
                step = std::clamp (-f / (scale * slope + conductance), -maximumStep, maximumStep);

                if (std::abs (step) >= stopBelow)
                {
                    V += step;
                    ++iterations;
                    continue;
                }
            }

            // Converged: the step is far below the solve's accuracy, so the current moves
            // with it to first order.
            ++iterations;
            return {V + step, current + slope * step};
        }

        return {V, is * (lexp (V * e) - lexp (-V * e))};
    }
} // namespace

void BluesBusterCircuit::prepare (double rate) noexcept
{
    sampleRate = rate;
    inputHighPass.setHighPassFromWarped (std::tan (49.95132319207771 / rate));  // pi x 15.9 Hz
    outputHighPass.setHighPassFromWarped (std::tan (5.026548245743669 / rate)); // pi x 1.6 Hz
    updateCoefficients();
    reset();
}

void BluesBusterCircuit::reset() noexcept
{
    inputHighPass.reset();
    outputHighPass.reset();
    gainNetwork.reset();
    feedbackFilter.reset();
    toneFilter.reset();
    legCapVoltage = legCurrent = 0.0;
    diodeVoltage = 0.0;
    hardClipVoltage = 0.0;
    levelGlide.end (levelGain);
    oversampler.reset();
}

void BluesBusterCircuit::updateCoefficients() noexcept
{
    const double F = (double)oversampler.factor;
    const double R = sampleRate;
    const double K = 2.0 * F * R;
    const double K2 = 2.0 * R;

    const double g = std::clamp (gain, 0.0, 1.0);
    const double t = std::clamp (tone, 0.0, 1.0);
    rail = supply * 0.5 - headroom;

    // First stage ground leg: Ca in series with Ra parallel to (Rb + Cb), an admittance
    //   H(s) = (s Ca + s^2 Ca Cb (Ra + Rb)) / (1 + s (Cb (Ra + Rb) + Ca Ra) + s^2 Ca Cb Ra Rb).
    {
        const double Ra = legResistorA, Rb = legResistorB, Ca = legCapA, Cb = legCapB;
        const double n1 = Ca, n2 = Ca * Cb * (Ra + Rb);
        const double d1 = Cb * (Ra + Rb) + Ca * Ra, d2 = Ca * Cb * Ra * Rb;
        const double den = 1.0 + K * d1 + K * K * d2;
        gainNetwork.b0 = (K * n1 + K * K * n2) / den;
        gainNetwork.b1 = -2.0 * K * K * n2 / den;
        gainNetwork.b2 = (-K * n1 + K * K * n2) / den;
        gainNetwork.a1 = (2.0 - 2.0 * K * K * d2) / den;
        gainNetwork.a2 = (1.0 - K * d1 + K * K * d2) / den;
    }

    // First stage feedback: Rg parallel to 47 pF, Rg / (1 + s Rg C).
    {
        const double Rg = gainPot * g;
        const double A = Rg * firstStageFeedbackCap * K;
        feedbackFilter.b0 = feedbackFilter.b1 = Rg / (1.0 + A);
        feedbackFilter.a1 = (1.0 - A) / (1.0 + A);
    }

    // Coupling leg into the second stage: the rest of the gain pot, 10k and the bass cap.
    legCapStep = 1.0 / (K * bassCap);
    legResistance = (1.0 - g) * gainPot + legSeriesResistor;
    legConductance = 1.0 / (legCapStep + legResistance);
    feedbackConductance = 1.0 / feedbackResistor;
    diodeExponent = diodeCount > 0 ? 1.0 / ((double)diodeCount * diodeN * thermalVoltage) : 0.0;

    // Volume pot, audio taper, its lower part loaded by 1 MOhm.
    const double v = std::clamp (level, 0.0, 1.0);
    const double T = (std::pow (10.0, 2.0 * v) - 1.0) / 99.0;
    const double E = T * volumePot;
    const double P = E > 0.0 ? E * volumeLoad / (E + volumeLoad) : 0.0;
    const double total = (1.0 - T) * volumePot + P;
    levelGain = P / total;
    const double Y = 1.0 / total; // the volume network's input admittance loads the tone network

    // Tone network (1 + s Ht) / (Ct + s Kt + s^2 Qt), bilinear at the base rate.
    const double Ht = t * tonePot * toneNetworkCap;
    const double Wu = (1.0 - t) * tonePot + toneStop;
    const double Gs = (t * tonePot + Wu) * toneNetworkCap;
    const double Kt = (Y * toneSeriesResistor + 1.0) * Gs + toneCap * toneSeriesResistor + toneCap * Wu + Wu * Y * Ht;
    const double Ct = Wu * Y + Y * toneSeriesResistor + 1.0;
    const double Qt = Gs * toneSeriesResistor * toneCap + toneCap * Wu * Ht;
    const double den = Kt * K2 + Ct + Qt * K2 * K2;
    toneFilter.b0 = (1.0 + Ht * K2) / den;
    toneFilter.b1 = 2.0 / den;
    toneFilter.b2 = (1.0 - Ht * K2) / den;
    toneFilter.a1 = (2.0 * Ct - 2.0 * Qt * K2 * K2) / den;
    toneFilter.a2 = (Ct - Kt * K2 + Qt * K2 * K2) / den;
}

double BluesBusterCircuit::clippingStage (double i) noexcept
{
    // Inverting stage: the current i into the virtual earth flows through the feedback
    // resistor and, in parallel, the diodes in series with 6.8k. With V across the diodes:
    //   (Id (V) x 6.8k + V) / Rf + Id (V) = i,   Vout = -(Id (V) x 6.8k + V).
    double across;

    if (diodeCount < 1)
    {
        diodeVoltage = i * feedbackResistor;
        across = diodeVoltage;
    }
    else
    {
        const double scale = 1.0 + seriesResistor * feedbackConductance;
        const auto solved = solvePair (diodeVoltage, scale, feedbackConductance, i, diodeIs, diodeExponent, 80,
                                       stopBelow(), lastIterations);
        diodeVoltage = solved.voltage;
        across = solved.current * seriesResistor + solved.voltage;
    }

    return std::clamp (-across, -rail, rail);
}

double BluesBusterCircuit::hardClipStage (double volts) noexcept
{
    // Is (e^(U/nVt) - e^(-U/nVt)) + (U - volts) / 1k = 0.
    constexpr double conductance = 1.0 / hardClipResistor;
    const auto solved = solvePair (hardClipVoltage, 1.0, conductance, volts * conductance, hardClipIs,
                                   1.0 / hardClipEmissionVolts, 60, stopBelow(), lastIterations);
    hardClipVoltage = solved.voltage;
    return solved.voltage;
}

void BluesBusterCircuit::process (double* buffer, int count) noexcept
{
    const int F = oversampler.factor;
    double up[Oversampler::maxFactor];
    double results[Oversampler::maxFactor];
    lastIterations = 0;

    levelGlide.begin (levelGain, count);

    for (int s = 0; s < count; ++s)
    {
        oversampler.upsample (inputHighPass.process (buffer[s] * inputVolts), up);

        for (int j = 0; j < F; ++j)
        {
            // First stage: the follower plus the feedback's share of the ground-leg current.
            const double x = up[j];
            const double Va = std::clamp (x + feedbackFilter.process (gainNetwork.process (x)), -rail, rail);

            // Coupling leg, R in series with the bass cap (trapezoidal companion).
            const double i = (Va - legCapVoltage - legCurrent * legCapStep) * legConductance;
            legCapVoltage += (legCurrent + i) * legCapStep;
            legCurrent = i;

            const double Vb = clippingStage (i);
            results[j] = hardClip ? hardClipStage (Vb) : Vb;
        }

        const double y = toneFilter.process (oversampler.downsample (results)) * levelGlide.next();
        buffer[s] = outputHighPass.process (y) / inputVolts;
    }

    levelGlide.end (levelGain);
}

} // namespace quillarbet

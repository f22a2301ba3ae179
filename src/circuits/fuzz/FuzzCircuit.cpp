/*
 * Turns the knob settings into a digital drive filter and a netlist, and runs audio through both.
 * process scales each sample to volts, upsamples, filters and clamps it, then hands it to the
 * solver as the one input that changes within a block; the solver's output is downsampled and
 * scaled back. buildNetlist replaces coefficients and components while the sound goes on, whereas
 * reset discards the signal history and solves the bias point. That solve needs a compiled
 * netlist, which is why prepare builds before it resets.
 */
#include "FuzzCircuit.h"

#include "../base/Junction.h"

#include <algorithm>
#include <cmath>

namespace quillarbet
{

namespace
{
    // Drive stage: a non-inverting op-amp with the drive pot R parallel to the feedback
    // cap, and the gain leg (resistor in series with a cap) to ground.
    constexpr double drivePot = 100000.0;
    constexpr double driveFeedbackCap = 100e-12;
    // With the 4.7 uF cap this leg sets the low corner of the boost, 1 / (2 pi x 3900 x 4.7e-6) =
    // 8.7 Hz. Well above it the gain nears 1 + R / 3900, about 26.6 at full drive, until the
    // feedback cap takes over.
    constexpr double gainLegResistor = 3900.0;
    constexpr double gainLegCap = 4.7e-6;

    // Germanium pair, both collectors on one load.
    constexpr double inputResistor = 1500.0;
    constexpr double biasFeedResistor = 470000.0; // supply to the pair's base
    constexpr double baseResistor = 51000.0;
    constexpr double interEmitterResistor = 10000.0;
    constexpr double emitterResistor = 1000.0;
    constexpr double pairLoad = 3900.0;
    constexpr double pairBaseCollectorCap = 1e-9;
    constexpr double pairEmitterCap = 1e-9;
    constexpr double emitterBypassCap = 47e-6;
    constexpr double pairLoadCap = 47e-9;
    constexpr double pairCouplingCap = 4.7e-6;
    constexpr double germaniumIs = 1e-6;

    // Sustain pot into the silicon transistor, with its bias trimmer and 5 V reference.
    constexpr double sustainPot = 100000.0;
    constexpr double sustainShunt = 30000.0;
    constexpr double baseStopper = 75.0;
    constexpr double sustainCouplingCap = 4.7e-6;
    constexpr double biasPot = 100000.0;
    constexpr double biasFeed = 220000.0;
    constexpr double siliconBaseShunt = 30000.0;
    constexpr double siliconBaseCap = 1e-9;
    constexpr double siliconLoad = 12000.0;
    constexpr double siliconIs = 2.4e-14, siliconForwardBeta = 520.0, siliconReverseBeta = 8.0;
    constexpr double protectionIs = 2.52e-9, protectionEmission = 1.752;

    // Tone network and volume pot.
    constexpr double outputCouplingCap = 220e-9;
    constexpr double toneResistor = 27000.0;
    constexpr double toneShunt = 27000.0;
    constexpr double tonePot = 100000.0;
    constexpr double toneLowCap = 10e-9;  // node 13 to ground: the low-pass arm
    constexpr double toneHighCap = 10e-9; // 12 to 14: the high-pass arm
    constexpr double volumePot = 250000.0;
    constexpr double loadResistor = 430000.0;

    // The 1 ohm floor keeps a pot finite at its end stop: sustain 0 asks for 0 ohm between nodes 6
    // and 7 and gets 1 S instead of a division by zero.
    double conductanceOf (double ohms) noexcept
    {
        return 1.0 / std::max (ohms, 1.0);
    }

    // Exponential curve that meets both ends exactly: 0 gives 0, 0.5 gives (10 - 1) / 99 = 0.091
    // and 1 gives 99 / 99 = 1.
    double audioTaper (double x) noexcept
    {
        return (std::pow (10.0, 2.0 * std::clamp (x, 0.0, 1.0)) - 1.0) / 99.0;
    }

    // Ebers-Moll reverse beta of a germanium transistor from its reverse figure.
    double germaniumReverseBeta (double forwardBeta, double figure) noexcept
    {
        // The default first transistor gets 377 x 1e-6 / 0.001429 = 0.264, far below its forward
        // beta of 376.
        return (forwardBeta + 1.0) * 1e-6 / figure;
    }
} // namespace

void FuzzCircuit::prepare (double rate) noexcept
{
    sampleRate = rate;
    inputHighPass.setHighPassFromWarped (std::tan (3.0 * M_PI / rate));
    outputHighPass.setHighPassFromWarped (std::tan (M_PI / rate));
    buildNetlist();
    reset();
}

void FuzzCircuit::reset() noexcept
{
    inputHighPass.reset();
    outputHighPass.reset();
    driveFilter.reset();
    oversampler.reset();
    solver.resetState();

    const double inputs[3] = {0.0, supplyVolts, referenceVolts};
    double outputs[CircuitSolver::maxOutputs];
    // The outputs are discarded; the call is made for the state it leaves in the solver. Without
    // it, audio would start with the capacitors still charging towards their bias voltages.
    solver.solveOperatingPoint (inputs, outputs);
}

// At drive 0, R stays at its 1 ohm floor and the stage has practically unity gain.
void FuzzCircuit::computeDriveFilter() noexcept
{
    // H(s) = 1 + Zf / Zg with Zf = R / (1 + s tau1) and Zg = (1 + s tau2) / (s C1):
    //   H(s) = 1 + s R C1 / ((1 + s tau1)(1 + s tau2)),
    // by the bilinear transform s = m (1 - 1/z) / (1 + 1/z), m = 2 fs, unwarped.
    const double R = std::max (1.0, drivePot * audioTaper (drive));
    const double tau1 = R * driveFeedbackCap;
    const double tau2 = gainLegResistor * gainLegCap;
    const double m = 2.0 * oversampledRate();
    const double P = tau1 * tau2, S = tau1 + tau2, RC = R * gainLegCap;
    const double mm = m * m;
    const double a0 = 1.0 + m * S + mm * P;

    driveFilter.b0 = (1.0 + m * (S + RC) + mm * P) / a0;
    driveFilter.b1 = (2.0 - 2.0 * mm * P) / a0;
    driveFilter.b2 = (1.0 - m * (S + RC) + mm * P) / a0;
    // Numerator and denominator of H differ only in their s term, which the bilinear transform
    // puts into the outer coefficients alone, so the middle ones are equal.
    driveFilter.a1 = driveFilter.b1;
    driveFilter.a2 = (1.0 - m * S + mm * P) / a0;
}

void FuzzCircuit::buildNetlist() noexcept
{
    computeDriveFilter();

    constexpr int gnd = CircuitSolver::ground;
    const int in = CircuitSolver::inputNode (signalInput);
    const int supply = CircuitSolver::inputNode (supplyInput);
    const int reference = CircuitSolver::inputNode (referenceInput);

    // Clamping keeps both halves of each pot non-negative, adding up to the full track.
    const double s = std::clamp (sustain, 0.0, 1.0);
    const double b = std::clamp (bias, 0.0, 1.0);
    const double t = std::clamp (tone, 0.0, 1.0);
    const double A = audioTaper (volume);

    auto& n = solver;
    n.init (oversampledRate(), nodeCount, 3);

    n.addConductance (0, 1, conductanceOf (inputResistor));
    // With the 51k to ground this puts node 1 at 8.6 x 51 / 521 = 0.84 V before base current,
    // enough to bias two germanium junctions in series.
    n.addConductance (supply, 1, conductanceOf (biasFeedResistor));
    n.addConductance (1, gnd, conductanceOf (baseResistor));
    n.addConductance (2, gnd, conductanceOf (interEmitterResistor));
    n.addConductance (4, gnd, conductanceOf (emitterResistor));
    n.addConductance (supply, 3, conductanceOf (pairLoad));
    // Node 6 is the wiper. The 30k under the pot keeps sustain 0 from muting the signal: unloaded,
    // 30 / 130, about 23 % of node 5, remains.
    n.addConductance (5, 6, conductanceOf ((1.0 - s) * sustainPot));
    n.addConductance (6, 7, conductanceOf (s * sustainPot));
    n.addConductance (7, gnd, conductanceOf (sustainShunt));
    n.addConductance (8, 9, conductanceOf (baseStopper));
    // Node 10 is the trimmer's wiper. At the default 0.907 it sits near 4.5 V unloaded, and the
    // 220k against the 30k brings node 9 to about 0.53 V before base current, near the silicon
    // transistor's turn-on.
    n.addConductance (reference, 10, conductanceOf ((1.0 - b) * biasPot));
    n.addConductance (10, gnd, conductanceOf (b * biasPot));
    n.addConductance (10, 9, conductanceOf (biasFeed));
    n.addConductance (9, gnd, conductanceOf (siliconBaseShunt));
    n.addConductance (supply, 11, conductanceOf (siliconLoad));
    n.addConductance (12, 13, conductanceOf (toneResistor));
    n.addConductance (14, gnd, conductanceOf (toneShunt));
    // Tone 0 ties node 15 to the low-pass arm at 13, tone 1 to the high-pass arm at 14; both arms
    // turn over near 590 Hz when unloaded.
    n.addConductance (13, 15, conductanceOf (t * tonePot));
    n.addConductance (15, 14, conductanceOf ((1.0 - t) * tonePot));
    // Volume 0 still leaves the 1 ohm floor under the wiper, so about 1 / 250000 of node 15 gets
    // through.
    n.addConductance (15, 16, conductanceOf ((1.0 - A) * volumePot));
    n.addConductance (16, gnd, conductanceOf (A * volumePot));
    n.addConductance (16, gnd, conductanceOf (loadResistor));

    // Entered in the same order at every rebuild: the order is the state vector.
    n.addCapacitor (in, 0, inputCap);
    n.addCapacitor (1, 2, pairBaseCollectorCap);
    n.addCapacitor (2, 4, pairEmitterCap);
    n.addCapacitor (4, gnd, emitterBypassCap);
    n.addCapacitor (3, gnd, pairLoadCap);
    n.addCapacitor (3, 5, pairCouplingCap);
    n.addCapacitor (6, 8, sustainCouplingCap);
    n.addCapacitor (9, gnd, siliconBaseCap);
    n.addCapacitor (11, 12, outputCouplingCap);
    n.addCapacitor (13, gnd, toneLowCap);
    n.addCapacitor (12, 14, toneHighCap);

    using Device = CircuitSolver::Device;
    // The first transistor's emitter, node 2, is the second one's base, so their current gains
    // multiply.
    n.addDevice ({Device::npn, 3, 1, 2, germaniumIs, q1ForwardBeta,
                  germaniumReverseBeta (q1ForwardBeta, q1ReverseFigure), 0.0, 0.0, 0.0});
    n.addDevice ({Device::npn, 3, 2, 4, germaniumIs, q2ForwardBeta,
                  germaniumReverseBeta (q2ForwardBeta, q2ReverseFigure), 0.0, 0.0, 0.0});
    // Protection diode from ground to the silicon base: it catches negative swings.
    n.addDevice ({Device::diodePair, gnd, 9, 0, protectionIs, protectionEmission * thermalVoltage, 0.0, thermalVoltage,
                  0.0, 0.0});
    n.addDevice ({Device::npn, 11, 9, gnd, siliconIs, siliconForwardBeta, siliconReverseBeta, 0.0, 0.0, 0.0});

    n.setOutputWeight (0, outputNode, 1.0);
    n.compile (newtonTolerance);
}

void FuzzCircuit::process (double* buffer, int count) noexcept
{
    const int F = oversampler.factor;
    double up[Oversampler::maxFactor];
    double results[Oversampler::maxFactor];
    double inputs[3] = {0.0, supplyVolts, referenceVolts};
    double outputs[CircuitSolver::maxOutputs];

    for (int i = 0; i < count; ++i)
    {
        const double a = inputHighPass.process (buffer[i] * inputVolts * 0.99);
        oversampler.upsample (a, up);

        for (int j = 0; j < F; ++j)
        {
            // The op-amp cannot swing past its rails.
            inputs[signalInput] = std::clamp (driveFilter.process (up[j]), -driveSwing, driveSwing);
            // The solver carries its capacitor states from call to call, so it must run exactly
            // once per oversampled step, in order.
            solver.processSample (inputs, outputs);
            results[j] = outputs[0];
        }

        const double e = oversampler.downsample (results) / 4.3 * 0.985;
        buffer[i] = outputHighPass.process (e) / inputVolts;
    }
}

} // namespace quillarbet

#include "GoldrushCircuit.h"

#include "../base/Junction.h"

#include <algorithm>
#include <cmath>

namespace quillarbet
{

namespace
{
    constexpr int ground = CircuitSolver::ground;
    constexpr int signalIn = CircuitSolver::inputNode (0); // A: the input; B: the gain stage output
    constexpr int cleanIn = CircuitSolver::inputNode (1);  // B: the clean input

    // Component values, SI units.
    constexpr double gainPot = 100e3;      // dual-gang: one gang in each netlist
    constexpr double inputCap = 100e-9;    // input coupling
    constexpr double inputResistor = 10e3; // into the gain stage, with its 68 nF
    constexpr double inputBypassCap = 68e-9;
    constexpr double cleanResistor = 1.5e3; // clean path tap
    constexpr double cleanCap = 1e-6;
    constexpr double cleanGroundResistor = 15e3;
    constexpr double cleanSumResistor = 15e3; // clean path into the virtual ground

    constexpr double clipResistor = 1e3; // series resistor ahead of the diodes
    constexpr double clipCap = 1e-6;     // coupling cap ahead of the diodes
    constexpr double dirtyCap = 1e-6;    // diodes to the 47k summing resistor
    constexpr double dirtySumResistor = 47e3;
    constexpr double dirtyHighCap = 2.2e-9; // the treble-rich dirty path
    constexpr double dirtyHighResistor = 22e3;
    constexpr double blendResistor = 5.1e3;
    constexpr double blendCap = 68e-9;
    constexpr double blendGroundResistor = 1.5e3;
    constexpr double blendShelfCap = 390e-9;
    constexpr double blendShelfResistor = 1e3;
    constexpr double sumResistor = 27e3;    // gain pot wiper to the virtual ground
    constexpr double sumLowResistor = 12e3; // ... and through 12k with 27 nF to ground
    constexpr double sumLowCap = 27e-9;

    // Gain stage: 2k plus the second half of the gain gang, then 15k || 82 nF to ground.
    constexpr double gainLegResistor = 2e3;
    constexpr double gainShelfResistor = 15e3;
    constexpr double gainShelfTau = 0.00123; // 15 kohm x 82 nF, s

    // Summing amplifier: 392k || 820 pF turns the virtual-ground current into volts.
    constexpr double summingResistor = 392000.0;
    constexpr double summingTau = 3.2144e-4; // s

    // Treble control: 10k pot between 4.7k and 1.8k, 100k, and the treble cap.
    constexpr double treblePot = 10000.0;
    constexpr double trebleUpper = 4700.0;
    constexpr double trebleLower = 1800.0;
    constexpr double trebleConductance = 1e-5; // 100k

    // Output: 560 ohm into the 10k output pot, loaded by 100k and 1M, after 4.7 uF.
    constexpr double outputPot = 10000.0;
    constexpr double outputSeries = 560.0;
    constexpr double outputLoad = 1e-5 + 1e-6; // S
    constexpr double outputCap = 4.7e-6;

    constexpr double inputScale = 0.9900990099009901; // 1 / 1.01: the input divider

    double conductanceOf (double ohms) noexcept
    {
        return 1.0 / std::max (ohms, 1.0);
    }

    // A knob clamped to 0..1; NaN counts as 0.
    double knobPosition (double knob) noexcept
    {
        return knob > 0.0 ? std::min (knob, 1.0) : 0.0;
    }

    double quarterStepTaper (double knob, const double (&table)[5]) noexcept
    {
        const double x = knobPosition (knob);
        const int b = std::min ((int)std::floor (4.0 * x), 3);
        return table[b] + (x - 0.25 * b) * 4.0 * (table[b + 1] - table[b]);
    }
} // namespace

double GoldrushCircuit::gainTaper (double knob) noexcept
{
    static constexpr double table[5] = {0.0, 0.24, 0.58, 0.885, 1.0};
    return quarterStepTaper (knob, table);
}

double GoldrushCircuit::trebleTaper (double knob) noexcept
{
    static constexpr double table[5] = {0.0, 0.158, 0.5, 0.867, 1.0};
    return quarterStepTaper (knob, table);
}

void GoldrushCircuit::prepare (double rate) noexcept
{
    sampleRate = rate;
    inputHighPass.setHighPassFromWarped (std::tan (4.95049504950495 / rate)); // 1 / (2 pi x 0.101 s)
    buildNetlists();
    reset();
}

void GoldrushCircuit::reset() noexcept
{
    inputHighPass.reset();
    gainSection.reset();
    summingSection.reset();
    trebleSection.reset();
    trebleGlide.end (trebleSection);
    outputGlide.end (outputGain);
    outputHighPass.reset();
    oversampler.reset();
    solverA.resetState();
    solverB.resetState();
}

void GoldrushCircuit::buildSolverA (double rate, double gt) noexcept
{
    auto& s = solverA;
    s.init (rate, 3, 1);
    s.addCapacitor (signalIn, 0, inputCap);
    s.addConductance (0, 1, 1.0 / inputResistor);
    s.addCapacitor (0, 1, inputBypassCap);
    s.addConductance (1, ground, conductanceOf (gt * gainPot)); // gain gang 1: the stage's input divider
    s.addConductance (0, 2, 1.0 / cleanResistor);
    s.addCapacitor (2, ground, cleanCap);
    s.addConductance (2, ground, 1.0 / cleanGroundResistor);

    s.setOutputWeight (0, 1, 1.0);                    // the gain stage's input, V
    s.setOutputWeight (1, 2, 1.0 / cleanSumResistor); // clean current into the virtual ground, A
    s.compile (newtonTolerance);
}

void GoldrushCircuit::buildSolverB (double rate, double gt) noexcept
{
    auto& s = solverB;
    s.init (rate, 8, 2);
    s.addConductance (0, 1, 1.0 / clipResistor);
    s.addConductance (2, ground, 1.0 / dirtySumResistor);
    s.addConductance (3, 4, 1.0 / dirtyHighResistor);
    s.addConductance (cleanIn, 5, 1.0 / blendResistor);
    s.addConductance (5, ground, 1.0 / blendGroundResistor);
    s.addConductance (6, ground, 1.0 / blendShelfResistor);
    s.addConductance (5, 4, conductanceOf (gt * gainPot)); // gain gang 2: clean level against drive
    s.addConductance (4, ground, conductanceOf ((1.0 - gt) * gainPot));
    s.addConductance (4, ground, 1.0 / sumResistor);
    s.addConductance (4, 7, 1.0 / sumLowResistor);

    s.addCapacitor (signalIn, 0, clipCap);
    s.addCapacitor (1, 2, dirtyCap);
    s.addCapacitor (2, 3, dirtyHighCap);
    s.addCapacitor (cleanIn, 5, blendCap);
    s.addCapacitor (5, 6, blendShelfCap);
    s.addCapacitor (7, ground, sumLowCap);

    // Antiparallel pair from node 1 to ground: Shockley diodes of emission n x Vt.
    s.addDevice ({CircuitSolver::Device::diodePair, 1, ground, 0, diodeSaturation, diodeEmission * thermalVoltage,
                  diodeSaturation2, diodeEmission2 * thermalVoltage, 0.0, 0.0});

    // Nodes 2, 4 and 7 face the summing amplifier's virtual ground (0 V) through the
    // 47k, the 27k and the 12k: the output is the sum of those currents, in amperes.
    s.setOutputWeight (0, 2, 1.0 / dirtySumResistor);
    s.setOutputWeight (0, 4, 1.0 / sumResistor + 1.0 / sumLowResistor);
    s.setOutputWeight (0, 7, -1.0 / sumLowResistor);
    s.compile (newtonTolerance);
}

void GoldrushCircuit::setGainSection (double m, double gt) noexcept
{
    // Non-inverting stage: H = 1 + Zf / Zg with Zf = u || c and Zg = Ra + 15k || 82 nF,
    // which gives H(s) = 1 + u (1 + s tau) / (Rb + s (Rb u c + Ra tau) + s^2 u c tau Ra).
    const double u = gainResistor, c = gainCap, tau = gainShelfTau;
    const double Ra = (1.0 - gt) * gainPot + gainLegResistor;
    const double Rb = Ra + gainShelfResistor;
    const double Cc = Rb * u * c + Ra * tau;
    const double E = u * c * tau * Ra * m * m;
    const double den = Rb + m * Cc + E;

    gainSection.b0 = ((Rb + u) + m * (u * tau + Cc) + E) / den;
    gainSection.b1 = (2.0 * (Rb + u) - 2.0 * E) / den;
    gainSection.b2 = ((Rb + u) - m * (u * tau + Cc) + E) / den;
    gainSection.a1 = (2.0 * Rb - 2.0 * E) / den;
    gainSection.a2 = (Rb - m * Cc + E) / den;
}

void GoldrushCircuit::setTrebleSection (double m, double tt) noexcept
{
    // H(s) = (Z + s Ct (Y + 1e-5)) / (Z + s Ct (X + 1e-5)): unity at DC, the ratio of
    // the pot's two sides (each with the 100k) at high frequencies.
    const double X = 1.0 / (tt * treblePot + trebleUpper);
    const double Y = 1.0 / ((1.0 - tt) * treblePot + trebleLower);
    const double Z = (X + Y) * trebleConductance;
    const double Yc = (Y + trebleConductance) * trebleCap * m;
    const double Xc = (X + trebleConductance) * trebleCap * m;

    const auto before = trebleSection;
    trebleSection.b0 = (Z + Yc) / (Z + Xc);
    trebleSection.b1 = (Z - Yc) / (Z + Xc);
    trebleSection.a1 = (Z - Xc) / (Z + Xc);
    trebleGlide.retarget (trebleSection, before);
}

void GoldrushCircuit::setOutputStage() noexcept
{
    // Lower part of the output pot, loaded by 100k and 1M, under the upper part and 560 ohm.
    const double lv = knobPosition (output);
    const double lower = lv * outputPot;
    const double Rp = lower > 0.0 ? 1.0 / (1.0 / std::max (lower, 1.0) + outputLoad) : 0.0;
    const double Rt = (1.0 - lv) * outputPot + outputSeries + Rp;
    outputGain = Rp / Rt;
    outputHighPass.setHighPass (1.0 / (2.0 * M_PI * Rt * outputCap), sampleRate);
}

void GoldrushCircuit::buildNetlists() noexcept
{
    const double fs = oversampledRate();
    const double m = 2.0 * fs; // bilinear transform, no pre-warping
    const double gt = gainTaper (gain);

    buildSolverA (fs, gt);
    buildSolverB (fs, gt);
    setGainSection (m, gt);

    const double summingDen = 1.0 + m * summingTau;
    summingSection.b0 = summingSection.b1 = summingResistor / summingDen;
    summingSection.a1 = (1.0 - m * summingTau) / summingDen;

    setTrebleSection (m, trebleTaper (treble));
    setOutputStage();
}

void GoldrushCircuit::process (double* buffer, int count) noexcept
{
    const int F = oversampler.factor;
    double up[Oversampler::maxFactor];
    double results[Oversampler::maxFactor];
    outputGlide.begin (outputGain, count);
    trebleGlide.begin (trebleSection, count, F);
    const bool trebleMoving = trebleGlide.moving;

    for (int s = 0; s < count; ++s)
    {
        oversampler.upsample (inputHighPass.process (buffer[s] * inputVolts) * inputScale, up);

        for (int j = 0; j < F; ++j)
        {
            const double c = std::clamp (up[j], -gainSwing, gainSwing); // the input buffer's swing
            double a[2];
            solverA.processSample (&c, a);

            const double inputsB[2] = {std::clamp (gainSection.process (a[0]), -gainSwing, gainSwing), c * blend};
            double b;
            solverB.processSample (inputsB, &b);

            const double w = a[1] * blend + b; // total current into the virtual ground
            const double summed = std::clamp (summingSection.process (w), -outputSwing, outputSwing);
            if (trebleMoving)
                trebleGlide.advance (trebleSection);
            results[j] = std::clamp (trebleSection.process (summed), -outputSwing, outputSwing);
        }

        buffer[s] = outputHighPass.process (oversampler.downsample (results)) * outputGlide.next() / inputVolts;
    }

    outputGlide.end (outputGain);
    trebleGlide.end (trebleSection);
}

} // namespace quillarbet

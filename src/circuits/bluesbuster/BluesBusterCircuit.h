#pragma once

#include "../base/CircuitBase.h"
#include "../base/FilterSections.h"

namespace quillarbet
{

/** The two-op-amp "Blues Buster" overdrive (first stage, `s1_model` 0).

    An input coupling high-pass (15.9 Hz); a non-inverting first stage whose feedback is
    the gain pot's lower part with 47 pF and whose ground leg is a two-branch RC network;
    an inverting second stage fed through the rest of the gain pot, 10 kOhm and the bass
    capacitor, with clipping diodes (in series with 6.8 kOhm) across its feedback
    resistor; an optional hard-clip diode pair behind 1 kOhm; then, at the base rate,
    the tone network loaded by the volume pot, the volume pot (audio taper) and an
    output coupling high-pass (1.6 Hz).

    Both stages and the hard clip run at the oversampled rate, each diode network solved
    by its own scalar Newton iteration started from the previous sample's solution.
    Component values in SI units, written by the board's settings (knobs `s1_gain`,
    `s1_tone`, `s1_a` and the `bb_*` mods) before updateCoefficients. Samples are in
    full-scale units at the interface. prepare, reset and updateCoefficients run while
    no block runs or between sub-blocks on the audio thread; nothing allocates. */
struct BluesBusterCircuit : CircuitBase
{
    double gain = 0.5, tone = 0.5, level = 0.5;          // knob positions 0..1
    double supply = 9.0;                                 // volts
    double rail = 3.0;                                   // op-amp swing, +-volts: supply / 2 - headroom
    double levelGain = 1.0;                              // volume network gain
    double diodeVoltage = 0.0;                           // state: voltage across the clipping diodes
    double bassCap = 100e-9;                             // farads
    double legResistorA = 4700.0, legResistorB = 3300.0; // first stage ground leg, ohms
    double legCapA = 10e-9, legCapB = 10e-9;             // farads
    double feedbackResistor = 220000.0;                  // second stage, ohms
    double headroom = 1.5;                               // volts
    double hardClipVoltage = 0.0;                        // state: voltage across the hard-clip pair
    double gainPot = 100000.0;                           // ohms
    double toneCap = 10e-9;                              // farads
    double diodeIs = 2.52e-9, diodeN = 1.752;            // clipping diode model
    int diodeCount = 2;                                  // diodes in series each way, 0 = none
    bool hardClip = false;                               // the hard-clip pair is in circuit

    FirstOrderSection inputHighPass;  // 15.9 Hz
    FirstOrderSection outputHighPass; // 1.6 Hz
    BiquadSection gainNetwork;        // ground leg admittance, oversampled
    FirstOrderSection feedbackFilter; // gain pot part with 47 pF, a transimpedance, oversampled
    BiquadSection toneFilter;         // base rate
    GainGlide levelGlide;             // a new levelGain glides in over 32 samples

    double legResistance = 60000.0; // (1 - gain) x gainPot + 10 kOhm
    double legCapStep = 0.0;        // 1 / (2 x oversampled rate x bassCap)
    double legCapVoltage = 0.0, legCurrent = 0.0;

    // Derived by updateCoefficients.
    double legConductance = 0.0; // 1 / (legCapStep + legResistance)
    double feedbackConductance = 1.0 / 220000.0;
    double diodeExponent = 0.0; // 1 / (diodeCount x diodeN x Vt)

    static constexpr double seriesResistor = 6800.0; // in series with the clipping diodes
    static constexpr double hardClipResistor = 1000.0;
    static constexpr double hardClipIs = 2.52e-9;
    static constexpr double hardClipEmissionVolts = 0.045292704; // 1.752 x Vt

    /** Newton iterations of the last process call, for tests and the benchmark. */
    long long lastIterations = 0;

    /** Stores the base rate, designs the coupling high-passes and every coefficient, then resets. */
    void prepare (double rate) noexcept;

    /** Zeroes every filter state, the coupling leg, both Newton states and the oversampler. */
    void reset() noexcept;

    /** Derives every coefficient from the fields above. */
    void updateCoefficients() noexcept;

    /** In place, `count` base-rate samples in full-scale units. */
    void process (double* buffer, int count) noexcept;

    /** One oversampled step of the second stage: the current (amperes) that reaches its
        virtual earth in, its output voltage out, clamped to the rail. */
    double clippingStage (double current) noexcept;

    /** One oversampled step of the hard-clip pair behind 1 kOhm, driven by volts. */
    double hardClipStage (double volts) noexcept;

  private:
    double stopBelow() const noexcept { return newtonTolerance > 1e-6 ? newtonTolerance : 1e-13; }
};

} // namespace quillarbet

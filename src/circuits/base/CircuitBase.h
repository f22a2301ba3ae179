#pragma once

#include "Oversampler.h"

namespace quillarbet
{

/** The head that every pedal circuit begins with.

    Every circuit follows one pattern per base-rate sample: times `inputVolts`
    (full scale to volts), its input high-pass, upsample, its per-sample solve at
    `oversampler.factor` x `sampleRate`, downsample, its output stages, divided by
    `inputVolts`. */
struct CircuitBase
{
    double sampleRate = 48000.0;   // base rate in Hz
    double inputVolts = 4.47;      // volts per full-scale sample, from `in_volts`
    double newtonTolerance = 1e-6; // volts; set by the board's quality mode
    Oversampler oversampler;

    CircuitBase() noexcept { oversampler.design (4); }

    /** The rate the circuit is solved at. */
    double oversampledRate() const noexcept { return sampleRate * (double)oversampler.factor; }
};

} // namespace quillarbet

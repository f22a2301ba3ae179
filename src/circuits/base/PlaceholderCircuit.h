#pragma once

#include "CircuitBase.h"

namespace quillarbet
{

/** Stand-in for a circuit whose model has not been written yet: it passes its input
    through, delayed by the same 20 base-rate samples that a circuit's oversampling
    costs, so that the board's fades and dry paths stay aligned. */
struct PlaceholderCircuit : CircuitBase
{
    static constexpr int delay = 20;
    double line[delay] = {};
    int index = 0;

    void prepare (double rate) noexcept
    {
        sampleRate = rate;
        reset();
    }

    void reset() noexcept
    {
        for (auto& v : line)
            v = 0.0;
        index = 0;
        oversampler.reset();
    }

    void process (double* buffer, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const double x = buffer[i];
            buffer[i] = line[index];
            line[index] = x;
            index = (index + 1) % delay;
        }
    }
};

} // namespace quillarbet

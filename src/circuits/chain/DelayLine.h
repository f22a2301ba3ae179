#pragma once

#include <cstdint>
#include <vector>

namespace quillarbet
{

/** A delay of exactly `length` samples (0 passes the input through). */
struct DelayLine
{
    int length = 0;
    int64_t position = 0;
    std::vector<double> buffer;

    /** Sizes the line and clears it. Not for the audio thread. */
    void setLength (int newLength)
    {
        length = newLength < 0 ? 0 : newLength;
        buffer.assign ((size_t)length + 1, 0.0);
        position = 0;
    }

    void clear() noexcept
    {
        for (auto& v : buffer)
            v = 0.0;
        position = 0;
    }

    double process (double x) noexcept
    {
        if (length == 0)
            return x;

        buffer[(size_t)position] = x;
        if (++position > length)
            position = 0;
        return buffer[(size_t)position];
    }
};

} // namespace quillarbet

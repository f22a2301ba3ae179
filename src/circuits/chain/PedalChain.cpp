/*
 * Converts each host block to 48 kHz, runs the board on it in place and converts the result back.
 * The first input resampler's return value sets how many samples the board and both output
 * resamplers handle. Their yield can differ from count, so each channel passes through a FIFO
 * whose primed zeros cover a shortfall. prepare must run first, because the other methods branch
 * on native.
 */
#include "PedalChain.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace quillarbet
{

namespace
{
    constexpr int boardRate = 48000;

    // 48000 itself is absent, so a host already at the board's rate runs natively, as does an
    // unlisted rate such as 32000.
    bool isResampledRate (int rate) noexcept
    {
        return rate == 44100 || rate == 88200 || rate == 96000 || rate == 176400 || rate == 192000;
    }

    void reserveAtLeast (std::vector<double>& v, size_t n)
    {
        if (v.capacity() < n)
            v.reserve (n);
    }
} // namespace

void PedalChain::prepare (double sampleRate)
{
    const int R = (int)(sampleRate + 0.5);

    if (!isResampledRate (R))
    {
        native = true;
        board.period = 1;
        board.prepare (sampleRate);
        return;
    }

    native = false;

    for (auto& r : inputResamplers)
        r.design (R, boardRate, 0);

    const int g = std::gcd (R, boardRate);
    hostFactor = R / g;
    internalFactor = boardRate / g;

    // Shift the output grid so that its delay becomes a whole number of host samples.
    PolyphaseResampler probe;
    probe.design (boardRate, R, 0);
    const int64_t E = (int64_t)hostFactor * probe.halfLength;
    // Smallest shift that rounds E up to a multiple of internalFactor; the second modulo maps a
    // full step to 0. At 44.1 kHz the factors are 147 and 160, so a halfLength of 32 would give E
    // = 4704, P = 96 and a delay of 4800 / 160 = 30.
    const int64_t P = ((-E % internalFactor) + internalFactor) % internalFactor;

    for (auto& r : outputResamplers)
        r.design (boardRate, R, (int)P);

    outputDelay = (int)((E + P) / internalFactor);

    board.period = std::max (internalFactor, 1);
    board.prepare (boardRate);

    for (auto& r : inputResamplers)
        r.reserve (reservedSamples);
    // The board can hand the output side a little more than the host block's worth.
    for (auto& r : outputResamplers)
        r.reserve (reservedSamples * 2);

    for (auto& f : outputFifo)
        reserveAtLeast (f, reservedSamples);
    for (auto& b : boardIn)
        reserveAtLeast (b, reservedSamples);
    reserveAtLeast (boardOut, reservedSamples);

    reset();
}

void PedalChain::reset() noexcept
{
    board.reset();

    if (native)
        return;

    for (auto& r : inputResamplers)
        r.reset();
    for (auto& r : outputResamplers)
        r.reset();

    for (auto& f : outputFifo)
        f.assign ((size_t)primedSamples, 0.0);
}

void PedalChain::process (double* left, double* right, int count, bool mono) noexcept
{
    if (native)
    {
        board.process (left, right, count, mono);
        return;
    }

    const auto& in = inputResamplers[0];
    const size_t boardSize = (size_t)((int64_t)count * in.up / in.down) + 2;
    boardIn[0].resize (boardSize);
    boardIn[1].resize (boardSize);

    const int F = inputResamplers[0].process (left, count, boardIn[0].data());
    if (!mono)
        inputResamplers[1].process (right, count, boardIn[1].data());

    if (F > 0)
        board.process (boardIn[0].data(), boardIn[1].data(), F, mono);

    const auto& out = outputResamplers[0];
    boardOut.resize ((size_t)((int64_t)F * out.up / out.down) + 2);

    double* channels[2] = {left, right};

    // In mono this still reads boardIn[1], so it relies on the board having written its result to
    // both buffers.
    for (int c = 0; c < 2; ++c)
    {
        auto& fifo = outputFifo[c];
        const int G = outputResamplers[c].process (boardIn[c].data(), F, boardOut.data());
        fifo.insert (fifo.end(), boardOut.begin(), boardOut.begin() + G);

        const int n = std::min (count, (int)fifo.size());
        std::copy (fifo.begin(), fifo.begin() + n, channels[c]);
        std::fill (channels[c] + n, channels[c] + count, 0.0); // underrun
        fifo.erase (fifo.begin(), fifo.begin() + n);
    }
}

int PedalChain::getLatencySamples() const noexcept
{
    if (native)
        return board.latency;

    // The first division is exact when board.latency is a multiple of internalFactor, the value
    // given to board.period: at 44.1 kHz, 160 board samples are 147 host samples.
    return (int)((int64_t)hostFactor * board.latency / internalFactor) + outputDelay + inputResamplers[0].halfLength +
           primedSamples;
}

} // namespace quillarbet

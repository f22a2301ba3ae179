#pragma once

#include "PedalBoard.h"

#include "../resampler/PolyphaseResampler.h"

#include <vector>

namespace quillarbet
{

/** The entry point of the circuit engine: runs the pedal board at 48 kHz through
    polyphase resamplers for 44.1, 88.2, 96, 176.4 and 192 kHz hosts, and at the
    host rate otherwise ("native"), with a latency that is a whole number of host
    samples.

    prepare and reset run on the host's thread while no block runs; process on the
    audio thread. No locks, no atomics. */
struct PedalChain
{
    static constexpr int reservedSamples = 65536;
    static constexpr int primedSamples = 4;

    PedalBoard board;
    bool native = true;
    PolyphaseResampler inputResamplers[2];
    PolyphaseResampler outputResamplers[2];
    int outputDelay = 0;
    int hostFactor = 1;
    int internalFactor = 1;
    std::vector<double> boardIn[2];
    std::vector<double> boardOut;
    std::vector<double> outputFifo[2];

    /** Chooses native or resampled mode, designs the resamplers, prepares the board, resets. */
    void prepare (double sampleRate);

    /** Board back to silence; in resampled mode the resamplers too, the FIFOs primed with 4 zeros. */
    void reset() noexcept;

    /** count host samples in place. In mono mode only left is read; the mono result
        is written to both channels. */
    void process (double* left, double* right, int count, bool mono) noexcept;

    /** The chain's latency in host samples. */
    int getLatencySamples() const noexcept;
};

} // namespace quillarbet

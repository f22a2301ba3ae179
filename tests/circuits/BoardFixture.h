#pragma once

#include "chain/PedalBoard.h"

#include <memory>
#include <vector>

namespace quillarbet::test
{

/** A record with every row switched off. */
inline ChainParameters allOff()
{
    ChainParameters p;
    p.logo_on = p.s1_on = p.kat_on = p.ts_on = false;
    return p;
}

inline std::unique_ptr<PedalBoard> makeBoard (const ChainParameters& p, double rate = 48000.0)
{
    auto board = std::make_unique<PedalBoard>();
    board->incoming = p;
    board->prepare (rate);
    return board;
}

/** One call of `samples` samples of a steady 0.1 through the board (mono): enough to
    carry the incoming record into the circuits at the sub-block boundaries. */
inline void runSubBlock (PedalBoard& board, int samples = PedalBoard::subBlock)
{
    std::vector<double> left ((size_t)samples, 0.1), right ((size_t)samples);
    board.process (left.data(), right.data(), samples, true);
}

/** Runs x through the board in calls of `block` samples (mono); returns the output. */
inline std::vector<double> runBoard (PedalBoard& board, std::vector<double> x, int block = 32)
{
    std::vector<double> right (x.size());
    for (size_t start = 0; start < x.size(); start += (size_t)block)
    {
        const int n = (int)std::min ((size_t)block, x.size() - start);
        board.process (x.data() + start, right.data() + start, n, true);
    }
    return x;
}

} // namespace quillarbet::test

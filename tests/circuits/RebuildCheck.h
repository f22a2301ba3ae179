#pragma once

#include "BoardFixture.h"
#include "solver/CircuitSolver.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillarbet::test
{
/** A change of the chain record and whether it must rebuild a circuit's netlists. */
struct SettingChange
{
    const char* name;
    void (*change) (ChainParameters&);
    bool rebuilds;
};

/** For each change: a fresh board from makeBoard(), a marker in the Newton tolerance of
    each named solver of the circuit that circuitOf picks (compile stores the tolerance, so
    the marker shows whether a rebuild ran), the change, one sub-block. The solvers then
    hold the circuit's own tolerance exactly when the change rebuilds, and the circuit's
    input volts follow the record in every case. */
template <typename MakeBoard, typename CircuitOf, typename... Solvers>
void expectRebuildsExactlyWhenDue (const std::vector<SettingChange>& changes, MakeBoard makeBoard, CircuitOf circuitOf,
                                   Solvers... solvers)
{
    constexpr double marker = -1.0;

    for (const auto& c : changes)
    {
        auto board = makeBoard();
        auto& circuit = circuitOf (*board);
        (((circuit.*solvers).tolerance = marker), ...);
        c.change (board->incoming);
        runSubBlock (*board);

        const double expected = c.rebuilds ? circuit.newtonTolerance : marker;
        const auto check = [&] (const CircuitSolver& solver) { EXPECT_EQ (solver.tolerance, expected) << c.name; };
        (check (circuit.*solvers), ...);
        EXPECT_EQ (circuit.inputVolts, board->incoming.in_volts) << c.name;
    }
}
} // namespace quillarbet::test

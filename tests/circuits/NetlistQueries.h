#pragma once

#include "solver/CircuitSolver.h"

namespace quillarbet::test
{

/** The summed conductance (S) a netlist enters between two nodes, in either order. */
inline double conductanceBetween (const CircuitSolver& s, int a, int b)
{
    double sum = 0.0;
    for (int i = 0; i < s.conductanceCount; ++i)
    {
        const auto& g = s.conductances[i];
        if ((g.nodeA == a && g.nodeB == b) || (g.nodeA == b && g.nodeB == a))
            sum += g.siemens;
    }
    return sum;
}

/** The summed capacitance (F) a netlist enters between two nodes, in either order. */
inline double capacitanceBetween (const CircuitSolver& s, int a, int b)
{
    double sum = 0.0;
    for (int i = 0; i < s.capacitorCount; ++i)
    {
        const auto& c = s.capacitors[i];
        if ((c.nodeA == a && c.nodeB == b) || (c.nodeA == b && c.nodeB == a))
            sum += c.farads;
    }
    return sum;
}

} // namespace quillarbet::test

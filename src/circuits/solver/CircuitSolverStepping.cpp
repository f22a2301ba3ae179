/*
 * Advances the circuit by one sample with passes over packed matrix columns. compileStepping
 * copies the separate matrices into columns whose rows hold outputs, next states and port
 * predictions, in that order. It has to run again after any of those matrices changes, since
 * processSample reads only the copies. processSample multiplies them by the inputs and states, has
 * solveNonlinear turn the predictions into port currents, and adds the currents' share to outputs
 * and states.
 */
#include "CircuitSolver.h"

#include <algorithm>

namespace quillarbet
{

namespace
{
    constexpr double maxExtrapolation = 0.01; // volts of starting-guess extrapolation
} // namespace

void CircuitSolver::compileStepping() noexcept
{
    const int m = inputCount, k = capacitorCount, o = outputCount, ports = portCount;

    // Rows padded to a multiple of 4, so that the passes run in whole vector lanes.
    stepPortRow = o + k;
    // With 1 output, 3 states and 2 ports, the 6 rows become (6 + 3) & ~3 = 8; the spare rows keep
    // the zeros written below.
    stepRows = std::min ((o + k + ports + 3) & ~3, maxStepRows);
    for (auto& column : stepLinear)
        for (auto& w : column)
            w = 0.0;
    for (auto& column : stepCurrents)
        for (auto& w : column)
            w = 0.0;
    // Column j belongs to input j while j < m and to state j - m from there on, the order in which
    // LinearPass reads them.
    for (int j = 0; j < m + k; ++j)
    {
        auto& column = stepLinear[j];
        for (int r = 0; r < o; ++r)
            column[r] = j < m ? D[r][j] : E[r][j - m];
        for (int r = 0; r < k; ++r)
            column[o + r] = j < m ? Bx[r][j] : A[r][j - m];
        for (int p = 0; p < ports; ++p)
            column[stepPortRow + p] = j < m ? Pu[p][j] : Px[p][j - m];
    }
    for (int p = 0; p < ports; ++p)
    {
        for (int r = 0; r < o; ++r)
            stepCurrents[p][r] = F[r][p];
        for (int r = 0; r < k; ++r)
            stepCurrents[p][o + r] = C[r][p];
    }
}

namespace
{
    /** sum = the linear pass over [u; x], for stepRows = 4 R: the accumulators stay in
        registers. */
    template <int R> struct LinearPass
    {
        static void run (const CircuitSolver& s, const double* inputs, double* sum) noexcept
        {
            constexpr int rows = 4 * R;
            double acc[rows]{};
            for (int j = 0; j < s.inputCount; ++j)
            {
                const double z = inputs[j];
#pragma GCC unroll 20
                for (int r = 0; r < rows; ++r)
                    acc[r] += s.stepLinear[j][r] * z;
            }
            for (int j = 0; j < s.capacitorCount; ++j)
            {
                const double z = s.x[j];
                const double* column = s.stepLinear[s.inputCount + j];
#pragma GCC unroll 20
                for (int r = 0; r < rows; ++r)
                    acc[r] += column[r] * z;
            }
#pragma GCC unroll 20
            for (int r = 0; r < rows; ++r)
                sum[r] = acc[r];
        }
    };

    /** sum += the currents' share of the outputs and states, over rows 0 .. 4 R - 1. */
    template <int R> struct CurrentPass
    {
        static void run (const CircuitSolver& s, double* sum) noexcept
        {
            constexpr int rows = 4 * R;
            double acc[rows];
#pragma GCC unroll 20
            for (int r = 0; r < rows; ++r)
                acc[r] = sum[r];
            for (int p = 0; p < s.portCount; ++p)
            {
                const double i = s.portCurrents[p];
#pragma GCC unroll 20
                for (int r = 0; r < rows; ++r)
                    acc[r] += s.stepCurrents[p][r] * i;
            }
#pragma GCC unroll 20
            for (int r = 0; r < rows; ++r)
                sum[r] = acc[r];
        }
    };

    // Turns the run-time row count into the compile-time R, rounding up: 5 rows run Pass<2> over
    // 8. Zero rows run no pass.
    template <template <int> class Pass, typename... Args> void forRowBlocks (int rows, Args&&... args) noexcept
    {
        switch ((rows + 3) / 4)
        {
        case 1:
            Pass<1>::run (args...);
            break;
        case 2:
            Pass<2>::run (args...);
            break;
        case 3:
            Pass<3>::run (args...);
            break;
        case 4:
            Pass<4>::run (args...);
            break;
        case 5:
            Pass<5>::run (args...);
            break;
        default:
            break;
        }
    }
} // namespace

void CircuitSolver::processSample (const double* inputs, double* outputValues) noexcept
{
    // Everything that does not depend on the devices, in one pass over [u; x].
    double sum[maxStepRows];
    forRowBlocks<LinearPass> (stepRows, *this, inputs, sum);

    if (portCount > 0)
    {
        // Start from the last solution, extrapolated along its last change.
        for (int p = 0; p < portCount; ++p)
        {
            const double change = v[p] - vPrev[p];
            vPrev[p] = v[p];
            // v is both Newton's starting point and where it leaves its answer. After a change of
            // 0.3 V the guess moves by just 0.01 V.
            v[p] += std::clamp (change, -maxExtrapolation, maxExtrapolation);
        }
        // Pass the member K_ac itself: the junction form is chosen by comparing addresses, so a
        // copy would take the general iteration.
        solveNonlinear (sum + stepPortRow, K_ac, inputs, portCurrents);
        // Rounding up may reach into the port rows: 5 output and state rows run as 8. Their
        // weights are zero, and the solve has already used the predictions.
        forRowBlocks<CurrentPass> (stepPortRow, *this, sum);
    }

    for (int o = 0; o < outputCount; ++o)
        outputValues[o] = sum[o];
    // The sums were formed from the old x, so the states can now be overwritten in place.
    for (int c = 0; c < capacitorCount; ++c)
        x[c] = sum[outputCount + c];
}

} // namespace quillarbet

#include "CircuitSolver.h"

#include "DeviceModels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillarbet
{

namespace
{
    constexpr int P = CircuitSolver::maxPorts;
    constexpr int maxNewtonIterations = 200;
    constexpr int operatingPointSteps = 32;
    constexpr double maxNewtonStep = 5.0;     // volts per iteration on any port
    constexpr int dampedFrom = 50;            // iterations before the steps are halved

    void countNewton (CircuitSolver& s, int iterations, bool converged) noexcept
    {
        s.lastNewtonIterations = iterations;
        s.newtonIterations += iterations;
        if (! converged)
            ++s.unconvergedSolves;
    }

    // A terminal's voltage: its port's, 0 for ground, or its input's value.
    double terminalVoltage (const CircuitSolver& s, int node, const double* portVoltages, const double* inputs) noexcept
    {
        if (node >= 0)
            return portVoltages[s.nodeToPort[node]];
        return node == CircuitSolver::ground ? 0.0 : inputs[-node - 2];
    }

    // Solves Ma d = b in place (N at most 6) by Gaussian elimination with partial pivoting.
    // The size is fixed at compile time, so that the loops unroll.
    template <int N> void solveLinear (double (&Ma)[P][P], double* b, double* d) noexcept
    {
#pragma GCC unroll 6
        for (int k = 0; k < N; ++k)
        {
            int pivotRow = k;
            for (int r = k + 1; r < N; ++r)
                if (std::abs (Ma[r][k]) > std::abs (Ma[pivotRow][k]))
                    pivotRow = r;
            if (pivotRow != k)
            {
                for (int c = 0; c < N; ++c)
                    std::swap (Ma[k][c], Ma[pivotRow][c]);
                std::swap (b[k], b[pivotRow]);
            }
            for (int r = k + 1; r < N; ++r)
            {
                const double factor = Ma[r][k] / Ma[k][k];
                for (int c = k; c < N; ++c)
                    Ma[r][c] -= factor * Ma[k][c];
                b[r] -= factor * b[k];
            }
        }
#pragma GCC unroll 6
        for (int r = N - 1; r >= 0; --r)
        {
            double sum = b[r];
            for (int c = r + 1; c < N; ++c)
                sum -= Ma[r][c] * d[c];
            d[r] = sum / Ma[r][r];
        }
    }

    /** The Newton iteration of solveNonlinear for N ports. */
    template <int N>
    void newtonIteration (CircuitSolver& s, const double* prediction, const double (&K)[P][P], const double* inputs,
                          double* currents) noexcept
    {
        double J[P][P];
        double* v = s.v;

        // K by columns, so that each port pair adds a contiguous column of K J.
        double columnsOfK[P][P];
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c)
                columnsOfK[c][r] = K[r][c];

        for (int iteration = 0; iteration < maxNewtonIterations; ++iteration)
        {
            s.evaluateDevices (v, inputs, currents, J);

            // Residual of v = p - K i(v), and its Jacobian I + K J over the device pattern
            // (built by columns, then laid out by rows for the elimination).
            double residual[P], columnsOfM[P][P], Mj[P][P];
            for (int r = 0; r < N; ++r)
            {
                double sum = v[r] - prediction[r];
                for (int c = 0; c < N; ++c)
                {
                    sum += K[r][c] * currents[c];
                    columnsOfM[r][c] = r == c ? 1.0 : 0.0;
                }
                residual[r] = -sum;
            }
            for (int pp = 0; pp < s.portPairCount; ++pp)
            {
                const int a = s.portPairs[pp].row, b = s.portPairs[pp].column;
                const double g = J[a][b];
#pragma GCC unroll 6
                for (int r = 0; r < N; ++r)
                    columnsOfM[b][r] += columnsOfK[a][r] * g;
            }
            for (int r = 0; r < N; ++r)
                for (int c = 0; c < N; ++c)
                    Mj[r][c] = columnsOfM[c][r];

            double d[P];
            if (N == 1)
                d[0] = residual[0] / Mj[0][0];
            else
                solveLinear<N> (Mj, residual, d);

            double largest = 0.0;
            for (int p = 0; p < N; ++p)
                largest = std::max (largest, std::abs (d[p]));

            // A slow iteration may be cycling between junction limits: damp its steps (not
            // the last one, which the currents below follow in full).
            const bool converged = largest < s.tolerance;
            double scale = s.newtonStepScale (d, inputs);
            if (iteration >= dampedFrom && ! converged)
                scale *= 0.5;
            for (int p = 0; p < N; ++p)
                v[p] += scale * d[p];

            if (converged)
            {
                // Converged: carry the currents to the new v to first order.
                for (int r = 0; r < N; ++r)
                    for (int c = 0; c < N; ++c)
                        currents[r] += J[r][c] * d[c];
                countNewton (s, iteration + 1, true);
                return;
            }
        }

        s.evaluateDevices (v, inputs, currents, J);
        countNewton (s, maxNewtonIterations, false);
    }
} // namespace

void CircuitSolver::evaluateDevices (const double* portVoltages, const double* inputs, double* currents,
                                     double (&jacobian)[maxPorts][maxPorts]) const noexcept
{
    for (int p = 0; p < maxPorts; ++p)
        currents[p] = 0.0;
    for (auto& row : jacobian)
        for (auto& g : row)
            g = 0.0;

    for (int d = 0; d < deviceCount; ++d)
    {
        const auto& dev = devices[d];
        const int nodes[3] = {dev.node0, dev.node1, dev.node2};
        const int count = deviceTerminalCount (dev.type);
        double voltage[3]{};
        int ports[3] = {-1, -1, -1};
        for (int t = 0; t < count; ++t)
        {
            voltage[t] = terminalVoltage (*this, nodes[t], portVoltages, inputs);
            ports[t] = nodes[t] >= 0 ? nodeToPort[nodes[t]] : -1;
        }

        DeviceStamp stamp;
        evaluateDevice (dev, voltage, stamp);
        for (int r = 0; r < count; ++r)
        {
            if (ports[r] < 0)
                continue;
            currents[ports[r]] += stamp.current[r];
            for (int c = 0; c < count; ++c)
                if (ports[c] >= 0)
                    jacobian[ports[r]][ports[c]] += stamp.jacobian[r][c];
        }
    }
}

double CircuitSolver::newtonStepScale (const double* step, const double* inputs) const noexcept
{
    double largest = 0.0;
    for (int p = 0; p < portCount; ++p)
        largest = std::max (largest, std::abs (step[p]));
    double scale = largest > maxNewtonStep ? maxNewtonStep / largest : 1.0;

    // Junction limiting (after SPICE's pnjlim): beyond the critical voltage the current
    // grows e-fold every e volts, so a full step would overshoot by orders of magnitude.
    // Above it a forward step is cut to its logarithm, the voltage at which the junction
    // would carry the current that the linear step asked for.
    for (int j = 0; j < junctionCount; ++j)
    {
        const auto& jl = junctions[j];
        const double da = jl.anode >= 0 ? step[nodeToPort[jl.anode]] : 0.0;
        const double dc = jl.cathode >= 0 ? step[nodeToPort[jl.cathode]] : 0.0;
        const double dj = da - dc;
        if (dj <= 0.0)
            continue;
        const double vj = terminalVoltage (*this, jl.anode, v, inputs) - terminalVoltage (*this, jl.cathode, v, inputs);
        const double e = jl.emissionVolts;
        const double target = vj + scale * dj;
        if (target > jl.criticalVolts && target - vj > 2.0 * e)
        {
            const double limited = vj > 0.0 ? vj + e * std::log (1.0 + (target - vj) / e) : e * std::log (target / e);
            scale = std::min (scale, std::max ((limited - vj) / dj, 0.0));
        }
    }
    return scale;
}

void CircuitSolver::solveNonlinear (const double* prediction, const double (&K)[maxPorts][maxPorts],
                                    const double* inputs, double* currents) noexcept
{
    switch (portCount)
    {
    case 1: newtonIteration<1> (*this, prediction, K, inputs, currents); break;
    case 2: newtonIteration<2> (*this, prediction, K, inputs, currents); break;
    case 3: newtonIteration<3> (*this, prediction, K, inputs, currents); break;
    case 4: newtonIteration<4> (*this, prediction, K, inputs, currents); break;
    case 5: newtonIteration<5> (*this, prediction, K, inputs, currents); break;
    case 6: newtonIteration<6> (*this, prediction, K, inputs, currents); break;
    default: break;
    }
}

void CircuitSolver::solveOperatingPoint (const double* inputs, double* outputValues) noexcept
{
    const int n = nodeCount, m = inputCount;
    double w[maxNodes]{};
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < m; ++c)
            w[r] += U_dc[r][c] * inputs[c];

    if (portCount > 0)
    {
        for (auto& p : v)
            p = 0.0;

        // Ramp the inputs up from zero so that each Newton solve starts near its answer.
        for (int step = 1; step <= operatingPointSteps; ++step)
        {
            double ramped[maxInputs]{};
            for (int c = 0; c < m; ++c)
                ramped[c] = inputs[c] * (double)step / (double)operatingPointSteps;

            double prediction[maxPorts], currents[maxPorts];
            for (int p = 0; p < portCount; ++p)
            {
                double sum = 0.0;
                for (int c = 0; c < m; ++c)
                    sum += U_dc[port[p]][c] * ramped[c];
                prediction[p] = sum;
            }
            solveNonlinear (prediction, K_dc, ramped, currents);

            for (int r = 0; r < n; ++r)
            {
                double sum = 0.0;
                for (int c = 0; c < m; ++c)
                    sum += U_dc[r][c] * ramped[c];
                for (int p = 0; p < portCount; ++p)
                    sum -= Pn_dc[r][p] * currents[p];
                w[r] = sum;
            }
        }
    }

    // At rest a capacitor carries no current: gc v_c - x = 0.
    for (int k = 0; k < capacitorCount; ++k)
        x[k] = gc[k] * capacitorVoltage (k, w, inputs);
    for (int p = 0; p < maxPorts; ++p)
        vPrev[p] = v[p];
    evaluateOutputs (w, inputs, outputValues);
}

} // namespace quillarbet

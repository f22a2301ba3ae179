#include "CircuitSolver.h"

#include "DeviceModels.h"

#include <algorithm>
#include <cmath>

namespace quillarbet
{

namespace
{
    constexpr int P = CircuitSolver::maxPorts;
    constexpr int maxNewtonIterations = 200;
    constexpr int operatingPointSteps = 32;
    constexpr double maxNewtonStep = 5.0; // volts per iteration on any port
    constexpr int dampedFrom = 50;        // iterations before the steps are halved
    // A junction whose slope times its largest port coupling stays below this moves the
    // Newton matrix (unit diagonal) by less than that: the step leaves it out, which
    // changes the step far below the tolerance of any solve.
    constexpr double negligibleCoupling = 1e-13;

    void countNewton (CircuitSolver& s, int iterations, bool converged) noexcept
    {
        s.lastNewtonIterations = iterations;
        s.newtonIterations += iterations;
        if (!converged)
            ++s.unconvergedSolves;
    }

    // Junction limiting (after SPICE's pnjlim): beyond the critical voltage the current
    // grows e-fold every e volts, so a full step would overshoot by orders of magnitude.
    // Above it a forward step is cut to its logarithm, the voltage at which the junction
    // would carry the current that the linear step asked for. Returns the scale for a
    // junction at vj whose step is dj.
    double limitJunctionStep (double scale, const CircuitSolver::JunctionLimit& jl, double vj, double dj) noexcept
    {
        if (dj <= 0.0)
            return scale;
        const double e = jl.emissionVolts;
        const double target = vj + scale * dj;
        if (target > jl.criticalVolts && target - vj > 2.0 * e)
        {
            const double limited = vj > 0.0 ? vj + e * std::log (1.0 + (target - vj) / e) : e * std::log (target / e);
            scale = std::min (scale, std::max ((limited - vj) / dj, 0.0));
        }
        return scale;
    }

    // Applies the step d to v. A slow iteration may be cycling between junction limits:
    // its steps are damped (not the last one, which the currents follow in full).
    template <int N> void takeStep (double* v, const double* d, double scale, int iteration, bool converged) noexcept
    {
        if (iteration >= dampedFrom && !converged)
            scale *= 0.5;
        for (int p = 0; p < N; ++p)
            v[p] += scale * d[p];
    }

    // A terminal's voltage: its port's, 0 for ground, or its input's value.
    double terminalVoltage (const CircuitSolver& s, int node, const double* portVoltages, const double* inputs) noexcept
    {
        if (node >= 0)
            return portVoltages[s.nodeToPort[node]];
        return node == CircuitSolver::ground ? 0.0 : inputs[-node - 2];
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
            // (built by columns).
            double residual[P], columnsOfM[P][P];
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

            double d[P];
            if (N == 1)
                d[0] = residual[0] / columnsOfM[0][0];
            else
                solvePivotedByColumns<N> (columnsOfM, residual, d);

            double largest = 0.0;
            for (int p = 0; p < N; ++p)
                largest = std::max (largest, std::abs (d[p]));

            const bool converged = largest < s.tolerance;
            takeStep<N> (v, d, s.newtonStepScale (d, inputs), iteration, converged);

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

    /** The junction currents h (A) and their slopes g = dh/dv (S) at the port voltages
        ve (with ve[P] = 0 for terminals that are no ports; base holds their voltages). */
    inline void evaluateJunctions (const CircuitSolver& s, const double* ve, const double* base, double* vj, double* h,
                                   double* g) noexcept
    {
        constexpr int J = CircuitSolver::maxJunctions;
        const int count = s.junctionCount;
        double z[J], ex[J];
        for (int j = 0; j < count; ++j)
        {
            vj[j] = base[j] + ve[s.junctionAnodePort[j]] - ve[s.junctionCathodePort[j]];
            z[j] = vj[j] * s.junctionInverseEmission[j];
        }
        // Whole pairs, for the vector lanes.
        const int lanes = (count + 1) & ~1;
        if (lanes > count)
            z[count] = 0.0;
        lexpEach (z, ex, lanes);
        for (int j = 0; j < count; ++j)
        {
            h[j] = s.junctionSaturation[j] * (ex[j] - 1.0);
            g[j] = s.junctionSlope[j] * ex[j];
        }
    }

    /** y = (G^-1 + Q K N)^-1 (Q r) over the K junctions listed in active, from their
        slopes g and the residual's junction differences qr. */
    template <int K>
    void solveOverJunctions (const CircuitSolver::JunctionCoupling& coupling, const int* active, const double* g,
                             const double* qr, double* y) noexcept
    {
        double columns[P][P];
        for (int c = 0; c < K; ++c)
            for (int r = 0; r < K; ++r)
                columns[c][r] = coupling.QKN[active[r]][active[c]];
        for (int a = 0; a < K; ++a)
            columns[a][a] += 1.0 / g[active[a]];
        solvePivotedByColumns<K> (columns, qr, y);
    }

    /** The Newton iteration of solveNonlinear for N ports in the junction form: the same
        iterates as newtonIteration (to rounding), with the Newton matrix built from K N and
        the junction slopes instead of the full device Jacobian, or, while fewer junctions
        conduct than there are ports, the step solved over those junctions alone. */
    template <int N>
    void junctionNewtonIteration (CircuitSolver& s, const double* prediction,
                                  const CircuitSolver::JunctionCoupling& coupling, const double* inputs,
                                  double* currents) noexcept
    {
        constexpr int J = CircuitSolver::maxJunctions;
        const int junctionCount = s.junctionCount;
        const auto& KN = coupling.KN;
        double* v = s.v;

        // The voltages of junction terminals that are ground or an input.
        double base[J];
        for (int j = 0; j < junctionCount; ++j)
        {
            const auto& jl = s.junctions[j];
            const double a = s.junctionAnodePort[j] == P ? terminalVoltage (s, jl.anode, v, inputs) : 0.0;
            const double c = s.junctionCathodePort[j] == P ? terminalVoltage (s, jl.cathode, v, inputs) : 0.0;
            base[j] = a - c;
        }

        double ve[P + 1], vj[J], h[J], g[J];
        ve[P] = 0.0;
        for (int iteration = 0; iteration < maxNewtonIterations; ++iteration)
        {
            for (int p = 0; p < N; ++p)
                ve[p] = v[p];
            evaluateJunctions (s, ve, base, vj, h, g);

            // The negated residual p - v - K N h (entry P stands for terminals that are no
            // ports), and the junctions whose slopes reach the ports at all (with one port
            // the full matrix is a number).
            double residual[P + 1];
            for (int r = 0; r < N; ++r)
                residual[r] = prediction[r] - v[r];
            residual[P] = 0.0;
            int active[J], activeCount = 0;
            for (int j = 0; j < junctionCount; ++j)
            {
                const double hj = h[j];
#pragma omp simd
                for (int r = 0; r < N; ++r)
                    residual[r] -= KN[j][r] * hj;
                if (N > 1 && g[j] * coupling.reach[j] > negligibleCoupling)
                    active[activeCount++] = j;
            }

            double d[P + 1];
            if (N > 1 && activeCount < N)
            {
                double qr[P], y[P];
                for (int a = 0; a < activeCount; ++a)
                    qr[a] = residual[s.junctionAnodePort[active[a]]] - residual[s.junctionCathodePort[active[a]]];
                switch (activeCount)
                {
                case 1:
                    y[0] = qr[0] / (coupling.QKN[active[0]][active[0]] + 1.0 / g[active[0]]);
                    break;
                case 2:
                    solveOverJunctions<2> (coupling, active, g, qr, y);
                    break;
                case 3:
                    solveOverJunctions<3> (coupling, active, g, qr, y);
                    break;
                case 4:
                    solveOverJunctions<4> (coupling, active, g, qr, y);
                    break;
                case 5:
                    solveOverJunctions<5> (coupling, active, g, qr, y);
                    break;
                default:
                    break;
                }
                for (int r = 0; r < N; ++r)
                    d[r] = residual[r];
                for (int a = 0; a < activeCount; ++a)
                {
                    const double ya = y[a];
                    const int j = active[a];
#pragma omp simd
                    for (int r = 0; r < N; ++r)
                        d[r] -= KN[j][r] * ya;
                }
            }
            else
            {
                // The Newton matrix I + (K N) diag(g) Q by columns, where column P gathers
                // the terms of terminals that are no ports.
                double columnsOfM[P + 1][P];
                for (int r = 0; r < N; ++r)
                {
                    for (int c = 0; c < N; ++c)
                        columnsOfM[c][r] = r == c ? 1.0 : 0.0;
                    columnsOfM[P][r] = 0.0;
                }
                for (int j = 0; j < junctionCount; ++j)
                {
                    double* anodeColumn = columnsOfM[s.junctionAnodePort[j]];
                    double* cathodeColumn = columnsOfM[s.junctionCathodePort[j]];
                    const double gj = g[j];
#pragma omp simd
                    for (int r = 0; r < N; ++r)
                    {
                        const double t = KN[j][r] * gj;
                        anodeColumn[r] += t;
                        cathodeColumn[r] -= t;
                    }
                }
                if (N == 1)
                    d[0] = residual[0] / columnsOfM[0][0];
                else
                    solvePivotedByColumns<N> (columnsOfM, residual, d);
            }
            d[P] = 0.0;

            double largest = 0.0;
            for (int p = 0; p < N; ++p)
                largest = std::max (largest, std::abs (d[p]));

            // newtonStepScale, with the junction voltages at hand.
            const bool converged = largest < s.tolerance;
            double scale = largest > maxNewtonStep ? maxNewtonStep / largest : 1.0;
            double dj[J];
            for (int j = 0; j < junctionCount; ++j)
            {
                dj[j] = d[s.junctionAnodePort[j]] - d[s.junctionCathodePort[j]];
                if (dj[j] > 0.0)
                    scale = limitJunctionStep (scale, s.junctions[j], vj[j], dj[j]);
            }
            takeStep<N> (v, d, scale, iteration, converged);

            if (converged)
            {
                // Converged: carry the currents to the new v to first order, i + J d.
                for (int r = 0; r < N; ++r)
                    currents[r] = 0.0;
                for (int j = 0; j < junctionCount; ++j)
                {
                    const double hj = h[j] + g[j] * dj[j];
#pragma omp simd
                    for (int r = 0; r < N; ++r)
                        currents[r] += s.junctionPortWeights[j][r] * hj;
                }
                countNewton (s, iteration + 1, true);
                return;
            }
        }

        for (int p = 0; p < N; ++p)
            ve[p] = v[p];
        evaluateJunctions (s, ve, base, vj, h, g);
        for (int r = 0; r < N; ++r)
            currents[r] = 0.0;
        for (int j = 0; j < junctionCount; ++j)
            for (int r = 0; r < N; ++r)
                currents[r] += s.junctionPortWeights[j][r] * h[j];
        countNewton (s, maxNewtonIterations, false);
    }

    template <int N>
    void solveAtPortCount (CircuitSolver& s, const double* prediction, const double (&K)[P][P], const double* inputs,
                           double* currents) noexcept
    {
        // The junction form holds K N for the solver's own two matrices.
        if (s.junctionForm && &K == &s.K_ac)
            junctionNewtonIteration<N> (s, prediction, s.junctionAc, inputs, currents);
        else if (s.junctionForm && &K == &s.K_dc)
            junctionNewtonIteration<N> (s, prediction, s.junctionDc, inputs, currents);
        else
            newtonIteration<N> (s, prediction, K, inputs, currents);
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

    for (int j = 0; j < junctionCount; ++j)
    {
        const auto& jl = junctions[j];
        const double da = jl.anode >= 0 ? step[nodeToPort[jl.anode]] : 0.0;
        const double dc = jl.cathode >= 0 ? step[nodeToPort[jl.cathode]] : 0.0;
        if (da - dc <= 0.0)
            continue; // the junction's voltage is read only for forward steps
        const double vj = terminalVoltage (*this, jl.anode, v, inputs) - terminalVoltage (*this, jl.cathode, v, inputs);
        scale = limitJunctionStep (scale, jl, vj, da - dc);
    }
    return scale;
}

void CircuitSolver::solveNonlinear (const double* prediction, const double (&K)[maxPorts][maxPorts],
                                    const double* inputs, double* currents) noexcept
{
    switch (portCount)
    {
    case 1:
        solveAtPortCount<1> (*this, prediction, K, inputs, currents);
        break;
    case 2:
        solveAtPortCount<2> (*this, prediction, K, inputs, currents);
        break;
    case 3:
        solveAtPortCount<3> (*this, prediction, K, inputs, currents);
        break;
    case 4:
        solveAtPortCount<4> (*this, prediction, K, inputs, currents);
        break;
    case 5:
        solveAtPortCount<5> (*this, prediction, K, inputs, currents);
        break;
    case 6:
        solveAtPortCount<6> (*this, prediction, K, inputs, currents);
        break;
    default:
        break;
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

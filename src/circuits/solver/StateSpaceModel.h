#pragma once

#include "CircuitSolver.h"

namespace quillarbet
{

/** A compiled netlist's stepping tables at fixed sizes (P ports, K capacitor states, M
    inputs, one output), copied from its solver, for circuits that run their own Newton
    iteration on the device currents and step the rest here. Pu, Px, Bx, A and C are held
    by columns ([column][row]), so that each product runs over contiguous rows in vector
    lanes; each row still sums in the solver's order. */
template <int P, int K, int M> struct StateSpaceModel
{
    static_assert (P <= CircuitSolver::maxPorts && K <= CircuitSolver::maxCapacitors && M <= CircuitSolver::maxInputs,
                   "the tables are copied from a solver's");
    static constexpr int ports = P, states = K, inputs = M;
    double Pu[M][P]{}, Px[K][P]{}, K_ac[P][P]{};
    double Bx[M][K]{}, A[K][K]{}, C[P][K]{};
    double D[M]{}, E[K]{}, F[P]{};
    double x[K]{};            // capacitor histories, A
    double portVoltages[P]{}; // the solver's last port solution, V

    /** Takes the solver's tables, its capacitor states and its port voltages. */
    void copyFrom (const CircuitSolver& s) noexcept
    {
        for (int p = 0; p < P; ++p)
        {
            for (int c = 0; c < M; ++c)
                Pu[c][p] = s.Pu[p][c];
            for (int k = 0; k < K; ++k)
                Px[k][p] = s.Px[p][k];
            for (int q = 0; q < P; ++q)
                K_ac[p][q] = s.K_ac[p][q];
            F[p] = s.F[0][p];
            portVoltages[p] = s.v[p];
        }
        for (int k = 0; k < K; ++k)
        {
            for (int c = 0; c < M; ++c)
                Bx[c][k] = s.Bx[k][c];
            for (int j = 0; j < K; ++j)
                A[j][k] = s.A[k][j];
            for (int p = 0; p < P; ++p)
                C[p][k] = s.C[k][p];
            E[k] = s.E[0][k];
            x[k] = s.x[k];
        }
        for (int c = 0; c < M; ++c)
            D[c] = s.D[0][c];
    }

    /** The port voltages' linear prediction p = Pu u + Px x (V), for inputs u (V). */
    void predict (const double* u, double* p) const noexcept
    {
        for (int r = 0; r < P; ++r)
            p[r] = 0.0;
        for (int c = 0; c < M; ++c)
#pragma omp simd
            for (int r = 0; r < P; ++r)
                p[r] += Pu[c][r] * u[c];
        for (int k = 0; k < K; ++k)
#pragma omp simd
            for (int r = 0; r < P; ++r)
                p[r] += Px[k][r] * x[k];
    }

    /** Returns y = D u + E x + F i and advances x = Bx u + A x + C i, for inputs u (V)
        and the currents the devices draw out of the ports, i (A). */
    double step (const double* u, const double* i) noexcept
    {
        double y = 0.0;
        for (int c = 0; c < M; ++c)
            y += D[c] * u[c];
        for (int k = 0; k < K; ++k)
            y += E[k] * x[k];
        for (int p = 0; p < P; ++p)
            y += F[p] * i[p];

        // Column by column into every row at once.
        double next[K]{};
        for (int c = 0; c < M; ++c)
#pragma omp simd
            for (int r = 0; r < K; ++r)
                next[r] += Bx[c][r] * u[c];
        for (int k = 0; k < K; ++k)
#pragma omp simd
            for (int r = 0; r < K; ++r)
                next[r] += A[k][r] * x[k];
        for (int p = 0; p < P; ++p)
#pragma omp simd
            for (int r = 0; r < K; ++r)
                next[r] += C[p][r] * i[p];
        for (int r = 0; r < K; ++r)
            x[r] = next[r];
        return y;
    }
};

} // namespace quillarbet

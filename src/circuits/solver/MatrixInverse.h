#pragma once

#include <cmath>
#include <utility>

namespace quillarbet
{

/** Row length of the matrices that `invertMatrix` works on: the solver's node capacity. */
constexpr int matrixRowLength = 18;

/** Inverts the leading n x n block of source into destination (n at most 18) by
    Gauss-Jordan elimination with partial pivoting. No zero-pivot test: the callers
    keep their matrices regular. Allocates nothing; safe on any thread. */
void invertMatrix (const double (*source)[matrixRowLength], double (*destination)[matrixRowLength], int n) noexcept;

/** Solves M d = b for a fixed size N by Gaussian elimination with partial pivoting (the
    largest magnitude at or below the diagonal, the first on ties) and back substitution,
    with M given by columns (columns[c][r], R at least N) so that the elimination runs
    down contiguous columns. No zero-pivot test. Leaves M and b as they are; allocates
    nothing; safe on any thread. */
template <int N, int S, int R>
void solvePivotedByColumns (const double (&columns)[S][R], const double* b, double* d) noexcept
{
    static_assert (N <= S && N <= R);

    // Local copies, which nothing else can alias: they stay in registers.
    double m[N][N], rhs[N], inversePivot[N];
    for (int c = 0; c < N; ++c)
    {
        rhs[c] = b[c];
        for (int r = 0; r < N; ++r)
            m[c][r] = columns[c][r];
    }
#pragma GCC unroll 6
    for (int k = 0; k < N; ++k)
    {
        int pivotRow = k;
        double largest = std::abs (m[k][k]);
        for (int r = k + 1; r < N; ++r)
            if (std::abs (m[k][r]) > largest)
            {
                largest = std::abs (m[k][r]);
                pivotRow = r;
            }
        if (pivotRow != k)
        {
            for (int c = k; c < N; ++c)
                std::swap (m[c][k], m[c][pivotRow]);
            std::swap (rhs[k], rhs[pivotRow]);
        }
        // One division per pivot: the back substitution reuses its reciprocal.
        double factor[N];
        inversePivot[k] = 1.0 / m[k][k];
        for (int r = k + 1; r < N; ++r)
        {
            factor[r] = m[k][r] * inversePivot[k];
            rhs[r] -= factor[r] * rhs[k];
        }
        for (int c = k + 1; c < N; ++c)
        {
            const double top = m[c][k];
            for (int r = k + 1; r < N; ++r)
                m[c][r] -= factor[r] * top;
        }
    }
#pragma GCC unroll 6
    for (int c = N - 1; c >= 0; --c)
    {
        d[c] = rhs[c] * inversePivot[c];
        for (int r = 0; r < c; ++r)
            rhs[r] -= m[c][r] * d[c];
    }
}

} // namespace quillarbet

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

/** Solves M d = b for a fixed size n by Gaussian elimination with partial pivoting (the
    largest magnitude at or below the diagonal, the first on ties) and back substitution,
    overwriting M and b. No zero-pivot test. Allocates nothing; safe on any thread. */
template <int n>
void solvePivoted (double (&M)[n][n], double (&b)[n], double (&d)[n]) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        int pivot = k;
        for (int r = k + 1; r < n; ++r)
            if (std::abs (M[r][k]) > std::abs (M[pivot][k]))
                pivot = r;
        if (pivot != k)
        {
            for (int c = 0; c < n; ++c)
                std::swap (M[k][c], M[pivot][c]);
            std::swap (b[k], b[pivot]);
        }
        for (int r = k + 1; r < n; ++r)
        {
            const double f = M[r][k] / M[k][k];
            for (int c = k; c < n; ++c)
                M[r][c] -= f * M[k][c];
            b[r] -= f * b[k];
        }
    }
    for (int r = n - 1; r >= 0; --r)
    {
        double sum = b[r];
        for (int c = r + 1; c < n; ++c)
            sum -= M[r][c] * d[c];
        d[r] = sum / M[r][r];
    }
}

} // namespace quillarbet

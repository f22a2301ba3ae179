/*
 * Reduces the augmented block column by column until its left half is the identity, at which point
 * the right half holds the inverse. The work happens in a local array and source is read in full
 * first, so source and destination may be the same matrix.
 */
#include "MatrixInverse.h"

#include <cmath>
#include <utility>

namespace quillarbet
{

void invertMatrix (const double (*source)[matrixRowLength], double (*destination)[matrixRowLength], int n) noexcept
{
    // The augmented matrix [A | I].
    double work[matrixRowLength][2 * matrixRowLength];
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
        {
            work[r][c] = source[r][c];
            work[r][n + c] = r == c ? 1.0 : 0.0;
        }

    const int width = 2 * n;
    for (int k = 0; k < n; ++k)
    {
        int pivotRow = k;
        for (int r = k + 1; r < n; ++r)
            if (std::abs (work[r][k]) > std::abs (work[pivotRow][k]))
                pivotRow = r;
        // For [[0, 1], [2, 0]] this brings the 2 onto the diagonal, where dividing by the 0 would
        // give infinities.
        if (pivotRow != k)
            for (int c = 0; c < width; ++c)
                std::swap (work[k][c], work[pivotRow][c]);

        const double pivot = work[k][k];
        for (int c = 0; c < width; ++c)
            work[k][c] /= pivot;

        for (int r = 0; r < n; ++r)
        {
            // Copied first, because the inner loop overwrites work[r][k] while later columns still
            // need it.
            const double factor = work[r][k];
            if (r == k || factor == 0.0)
                continue;
            for (int c = 0; c < width; ++c)
                work[r][c] -= factor * work[k][c];
        }
    }

    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            destination[r][c] = work[r][n + c];
}

} // namespace quillarbet

#include "solver/MatrixInverse.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillarbet;

namespace
{
constexpr int L = matrixRowLength;

// A x inverse must be the identity; 1e-12 on matrices whose condition numbers are
// at most a few hundred.
void expectInverse (const double (&a)[L][L], int n)
{
    double inverse[L][L]{};
    invertMatrix (a, inverse, n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
        {
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                sum += a[r][j] * inverse[j][c];
            EXPECT_NEAR (sum, r == c ? 1.0 : 0.0, 1e-12) << "n " << n << " at " << r << "," << c;
        }
}
} // namespace

TEST (MatrixInverse, TwoByTwoMatchesTheAdjugate)
{
    double a[L][L]{};
    a[0][0] = 4.0, a[0][1] = 7.0, a[1][0] = 2.0, a[1][1] = 6.0; // determinant 10
    double inverse[L][L]{};
    invertMatrix (a, inverse, 2);
    EXPECT_NEAR (inverse[0][0], 0.6, 1e-15);
    EXPECT_NEAR (inverse[0][1], -0.7, 1e-15);
    EXPECT_NEAR (inverse[1][0], -0.2, 1e-15);
    EXPECT_NEAR (inverse[1][1], 0.4, 1e-15);
}

TEST (MatrixInverse, ZeroOnTheDiagonalNeedsThePivotSwap)
{
    // A permutation-like matrix: every leading diagonal entry is zero.
    double a[L][L]{};
    a[0][1] = 2.0, a[1][2] = 3.0, a[2][0] = 5.0, a[2][2] = 1.0;
    expectInverse (a, 3);
}

TEST (MatrixInverse, FullSizeNodalMatrix)
{
    // The conductance matrix of an 18-node resistor ladder with a leak at every node:
    // the kind of matrix the solver inverts, at its full size.
    double a[L][L]{};
    for (int r = 0; r < L; ++r)
    {
        a[r][r] += 1e-4 * (1 + r % 3); // leak to ground
        if (r + 1 < L)
        {
            const double g = 1.0 / (1000.0 * (1 + r % 5));
            a[r][r] += g;
            a[r + 1][r + 1] += g;
            a[r][r + 1] -= g;
            a[r + 1][r] -= g;
        }
    }
    for (int r = 0; r < L; ++r)
        for (int c = 0; c < L; ++c)
            a[r][c] *= 1000.0; // keep entries near 1 so 1e-12 is a relative tolerance
    expectInverse (a, L);
}

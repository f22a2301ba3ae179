#pragma once

namespace quillarbet
{

/** Row length of the matrices that `invertMatrix` works on: the solver's node capacity. */
constexpr int matrixRowLength = 18;

/** Inverts the leading n x n block of source into destination (n at most 18) by
    Gauss-Jordan elimination with partial pivoting. No zero-pivot test: the callers
    keep their matrices regular. Allocates nothing; safe on any thread. */
void invertMatrix (const double (*source)[matrixRowLength], double (*destination)[matrixRowLength], int n) noexcept;

} // namespace quillarbet

#include "PedalBoard.h"

namespace quillarbet
{

void PedalBoard::writeKleanBoostSettings (const double*) noexcept
{
}

void PedalBoard::writeKleanBoostSupply (const double*) noexcept
{
}

} // namespace quillarbet

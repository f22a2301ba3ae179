#include "PedalBoard.h"

namespace quillarbet
{

void PedalBoard::writeFuzzSettings (const double*) noexcept
{
}

void PedalBoard::writeFuzzSupply (const double*) noexcept
{
}

} // namespace quillarbet

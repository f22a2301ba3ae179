#include "PedalBoard.h"

namespace quillarbet
{

void PedalBoard::writeGoldrushSettings (const double*) noexcept
{
}

} // namespace quillarbet

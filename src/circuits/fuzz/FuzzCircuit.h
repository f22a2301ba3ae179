#pragma once

#include "../base/PlaceholderCircuit.h"

namespace quillarbet
{

/** Passes its input through until its circuit model is written. */
struct FuzzCircuit : PlaceholderCircuit
{
};

} // namespace quillarbet

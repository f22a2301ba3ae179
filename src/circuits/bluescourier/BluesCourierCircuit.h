#pragma once

#include "../base/PlaceholderCircuit.h"

namespace quillarbet
{

/** Passes its input through until its circuit model is written. The board sets its
    rate, builds and resets it (it has no prepare of its own). */
struct BluesCourierCircuit : PlaceholderCircuit
{
    void buildNetlist() noexcept {}
};

} // namespace quillarbet

#pragma once

namespace quillarbet
{

/** A diode model: saturation current in amperes and emission coefficient. */
struct DiodeModel
{
    double saturation;
    double emission;
};

/** The clipping diodes by code (7: none, no current; unknown codes: 1N34A-like). */
DiodeModel diodeModel (int code) noexcept;

} // namespace quillarbet

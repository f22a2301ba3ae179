/*
 * Looks up diode constants by code, with a fallback for unlisted codes such as 6.
 */
#include "DiodeModel.h"

namespace quillarbet
{

DiodeModel diodeModel (int code) noexcept
{
    switch (code)
    {
    case 1:
        return {2.52e-9, 1.752};
    case 2:
        return {1e-18, 1.9};
    case 3:
        return {3e-6, 1.8};
    case 4:
        return {2e-7, 1.5};
    case 5:
        return {4e-10, 1.05};
    case 7:
        // The large emission coefficient keeps a diode exponential's argument small.
        return {0.0, 1000.0}; // no diode: no current
    default:
        return {2e-7, 1.3};
    }
}

} // namespace quillarbet

#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace quillarbet
{

/** The number that the whole text spells, blanks around it allowed, when it is finite:
    "0.5" and " -2e3 " are numbers; "", "abc", "0.5abc", "inf", "1.#INF" and "1e999" are
    not. Any thread. */
std::optional<double> finiteNumberInText (const juce::String& text);

/** A number as C's %g writes it: up to six significant digits, no trailing zeros
    (48000 gives "48000", 0.25 gives "0.25"). Any thread. */
juce::String generalNumber (double value);

} // namespace quillarbet

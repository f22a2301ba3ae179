/*
 * Reads and writes numbers as text; the reader accepts a number only when parsing has used up the
 * whole trimmed text.
 */
#include "NumberText.h"

#include <cmath>
#include <cstdio>

namespace quillarbet
{

std::optional<double> finiteNumberInText (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto cursor = trimmed.getCharPointer();
    const double number = juce::CharacterFunctions::readDoubleValue (cursor);

    // Empty text leaves nothing unread and parses as a finite 0, so it needs its own test.
    if (trimmed.isEmpty() || !cursor.isEmpty() || !std::isfinite (number))
        return std::nullopt;

    return number;
}

juce::String generalNumber (double value)
{
    char text[32];
    std::snprintf (text, sizeof text, "%g", value);
    return text;
}

} // namespace quillarbet

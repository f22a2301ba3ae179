#pragma once

#include "core/BoundedInput.h"

#include <optional>
#include <string>

namespace quillarbet
{

/** The text without its comments ("//" to the end of the line, and "/" "*" to "*" "/",
    each left as one blank) and without every comma whose next character, past white
    space and comments, closes an array or object. Strings (double- or single-quoted,
    with their escapes) are copied as they are: a comment or comma inside one is text.
    One pass over the bytes, no regular expression. Nothing when a string or a block
    comment never ends. Any thread. */
std::optional<std::string> stripCommentsAndTrailingCommas (const char* utf8, size_t numBytes);

/** Parses JSON written by hand (a plug-in's moduleinfo.json, say): size and nesting
    are checked first (isJsonWithinLimits), then comments and trailing commas are taken
    out (above) and JUCE's parser reads the rest. Nothing when over the limits or when
    it is no JSON. Any thread. */
std::optional<juce::var> parseRelaxedJson (const juce::String& text, const InputLimits& limits);

} // namespace quillarbet

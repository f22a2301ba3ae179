/*
 * Turns hand-written JSON into text that JUCE's parser accepts, then parses it. The stripping
 * copies strings whole, shrinks comments to a blank and drops trailing commas;
 * skipBlanksAndComments serves it both to step over a comment and to look past a comma. Working on
 * single bytes is sound for UTF-8, because no byte of a multi-byte character equals a quote,
 * slash, comma or bracket.
 */
#include "slot/RelaxedJson.h"

#include <cstring>

namespace quillarbet
{

namespace
{
    bool isJsonBlank (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    /** The position of the next character at or after `at` that is neither white space
        nor inside a comment (numBytes at the end); npos when a block comment never ends. */
    size_t skipBlanksAndComments (const char* text, size_t numBytes, size_t at) noexcept
    {
        while (at < numBytes)
        {
            if (isJsonBlank (text[at]))
            {
                ++at;
            }
            else if (text[at] == '/' && at + 1 < numBytes && text[at + 1] == '/')
            {
                // Stops on the line end itself, which the next round skips as a blank; without
                // one, the comment runs to the end of the text.
                const auto* end = static_cast<const char*> (std::memchr (text + at, '\n', numBytes - at));
                at = end == nullptr ? numBytes : (size_t)(end - text);
            }
            else if (text[at] == '/' && at + 1 < numBytes && text[at + 1] == '*')
            {
                // Starts past both opening characters, so the star that opens the comment cannot
                // also close it.
                size_t i = at + 2;

                while (i + 1 < numBytes && !(text[i] == '*' && text[i + 1] == '/'))
                    ++i;

                if (i + 1 >= numBytes)
                    return std::string::npos;

                at = i + 2;
            }
            else
            {
                break;
            }
        }

        return at;
    }
} // namespace

std::optional<std::string> stripCommentsAndTrailingCommas (const char* utf8, size_t numBytes)
{
    std::string result;
    result.reserve (numBytes);

    for (size_t i = 0; i < numBytes;)
    {
        const char c = utf8[i];

        if (c == '"' || c == '\'') // JUCE's parser reads single-quoted strings too
        {
            size_t end = i + 1;

            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string. One at the very end carries the position past numBytes, which is why the
            // check below uses >=.
            while (end < numBytes && utf8[end] != c)
                end += utf8[end] == '\\' ? 2 : 1;

            if (end >= numBytes)
                return std::nullopt;

            result.append (utf8 + i, end + 1 - i);
            i = end + 1;
        }
        else if (c == '/' && i + 1 < numBytes && (utf8[i + 1] == '/' || utf8[i + 1] == '*'))
        {
            const auto next = skipBlanksAndComments (utf8, numBytes, i);

            if (next == std::string::npos)
                return std::nullopt;

            // The blank keeps the tokens on either side apart: without it, 1 and 2 with only a
            // comment between them would join into 12.
            result += ' ';
            i = next;
        }
        else
        {
            if (c == ',')
            {
                // Only looks ahead: i stays at the comma, so blanks and comments after it go
                // through the following rounds. For [1, ] it finds the bracket, and the result is
                // [1 ].
                const auto next = skipBlanksAndComments (utf8, numBytes, i + 1);

                if (next == std::string::npos)
                    return std::nullopt;

                if (next < numBytes && (utf8[next] == '}' || utf8[next] == ']'))
                {
                    ++i; // a trailing comma; what follows it is kept
                    continue;
                }
            }

            result += c;
            ++i;
        }
    }

    return result;
}

std::optional<juce::var> parseRelaxedJson (const juce::String& text, const InputLimits& limits)
{
    const auto* utf8 = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();

    if (!isJsonWithinLimits (utf8, numBytes, limits))
        return std::nullopt;

    const auto stripped = stripCommentsAndTrailingCommas (utf8, numBytes);

    if (!stripped.has_value())
        return std::nullopt;

    juce::var parsed;

    // Stripping never lengthens the text, so the size cast to int is at most numBytes.
    if (juce::JSON::parse (juce::String::fromUTF8 (stripped->data(), (int)stripped->size()), parsed).failed())
        return std::nullopt;

    return parsed;
}

} // namespace quillarbet

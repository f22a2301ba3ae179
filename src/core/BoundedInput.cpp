/*
 * Bounds the size and nesting of JSON and XML text with flat scans before JUCE's recursive parsers
 * see it. The file readers limit the bytes taken from disk and pass the text to the string
 * parsers, which run the matching scan first; the binary form is unwrapped and then takes the same
 * XML scan. Refused text and text that fails to parse give the same empty result, so a caller
 * cannot tell the two apart.
 */
#include "core/BoundedInput.h"

#include <cstring>

namespace quillarbet
{

namespace
{
    /** The position just after the first `marker` at or after `from`, or npos. */
    size_t skipPast (const char* text, size_t size, size_t from, const char* marker) noexcept
    {
        const size_t length = std::strlen (marker);

        // The bound keeps each comparison inside the text, which need not end in a zero.
        for (size_t i = from; i + length <= size; ++i)
            if (std::memcmp (text + i, marker, length) == 0)
                return i + length;

        return std::string::npos;
    }

    // The length is compared before the bytes, so a prefix cut short by the end of the text gives
    // false without reading past it.
    bool startsWithAt (const char* text, size_t size, size_t at, const char* prefix) noexcept
    {
        const size_t length = std::strlen (prefix);
        return at + length <= size && std::memcmp (text + at, prefix, length) == 0;
    }

    /** The end of a start or end tag that begins at `from` (just after "<"): the
        position of its ">", skipping quoted attribute values; npos when it never ends. */
    size_t findTagEnd (const char* text, size_t size, size_t from) noexcept
    {
        // Holds the opening quote character inside an attribute value and 0 outside. Only the same
        // character closes it, so in <a b="x>'y"> the first ">" is skipped and the last one is
        // returned.
        char quote = 0;

        for (size_t i = from; i < size; ++i)
        {
            const char c = text[i];

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                return i;
            }
        }

        return std::string::npos;
    }
} // namespace

bool isJsonWithinLimits (const char* utf8, size_t numBytes, const InputLimits& limits) noexcept
{
    if (numBytes > limits.maxBytes)
        return false;

    int depth = 0;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const char c = utf8[i];

        // The inner loop stops on the closing quote and the outer increment steps past it. A
        // backslash skips the character after it, so in "a\"[" the escaped quote does not end the
        // string and the bracket stays uncounted.
        if (c == '"' || c == '\'')
        {
            // JUCE's parser takes single-quoted strings too: a quote of the other kind
            // inside one must not hide the brackets after it from this count.
            for (++i; i < numBytes && utf8[i] != c; ++i)
                if (utf8[i] == '\\')
                    ++i;
        }
        else if (c == '/' && i + 1 < numBytes && (utf8[i + 1] == '/' || utf8[i + 1] == '*'))
        {
            const auto end =
                utf8[i + 1] == '/' ? skipPast (utf8, numBytes, i + 2, "\n") : skipPast (utf8, numBytes, i + 2, "*/");
            // One less than the end, because the loop's own increment then lands just after the
            // comment. A comment that never closes takes the scan to the end of the text.
            i = end == std::string::npos ? numBytes : end - 1;
        }
        else if (c == '[' || c == '{')
        {
            // With maxDepth 2, "[[" passes and a third open bracket makes depth 3, which is
            // refused.
            if (++depth > limits.maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return true;
}

bool isXmlWithinLimits (const char* utf8, size_t numBytes, const InputLimits& limits) noexcept
{
    if (numBytes > limits.maxBytes)
        return false;

    int depth = 0;

    for (size_t i = 0; i < numBytes; ++i)
    {
        if (utf8[i] != '<')
            continue;

        size_t end = std::string::npos;

        // The longer markers are tested before the plain "<!", which would otherwise refuse
        // comments and CDATA as declarations. Each search starts after its whole opening marker,
        // so the dashes of "<!-->" cannot also serve as the comment's end.
        if (startsWithAt (utf8, numBytes, i, "<!--"))
            end = skipPast (utf8, numBytes, i + 4, "-->");
        else if (startsWithAt (utf8, numBytes, i, "<![CDATA["))
            end = skipPast (utf8, numBytes, i + 9, "]]>");
        else if (startsWithAt (utf8, numBytes, i, "<!"))
            return false; // a document type or entity declaration
        else if (startsWithAt (utf8, numBytes, i, "<?"))
            end = skipPast (utf8, numBytes, i + 2, "?>");
        else
        {
            const auto close = findTagEnd (utf8, numBytes, i + 1);

            if (close == std::string::npos)
                return false;

            // A self-closing tag fails the first half of the condition, so the increment is not
            // evaluated and depth stays as it was: <a><b/></a> counts 1, 1, 0.
            if (utf8[i + 1] == '/')
                --depth;
            else if (utf8[close - 1] != '/' && ++depth > limits.maxDepth)
                return false;

            end = close + 1;
        }

        if (end == std::string::npos)
            return false;

        i = end - 1;
    }

    return true;
}

std::optional<juce::var> parseBoundedJson (const juce::String& text, const InputLimits& limits)
{
    if (!isJsonWithinLimits (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits))
        return std::nullopt;

    juce::var parsed;

    if (juce::JSON::parse (text, parsed).failed())
        return std::nullopt;

    return parsed;
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, const InputLimits& limits)
{
    if (!isXmlWithinLimits (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits))
        return nullptr;

    return juce::XmlDocument (text).getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseBoundedBinaryXml (const void* data, size_t numBytes, const InputLimits& limits)
{
    // copyXmlToBinary's form: magic number, text length, then the text (its terminating
    // zero included in the length).
    constexpr juce::uint32 magic = 0x21324356;
    constexpr size_t headBytes = 8;

    // Requiring more than headBytes also keeps both 32-bit reads inside the data and stops the
    // subtraction below from wrapping round.
    if (data == nullptr || numBytes <= headBytes || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    const auto declared = (size_t)juce::ByteOrder::littleEndianInt (bytes + 4);
    // The declared length comes from the data itself, so it is capped by the bytes present: 500
    // declared in a block of 108 gives 100.
    auto length = juce::jmin (declared, numBytes - headBytes);

    // The text ends at its terminating zero, if any.
    if (const auto* zero = static_cast<const char*> (std::memchr (bytes + headBytes, 0, length)))
        length = (size_t)(zero - (bytes + headBytes));

    if (length == 0 || !isXmlWithinLimits (bytes + headBytes, length, limits))
        return nullptr;

    return juce::XmlDocument (juce::String::fromUTF8 (bytes + headBytes, (int)length)).getDocumentElement();
}

std::optional<juce::String> readBoundedTextFile (const juce::File& file, size_t maxBytes)
{
    juce::FileInputStream in (file);

    if (!in.openedOk() || in.getTotalLength() < 0 || (juce::uint64)in.getTotalLength() > maxBytes)
        return std::nullopt;

    // The file may grow between the size check and the read: never take more than allowed.
    juce::MemoryBlock bytes;

    // Asking for one byte over the limit makes growth visible: with maxBytes 100, a file of
    // exactly 100 bytes passes, while a read of 101 is refused.
    if (in.readIntoMemoryBlock (bytes, (ssize_t)maxBytes + 1) > maxBytes)
        return std::nullopt;

    return juce::String::createStringFromData (bytes.getData(), (int)bytes.getSize());
}

std::unique_ptr<juce::XmlElement> readBoundedXmlFile (const juce::File& file, const InputLimits& limits)
{
    // The limit applies twice, to the raw bytes here and to the decoded UTF-8 in the scan. A
    // UTF-16 file can therefore pass the first check and fail the second.
    if (const auto text = readBoundedTextFile (file, limits.maxBytes))
        return parseBoundedXml (*text, limits);

    return nullptr;
}

std::optional<juce::var> readBoundedJsonFile (const juce::File& file, const InputLimits& limits)
{
    if (const auto text = readBoundedTextFile (file, limits.maxBytes))
        return parseBoundedJson (*text, limits);

    return std::nullopt;
}

} // namespace quillarbet

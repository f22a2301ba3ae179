#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace quillarbet
{

/** How much text from outside may hold before any parser sees it. JUCE's XML and JSON
    parsers recurse once per level of nesting, so a deep enough document overflows the
    stack; the depth is therefore counted by a flat scan first. */
struct InputLimits
{
    size_t maxBytes = 0; // UTF-8 bytes of the whole text
    int maxDepth = 0;    // XML: elements open at once; JSON: arrays and objects open at once
};

/** A plug-in state or a preset file. The hosted amp's own state travels inside as
    base-64 text and may be several megabytes; the tree itself is three levels deep. */
inline constexpr InputLimits stateInputLimits{32u << 20, 16};

/** The system's own lists and descriptions (the known plug-in list, a scan's answer). */
inline constexpr InputLimits listInputLimits{8u << 20, 16};

/** Small JSON settings texts: the mods object, names.json, the page's own settings, a
    native-function call from the page. */
inline constexpr InputLimits settingsJsonLimits{1u << 20, 32};

/** True when `utf8` is within `limits`: no larger than maxBytes, and no deeper than
    maxDepth. The JSON scan counts brackets outside strings (double-quoted, and
    single-quoted as JUCE's parser also reads them) and outside comments, which some
    hand-written descriptions carry; it does not check the grammar. Any thread; allocates
    nothing. */
bool isJsonWithinLimits (const char* utf8, size_t numBytes, const InputLimits& limits) noexcept;

/** The same for XML. A document-type declaration ("<!DOCTYPE", "<!ENTITY") is refused
    outright: nothing the system reads has one, and its entities are where expansion
    attacks live. Comments, CDATA, processing instructions and quoted attribute values
    are skipped; an unterminated one is refused. Any thread; allocates nothing. */
bool isXmlWithinLimits (const char* utf8, size_t numBytes, const InputLimits& limits) noexcept;

/** Parses JSON text from outside: nothing when it is over the limits or is not JSON. */
std::optional<juce::var> parseBoundedJson (const juce::String& text, const InputLimits& limits);

/** Parses XML text from outside: nullptr when it is over the limits or is not XML. */
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, const InputLimits& limits);

/** Reads bytes in the form juce::AudioProcessor::copyXmlToBinary writes (a magic
    number, a 32-bit length, UTF-8 XML) and parses the XML: nullptr for anything else,
    or when the XML is over the limits. */
std::unique_ptr<juce::XmlElement> parseBoundedBinaryXml (const void* data, size_t numBytes, const InputLimits& limits);

/** The whole text of a file of at most maxBytes (read as JUCE reads text files: a
    byte-order mark chooses UTF-16, otherwise UTF-8). Nothing when the file is missing,
    unreadable or larger; a larger file is never read into memory. */
std::optional<juce::String> readBoundedTextFile (const juce::File& file, size_t maxBytes);

/** readBoundedTextFile, then parseBoundedXml / parseBoundedJson. */
std::unique_ptr<juce::XmlElement> readBoundedXmlFile (const juce::File& file, const InputLimits& limits);
std::optional<juce::var> readBoundedJsonFile (const juce::File& file, const InputLimits& limits);

} // namespace quillarbet

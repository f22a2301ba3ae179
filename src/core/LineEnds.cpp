#include "LineEnds.h"

#include <string>

namespace quillarbet
{

juce::String withCrLf (const juce::String& text)
{
    // CR and LF are single bytes in UTF-8 and never part of a longer sequence.
    std::string bytes;
    bytes.reserve (text.getNumBytesAsUTF8() + 16);

    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (*c == '\n' && (bytes.empty() || bytes.back() != '\r'))
            bytes += '\r';

        bytes += *c;
    }

    return juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
}

} // namespace quillarbet

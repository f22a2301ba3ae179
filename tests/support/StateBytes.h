#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet::test
{

/** Bytes in the form juce::AudioProcessor::copyXmlToBinary writes (magic number, length,
    text with its terminating zero), around any text, well-formed or not. */
inline juce::MemoryBlock stateBytesOfText (const juce::String& text)
{
    juce::MemoryBlock blob;
    const juce::uint32 head[]{juce::ByteOrder::swapIfBigEndian ((juce::uint32)0x21324356),
                              juce::ByteOrder::swapIfBigEndian ((juce::uint32)text.getNumBytesAsUTF8() + 1)};
    blob.append (head, sizeof (head));
    blob.append (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    return blob;
}

/** `open` `depth` times, then `close` as often: a document nested that deep. */
inline juce::String nestedText (const char* open, const char* close, int depth)
{
    return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
}

} // namespace quillarbet::test

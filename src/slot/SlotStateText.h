#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace quillarbet
{

/** The hosted plug-in's own state as saved settings carry it (slot_state): JUCE's
    base-64 form of MemoryBlock::toBase64Encoding, "<byte count>.<characters>". */
juce::String encodeSlotState (const juce::MemoryBlock& state);

/** The bytes of such a text; nothing when it is not in that form: no ".", a byte count
    that is not a plain decimal number, or one larger than the characters after the "."
    can carry. (JUCE's own decoder allocates whatever count the text claims, a negative
    one included.) Any thread. */
std::optional<juce::MemoryBlock> decodeSlotState (const juce::String& text);

} // namespace quillarbet

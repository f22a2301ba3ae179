/*
 * Turns a hosted plug-in's state into text and back, testing the claimed size before the decoder
 * may allocate it.
 */
#include "slot/SlotStateText.h"

namespace quillarbet
{

juce::String encodeSlotState (const juce::MemoryBlock& state)
{
    return state.toBase64Encoding();
}

std::optional<juce::MemoryBlock> decodeSlotState (const juce::String& text)
{
    const int dot = text.indexOfChar ('.');

    // At most ten digits, so the multiplication by 8 below cannot overflow.
    if (dot < 1 || dot > 10)
        return std::nullopt;

    const auto count = text.substring (0, dot);

    if (!count.containsOnly ("0123456789"))
        return std::nullopt;

    // Six bits a character.
    const auto bytes = (juce::uint64)count.getLargeIntValue();
    const auto characters = (juce::uint64) (text.length() - dot - 1);

    // 5 bytes are 40 bits: 7 characters carry them, 6 do not.
    if (bytes * 8 > characters * 6)
        return std::nullopt;

    juce::MemoryBlock state;

    if (!state.fromBase64Encoding (text))
        return std::nullopt;

    return state;
}

} // namespace quillarbet

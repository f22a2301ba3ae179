// The hosted plug-in's state as saved settings carry it: JUCE's own base-64 form, read
// only when its byte count is one its characters can carry.
#include "slot/SlotStateText.h"

#include <gtest/gtest.h>

TEST (SlotStateText, RoundTripsEveryLength)
{
    for (size_t size : {0u, 1u, 2u, 3u, 4u, 255u, 4096u})
    {
        juce::MemoryBlock state (size);

        for (size_t i = 0; i < size; ++i)
            state[i] = (char)(i * 37 + 11);

        const auto text = quillarbet::encodeSlotState (state);
        EXPECT_TRUE (text.startsWith (juce::String (size) + ".")) << text;

        const auto decoded = quillarbet::decodeSlotState (text);
        ASSERT_TRUE (decoded.has_value()) << size;
        EXPECT_EQ (*decoded, state) << size;
    }
}

TEST (SlotStateText, RefusesWhatJucesDecoderWouldTakeAtItsWord)
{
    for (const auto* text : {"", "AAAA", ".AAAA", "-3.AAAA", "+3.AAAA", " 3.AAAA", "3x.AAAA", "4.AAAAA",
                             "4294967300.AAAA", "99999999999.AAAA", "12345678901.AAAA"})
        EXPECT_FALSE (quillarbet::decodeSlotState (text).has_value()) << text;

    // Three bytes need four characters; JUCE writes no more than it needs.
    EXPECT_TRUE (quillarbet::decodeSlotState ("3.AAAA").has_value());
    EXPECT_FALSE (quillarbet::decodeSlotState ("3.AAA").has_value());
}

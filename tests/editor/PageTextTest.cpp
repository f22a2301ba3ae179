/*
 * Checks how text from the page is made fit for one log line: characters that could break the line
 * become question marks, and long text is cut.
 */
#include "editor/PageText.h"

#include <gtest/gtest.h>

namespace
{
using quillarbet::pageTextForLog;

TEST (PageText, ControlCharactersCannotBreakTheLine)
{
    // Each character is replaced by itself, so CR LF gives two question marks; the accented letter
    // further down stays.
    EXPECT_EQ (pageTextForLog ("/a\r\n1 Jan 2026 1:00:00am  forged"), "/a??1 Jan 2026 1:00:00am  forged");
    EXPECT_EQ (pageTextForLog (juce::String ("x\ty") + juce::String::charToString (0x7f) + "z"), "x?y?z");
    EXPECT_EQ (pageTextForLog (juce::String::charToString (0x85) + juce::String::charToString (0x2028) + "ok"), "??ok");
    EXPECT_EQ (pageTextForLog (juce::CharPointer_UTF8 ("/caf\xc3\xa9.png")),
               juce::CharPointer_UTF8 ("/caf\xc3\xa9.png"));
}

TEST (PageText, LongTextIsCut)
{
    const auto longPath = "/" + juce::String::repeatedString ("a", 100000);

    // The dots come on top of the limit: 200 characters kept make 203. Text of exactly 200 stays
    // whole.
    EXPECT_EQ (pageTextForLog (longPath, 200), longPath.substring (0, 200) + "...");
    EXPECT_EQ (pageTextForLog (longPath.substring (0, 200), 200), longPath.substring (0, 200));
    EXPECT_EQ (pageTextForLog ("abc", 0), "...");
}

} // namespace

/*
 * Pairs messages of differing line ends with the text the log must hold for them. An LF without a
 * CR before it gains one, other characters stay, and CR LF is appended, except that a final CR
 * needs just the LF: "abc\r" becomes "abc\r\n".
 */
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace quillarbet::test
{

/** A message and the exact text the log holds after the stamp's two blanks. */
struct LineEndCase
{
    const char* name;
    juce::String message;
    juce::String written;
};

inline const std::vector<LineEndCase>& lineEndCases()
{
    // The UTF-8 literals are split before "e", which the hex escape would otherwise swallow as
    // another digit.
    static const std::vector<LineEndCase> cases{
        {"plain", "abc", "abc\r\n"},
        {"empty", "", "\r\n"},
        {"lone LF", "a\nb", "a\r\nb\r\n"},
        {"CR LF kept", "a\r\nb", "a\r\nb\r\n"},
        {"lone CR kept", "a\rb", "a\rb\r\n"},
        {"LF runs", "a\n\n\nb", "a\r\n\r\n\r\nb\r\n"},
        {"LF then CR", "a\n\rb", "a\r\n\rb\r\n"},
        {"trailing LF", "abc\n", "abc\r\n\r\n"},
        {"trailing CR meets end", "abc\r", "abc\r\n"},
        {"UTF-8 kept",
         juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                 "e \xe2\x99\xaa\nok"),
         juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                 "e \xe2\x99\xaa\r\nok\r\n")},
    };
    return cases;
}

} // namespace quillarbet::test

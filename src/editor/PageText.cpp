/*
 * Copies the page's text up to the limit, with "?" for what would break the line; a negative limit
 * keeps nothing.
 */
#include "editor/PageText.h"

namespace quillarbet
{

namespace
{
    bool breaksLogLine (juce::juce_wchar c) noexcept
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
    }
} // namespace

juce::String pageTextForLog (const juce::String& text, int maxCharacters)
{
    const int length = text.length();
    const int kept = juce::jmin (length, juce::jmax (0, maxCharacters));

    juce::String safe;
    safe.preallocateBytes ((size_t)kept + 4);

    auto characters = text.getCharPointer();

    for (int i = 0; i < kept; ++i)
    {
        const auto c = characters.getAndAdvance();
        safe += breaksLogLine (c) ? juce::juce_wchar ('?') : c;
    }

    // The dots come on top of the limit: 300 characters at a limit of 200 give 203.
    if (kept < length)
        safe += "...";

    return safe;
}

} // namespace quillarbet

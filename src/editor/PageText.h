#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** Text that came from the page, made safe for one log line: control characters
    (C0, DEL, C1 and the Unicode line and paragraph separators) become "?", and text
    longer than maxCharacters is cut there and ends in "...". So a page can neither
    start a forged line of its own nor flood the log. Any thread. */
juce::String pageTextForLog (const juce::String& text, int maxCharacters = 200);

} // namespace quillarbet

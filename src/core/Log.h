#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** Appends one line to the diagnostic log: the local date and time, two blanks,
    the message, CR LF (formatLogLine gives the exact text).

    The log file is the path in the environment variable `QB_GUI_LOG`, read the
    first time a line is written and never again; a relative path is taken from
    the working directory of that moment. Unset or empty: every call does nothing.
    A missing folder or an unwritable file drops the line silently.

    Any thread but the audio thread. Takes no lock: each call opens the file in
    append mode, writes the whole line at once and closes it, so lines from other
    threads or processes never overwrite each other. */
void writeLogLine (const juce::String& message);

/** The exact text writeLogLine writes for a message at the given local time:
    e.g. 13:05:09 on 3 March 2026 with "abc" gives "3 Mar 2026 1:05:09pm  abc\r\n".

    The month is always English; the hour runs 12, 1 .. 11 with "am" (hours 0 to
    11) or "pm" (12 to 23). Every LF without a CR before it becomes CR LF; CR LF
    and a lone CR stay as they are. */
juce::String formatLogLine (juce::Time localTime, const juce::String& message);

} // namespace quillarbet

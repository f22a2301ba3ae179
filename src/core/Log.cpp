/*
 * Builds one log line as text and appends it to a file whose path is looked up once per process.
 * The local time is formatted by hand, joined to the message, passed through the line-end
 * conversion and handed over as UTF-8 bytes in a single append.
 */
#include "Log.h"

#include "LineEnds.h"

#include "../platform/AppendFile.h"

namespace quillarbet
{

namespace
{
    // Our own table: locale formatting would name the month in the user's language.
    const char* const monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

    juce::String twoDigits (int value)
    {
        return juce::String (value).paddedLeft ('0', 2);
    }

    juce::String formatLogTime (juce::Time t)
    {
        const auto hours = t.getHours();
        // Hours 0 and 12 both leave remainder 0 and show as 12, while 13 shows as 1.
        const auto hours12 = hours % 12 == 0 ? 12 : hours % 12;

        return juce::String (t.getDayOfMonth()) + " " + monthNames[juce::jlimit (0, 11, t.getMonth())] + " " +
               juce::String (t.getYear()).paddedLeft ('0', 4) + " " + juce::String (hours12) + ":" +
               twoDigits (t.getMinutes()) + ":" + twoDigits (t.getSeconds()) + (hours < 12 ? "am" : "pm");
    }

    juce::File findLogFile() noexcept
    {
        // An exception leaving a noexcept function would end the program, so a failed lookup
        // counts as no log file.
        try
        {
            const auto path = juce::SystemStats::getEnvironmentVariable ("QB_GUI_LOG", {});

            if (path.isEmpty())
                return {};

            return juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }
        catch (...)
        {
            return {};
        }
    }
} // namespace

juce::String formatLogLine (juce::Time localTime, const juce::String& message)
{
    // The closing LF is added before the conversion, so it and those inside the message become CR
    // LF together.
    return withCrLf (formatLogTime (localTime) + "  " + message + "\n");
}

void writeLogLine (const juce::String& message)
{
    // A function-local static: read once per process, safely across threads.
    static const juce::File logFile = findLogFile();

    if (logFile == juce::File())
        return;

    const auto line = formatLogLine (juce::Time::getCurrentTime(), message);
    appendToFile (logFile, line.toRawUTF8(), line.getNumBytesAsUTF8());
}

} // namespace quillarbet

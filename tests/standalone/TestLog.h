#pragma once

// The log file that QB_GUI_LOG names for the standalone tests, as they read it.
#include <juce_core/juce_core.h>

namespace quillarbet::test
{

inline juce::File logFile()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("QB_GUI_LOG", {}));
}

/** The log's messages, without their date and time, in order. */
inline juce::StringArray logLines()
{
    juce::StringArray lines;

    for (const auto& line : juce::StringArray::fromLines (logFile().loadFileAsString()))
        if (line.isNotEmpty())
            lines.add (line.fromFirstOccurrenceOf ("  ", false, false));

    return lines;
}

} // namespace quillarbet::test

#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace quillarbet
{

/** The switch that makes the standalone program a plug-in scan child. */
inline constexpr const char* scanSwitch = "--qb-scan";

/** What a scan child is asked to do: examine one file with one format and write what it
    found to an XML file. */
struct ScanRequest
{
    juce::String formatName;
    juce::String fileOrIdentifier;
    juce::String outputPath;
};

/** The command line that starts a scan child: the program, the switch, the format's
    name, the file or identifier, the output file. Any thread. */
juce::StringArray makeScanCommand (const juce::String& programPath, const juce::String& formatName,
                                   const juce::String& fileOrIdentifier, const juce::String& outputPath);

/** Reads the program's command-line parameters (the items after the program path): a
    scan request only when the switch is the first of them, exactly three items follow
    it, none is empty and the output is the absolute path of an ".xml" file. Anything
    else is no request, and the program starts as it normally does. Any thread. */
std::optional<ScanRequest> readScanCommand (const juce::StringArray& parameters);

} // namespace quillarbet

#include "slot/ScanCommand.h"

namespace quillarbet
{

juce::StringArray makeScanCommand (const juce::String& programPath, const juce::String& formatName,
                                   const juce::String& fileOrIdentifier, const juce::String& outputPath)
{
    return {programPath, scanSwitch, formatName, fileOrIdentifier, outputPath};
}

std::optional<ScanRequest> readScanCommand (const juce::StringArray& parameters)
{
    if (parameters.size() != 4 || parameters[0] != scanSwitch)
        return std::nullopt;

    ScanRequest request{parameters[1], parameters[2], parameters[3]};

    // The child replaces the output file: never let the switch name any other kind of file.
    if (request.formatName.isEmpty() || request.fileOrIdentifier.isEmpty() ||
        !juce::File::isAbsolutePath (request.outputPath) || !juce::File (request.outputPath).hasFileExtension ("xml"))
        return std::nullopt;

    return request;
}

} // namespace quillarbet

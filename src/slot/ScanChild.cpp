// The scan child's side of the child-process scanner (ChildScanner.h): the standalone
// program started with the scan switch examines the one file, writes what it found and
// ends there, inside the processor's constructor.
#include "core/PluginProcessor.h"
#include "slot/ScanAnswer.h"
#include "slot/ScanCommand.h"

#include <cstdio>
#include <cstdlib>

void QuillarbetProcessor::runChildScanIfAsked()
{
    const auto request = quillarbet::readScanCommand (juce::JUCEApplicationBase::getCommandLineParameterArray());

    if (!request.has_value())
        return;

    juce::OwnedArray<juce::PluginDescription> types;

    for (auto* format : formatManager.getFormats())
        if (format->getName() == request->formatName)
            format->findAllTypesForFile (types, request->fileOrIdentifier);

    // A failed write leaves the parent nothing to read, which it takes as no types.
    (void)quillarbet::writeScanAnswer (juce::File (request->outputPath), types);

    // At once, with no exit-time clean-up: the examined plug-in's code is still loaded.
    std::fflush (nullptr);
    std::_Exit (0);
}

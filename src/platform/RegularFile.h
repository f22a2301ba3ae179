#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** True when the path names a regular file (through symbolic links): not a folder, a
    pipe, a socket or a device. Opening a pipe for reading waits for a writer, and a
    device may never end, so a reader of files from outside asks this first. Any
    thread. */
bool isRegularFile (const juce::File& file);

} // namespace quillarbet

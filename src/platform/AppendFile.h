#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace quillarbet
{

/** Appends the bytes to the file in the operating system's append mode, in one
    write, and closes it again. Every write lands at the end of the file as it is
    at that moment, so writers in other processes never overwrite each other
    (juce::FileOutputStream seeks to the end only once, when it opens).

    Creates the file when it is absent, never its folder. Returns false when the
    file cannot be opened or not every byte was written. Any thread. */
bool appendToFile (const juce::File& file, const void* data, size_t numBytes);

} // namespace quillarbet

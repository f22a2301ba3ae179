/*
 * Asks the file system what a path leads to, without opening it.
 */
#include "RegularFile.h"

#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace quillarbet
{

bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info
    {
    };
    // A failed stat, as for a missing file, also gives false.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

} // namespace quillarbet

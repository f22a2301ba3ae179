#include "PrivateFolder.h"

#if !JUCE_WINDOWS
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillarbet
{

bool makePrivateFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return false;

#if JUCE_WINDOWS
    // A folder under the user's own profile is the user's alone.
    return folder.createDirectory().wasOk();
#else
    const auto* path = folder.getFullPathName().toRawUTF8();

    if (::mkdir (path, S_IRWXU) != 0 && errno != EEXIST)
        return false;

    // lstat, not stat: a link put in the folder's place must not lead elsewhere.
    struct stat info
    {
    };

    if (::lstat (path, &info) != 0 || !S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return false;

    return (info.st_mode & (S_IRWXG | S_IRWXO)) == 0 || ::chmod (path, S_IRWXU) == 0;
#endif
}

} // namespace quillarbet

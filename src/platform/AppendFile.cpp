/*
 * Appends a block of bytes through the system's own file calls, opening and closing the file on
 * each call, so no handle or position is kept between calls. An empty block still creates a
 * missing file and counts as success.
 */
#include "AppendFile.h"

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quillarbet
{

#if JUCE_WINDOWS

bool appendToFile (const juce::File& file, const void* data, size_t numBytes)
{
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the current end.
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return false;

    DWORD written = 0;
    // The size is tested before the cast to DWORD, which would turn 4294967296 into 0; such a
    // block is refused before anything is written.
    const bool ok = numBytes <= MAXDWORD && WriteFile (handle, data, (DWORD)numBytes, &written, nullptr) != 0 &&
                    written == numBytes;

    CloseHandle (handle);
    return ok;
}

#else

bool appendToFile (const juce::File& file, const void* data, size_t numBytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    auto* bytes = static_cast<const char*> (data);
    auto left = numBytes;

    // One write for a regular file; the loop only finishes an interrupted one.
    while (left > 0)
    {
        const auto n = ::write (fd, bytes, left);

        if (n < 0 && errno == EINTR)
            continue;

        // Any other error leaves the loop with left above zero, so the result is false, though
        // part of the block may already be in the file.
        if (n <= 0)
            break;

        bytes += n;
        left -= (size_t)n;
    }

    ::close (fd);
    return left == 0;
}

#endif

} // namespace quillarbet

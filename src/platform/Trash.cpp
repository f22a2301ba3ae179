#include "Trash.h"

#if !JUCE_WINDOWS
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillarbet
{

#if JUCE_WINDOWS

juce::File getTrashFolder()
{
    return {};
}

bool moveFileToTrash (const juce::File& file)
{
    return file.existsAsFile() && file.moveToTrash() && !file.exists();
}

#else

namespace
{
    juce::File userDataFolder()
    {
        // Only an absolute path counts; a relative one is to be ignored.
        const auto configured = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

        if (configured.startsWithChar ('/'))
            return juce::File (configured);

        const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});

        if (!home.startsWithChar ('/'))
            return {};

        return juce::File (home).getChildFile (".local/share");
    }

    // The trash folders are the user's own: nobody else may look in.
    bool makePrivateFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return true;

        return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
    }

    // RFC 2396 escaping of the path's bytes, separators kept.
    juce::String escapedPath (const juce::String& path)
    {
        static const char* const kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()/";
        juce::String escaped;

        for (const auto* p = path.toRawUTF8(); *p != 0; ++p)
        {
            const auto byte = (unsigned char)*p;

            if (std::strchr (kept, (char)byte) != nullptr)
                escaped << (char)byte;
            else
                escaped << "%" << juce::String::toHexString ((int)byte).paddedLeft ('0', 2).toUpperCase();
        }

        return escaped;
    }

    juce::String trashInfoText (const juce::File& file)
    {
        return "[Trash Info]\nPath=" + escapedPath (file.getFullPathName()) +
               "\nDeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";
    }

    // The first name, of "name.ext", "name.2.ext", "name.3.ext" ..., whose record could be
    // created here (O_EXCL: no other trashing process can take it meanwhile) and whose
    // file place is free. The record is written before the name is returned.
    juce::String reserveName (const juce::File& file, const juce::File& files, const juce::File& info)
    {
        const auto text = trashInfoText (file);
        const auto stem = file.getFileNameWithoutExtension();
        const auto extension = file.getFileExtension();

        for (int n = 1; n <= 1000; ++n)
        {
            const auto name = n == 1 ? file.getFileName() : stem + "." + juce::String (n) + extension;
            const auto record = info.getChildFile (name + ".trashinfo");

            if (files.getChildFile (name).exists())
                continue;

            const int fd = ::open (record.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

            if (fd < 0)
            {
                if (errno == EEXIST)
                    continue;

                return {};
            }

            const auto* bytes = text.toRawUTF8();
            const auto size = text.getNumBytesAsUTF8();
            const bool written = ::write (fd, bytes, size) == (ssize_t)size;

            if (::close (fd) != 0 || !written)
            {
                record.deleteFile();
                return {};
            }

            return name;
        }

        return {};
    }
} // namespace

juce::File getTrashFolder()
{
    const auto data = userDataFolder();
    return data == juce::File() ? juce::File() : data.getChildFile ("Trash");
}

bool moveFileToTrash (const juce::File& file)
{
    if (!file.existsAsFile())
        return false;

    const auto trash = getTrashFolder();

    if (trash == juce::File() || !trash.getParentDirectory().createDirectory() || !makePrivateFolder (trash))
        return false;

    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");

    if (!makePrivateFolder (files) || !makePrivateFolder (info))
        return false;

    const auto name = reserveName (file, files, info);

    if (name.isEmpty())
        return false;

    // A move within one file system is a rename; across file systems JUCE copies and
    // deletes the original.
    if (file.moveFileTo (files.getChildFile (name)))
        return true;

    info.getChildFile (name + ".trashinfo").deleteFile();
    return false;
}

#endif

} // namespace quillarbet

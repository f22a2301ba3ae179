/*
 * Resolves where the product's files lie, from the user's application-data directory down to
 * single file names. An undetermined location travels through each step as an empty juce::File
 * instead of becoming a path. The first lookup of the product folder also brings the former
 * folder's contents across, and its result is then kept for the life of the process.
 */
#include "AppData.h"

namespace quillarbet
{

namespace
{
    // Files first, then sub-folders; false at the first copy that fails.
    bool copyFolderContents (const juce::File& from, const juce::File& to)
    {
        // The target must exist before files can be copied into it; a directory that is already
        // there counts as success.
        if (!to.createDirectory())
            return false;

        for (const auto& file : from.findChildFiles (juce::File::findFiles, false))
            if (!file.copyFileTo (to.getChildFile (file.getFileName())))
                return false;

        for (const auto& folder : from.findChildFiles (juce::File::findDirectories, false))
            if (!copyFolderContents (folder, to.getChildFile (folder.getFileName())))
                return false;

        return true;
    }

    // Runs inside a one-time initialisation, so it must not throw: a failure
    // only ends the copying.
    void carryOverFormerFolder (const juce::File& former, const juce::File& current) noexcept
    {
        try
        {
            // An existing current folder is neither merged into nor overwritten, so the files in
            // it take precedence over the former ones.
            if (former.isDirectory() && !current.exists())
                copyFolderContents (former, current);
        }
        catch (...)
        {
        }
    }

    juce::File findAppDataFolder()
    {
        const auto roaming = getRoamingFolder();

        if (roaming == juce::File())
            return {};

        const auto current = roaming.getChildFile ("Quillarbet");
        // Must come before the path is handed out: a caller that created the folder first would
        // make the copying be skipped.
        carryOverFormerFolder (roaming.getChildFile ("Brimstave"), current);
        return current;
    }

    juce::File fileInAppData (const char* name)
    {
        const auto folder = getAppDataFolder();
        // Appending the name to an empty path would point to a file outside the product's folder.
        return folder == juce::File() ? juce::File() : folder.getChildFile (name);
    }
} // namespace

juce::File getRoamingFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto roaming = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (home == juce::File() || roaming == juce::File())
        return {};

    return roaming;
}

juce::File getAppDataFolder()
{
    // A function-local static: once per process, concurrent first callers wait.
    static const juce::File folder = findAppDataFolder();
    return folder;
}

juce::File getPluginListFile()
{
    return fileInAppData ("plugins.xml");
}
juce::File getRecentListFile()
{
    return fileInAppData ("recent.txt");
}
juce::File getNamesFile()
{
    return fileInAppData ("names.json");
}
juce::File getFoundPluginsFile()
{
    return fileInAppData ("found.json");
}

} // namespace quillarbet

#include "standalone/SettingsFile.h"

#include "core/AppData.h"

namespace quillarbet
{

juce::PropertiesFile::Options standaloneSettingsOptions (const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    // As JUCE's standalone application sets it: there the settings file lies in the
    // user's configuration folder itself, elsewhere in a folder of the application's name.
#if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
#else
    options.folderName = "";
#endif
    return options;
}

void migrateSettingsFile()
{
    // Without a home the default paths would name folders at the top of the file system.
    if (getRoamingFolder() == juce::File())
        return;

    const auto former = standaloneSettingsOptions ("Brimstave").getDefaultFile();
    const auto current = standaloneSettingsOptions ("Quillarbet").getDefaultFile();

    if (former == current || former == juce::File() || !former.existsAsFile())
        return;

    if (current == juce::File() || current.exists())
        return;

    // The application-data folder's carry-over first: where the settings file lies in
    // that folder, creating it for the copy would leave the carry-over nothing to do.
    getAppDataFolder();

    current.getParentDirectory().createDirectory();
    former.copyFileTo (current);
}

} // namespace quillarbet

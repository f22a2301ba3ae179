/*
 * Works out where presets live, lists them in order and converts between files and paths relative
 * to the root. The root is asked for anew rather than kept, so the helpers that sort take it as a
 * parameter and turn a file into a key once. Text from outside goes through resolvePresetPath,
 * which only builds a path; whether that path lies inside the root, or may be written to, is a
 * separate test for the caller.
 */
#include "PresetLibrary.h"

#include "AppData.h"

#include <algorithm>
#include <vector>

namespace quillarbet
{

namespace
{
    const juce::String factoryFolder{"Factory"}, userFolder{"User"};

    juce::String folderPathUnder (const juce::File& preset, const juce::File& root)
    {
        const auto folder = preset.getParentDirectory();
        // The root relative to itself would come out as ".", so a preset directly in the root is
        // given an empty path instead.
        return folder == root ? juce::String() : folder.getRelativePathFrom (root);
    }

    int groupOf (const juce::String& folderPath)
    {
        // The match is exact: "User/Rock" falls into group 2, and so does "factory", although
        // isUserPreset still protects the latter.
        return folderPath == factoryFolder ? 0 : folderPath == userFolder ? 1 : 2;
    }

    struct SortKey
    {
        juce::File file;
        int group;
        juce::String folder, name;
    };

    SortKey keyOf (const juce::File& preset, const juce::File& root)
    {
        const auto folder = folderPathUnder (preset, root);
        return {preset, groupOf (folder), folder, getPresetName (preset)};
    }

    bool keyLess (const SortKey& a, const SortKey& b)
    {
        if (a.group != b.group)
            return a.group < b.group;

        // Zero means the same folder apart from case, and only then do the names decide. An empty
        // folder path sorts before the others in its group.
        if (const int folders = a.folder.compareNatural (b.folder, false); folders != 0)
            return folders < 0;

        return a.name.compareNatural (b.name, false) < 0;
    }
} // namespace

juce::File getPresetRoot()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("QB_PRESET_DIR", {});

    // An absolute value passes through getChildFile unchanged, so both forms of the variable work
    // here.
    if (configured.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (configured);

    const auto roaming = getRoamingFolder();
    // An empty folder must stay empty: a child of it would be a real path, and the tests for a
    // missing root would no longer catch it.
    return roaming == juce::File() ? juce::File() : roaming.getChildFile (presetRootInAppData);
}

juce::String getPresetFolderPath (const juce::File& preset)
{
    return folderPathUnder (preset, getPresetRoot());
}

int getPresetGroup (const juce::File& preset)
{
    return groupOf (getPresetFolderPath (preset));
}

juce::String getPresetName (const juce::File& preset)
{
    return preset.getFileNameWithoutExtension();
}

bool isInsidePresetRoot (const juce::File& file)
{
    const auto root = getPresetRoot();
    return root != juce::File() && file.isAChildOf (root);
}

bool isUserPreset (const juce::File& file)
{
    const auto root = getPresetRoot();

    if (file == juce::File() || root == juce::File() || !file.isAChildOf (root))
        return false;

    const auto relative = file.getRelativePathFrom (root);
    const auto separator = juce::File::getSeparatorString();
    // The separator test keeps a file in the root that is itself called "Factory" from counting as
    // inside that folder. "factory/Lead.xml" yields "factory" and is refused.
    const bool inFactory = relative.contains (separator) &&
                           relative.upToFirstOccurrenceOf (separator, false, false).equalsIgnoreCase (factoryFolder);

    return !inFactory;
}

juce::File resolvePresetPath (const juce::String& text)
{
    const auto root = getPresetRoot();

    if (text.isEmpty() || root == juce::File())
        return {};

    // A state saved on another system may use either separator.
    const auto separator = juce::File::getSeparatorChar();
    const auto uniform = text.replaceCharacter ('\\', separator).replaceCharacter ('/', separator);
    return root.getChildFile (uniform);
}

juce::String getPresetRelativePath (const juce::File& preset)
{
    return preset.getRelativePathFrom (getPresetRoot());
}

juce::Array<juce::File> findPresetFiles()
{
    const auto root = getPresetRoot();

    if (root == juce::File() || !root.isDirectory())
        return {};

    // The wildcard would follow the platform's case rule; the extension test does not.
    std::vector<SortKey> keys;

    for (const auto& file :
         root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
        if (file.hasFileExtension ("xml"))
            keys.push_back (keyOf (file, root));

    // The root is taken once, so every comparison of one sort agrees with the others.
    std::sort (keys.begin(), keys.end(), keyLess);

    juce::Array<juce::File> presets;

    for (const auto& key : keys)
        presets.add (key.file);

    return presets;
}

bool presetOrderLess (const juce::File& a, const juce::File& b)
{
    const auto root = getPresetRoot();
    // Both keys use the same root, as keyLess compares folder paths relative to it.
    return keyLess (keyOf (a, root), keyOf (b, root));
}

} // namespace quillarbet

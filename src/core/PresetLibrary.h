#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** Where presets live and how they are listed. Presets are the `*.xml` files (any case
    of the extension) at any depth under the preset root. The root is worked out anew on
    every call: `QB_PRESET_DIR` when it holds a non-empty value (a relative path is taken
    from the working directory), otherwise "Harrowgleam/Quillarbet/Presets" in the user's
    application-data folder. When that folder cannot be determined the root is empty:
    nothing lies inside an empty root and nothing can be written there.

    Paths are compared by the platform's rule (juce::File equality); only the test for
    the Factory folder ignores case, so that no spelling of it is writable. All of these
    run on the message thread, take no lock and keep no state. */
juce::File getPresetRoot();

/** The root's place in the application-data folder. */
inline constexpr const char* presetRootInAppData = "Harrowgleam/Quillarbet/Presets";

/** The folder that holds the preset, relative to the root, with the platform's
    separator ("Factory", "User", "User/Rock"); empty for a file directly in the root. */
juce::String getPresetFolderPath (const juce::File& preset);

/** 0 for the folder path exactly "Factory", 1 for exactly "User", 2 for any other. */
int getPresetGroup (const juce::File& preset);

/** A preset's name: its file name without the extension. */
juce::String getPresetName (const juce::File& preset);

/** Whether the file may be saved over, renamed or deleted: it lies inside the root
    (at any depth, the root itself excluded) and not inside the root's Factory folder
    (in any letter case). */
bool isUserPreset (const juce::File& file);

/** Whether the file lies inside the preset root, at any depth. */
bool isInsidePresetRoot (const juce::File& file);

/** A preset path handed in from outside (the page, a saved state), relative to the root:
    either separator is taken, and leading or inner double-dot components are resolved
    as text. An absolute path stays as it is. The result may lie outside the root; the
    caller tests it. Empty for an empty text or an empty root. */
juce::File resolvePresetPath (const juce::String& text);

/** The file's path relative to the root, as the `preset` property and the page hold it. */
juce::String getPresetRelativePath (const juce::File& preset);

/** Every preset under the root, in the preset order; nothing for a missing root. Folders
    reached again through a symbolic link are not entered twice. Creates nothing. */
juce::Array<juce::File> findPresetFiles();

/** The preset order: Factory, then User, then every other folder; within a group by
    folder path, then by name, both in natural order with case ignored (Lead 2 before
    Lead 10). Files directly in the root come first among the others. */
bool presetOrderLess (const juce::File& a, const juce::File& b);

} // namespace quillarbet

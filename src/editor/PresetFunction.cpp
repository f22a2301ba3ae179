// The page's preset box: the native function `preset` and the preset state it, getState
// and the `preset` event hand to the page.

#include "editor/PluginEditor.h"

#include "core/PluginProcessor.h"
#include "core/PresetLibrary.h"
#include "core/PresetOperations.h"
#include "platform/OpenFolder.h"

using namespace quillarbet;

namespace
{
// An argument the page left out reads as an empty string, so callers need no count check.
juce::String textArgument (const WebBridge::NativeFunctionArgs& args, int index)
{
    return index < args.size() ? args[index].toString() : juce::String();
}

juce::var presetEntry (const juce::File& preset)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("name", getPresetName (preset));
    entry->setProperty ("group", getPresetFolderPath (preset));
    entry->setProperty ("path", getPresetRelativePath (preset));
    return juce::var (entry);
}

// The User folder, made when missing, in the desktop's file manager. Without a root
// there is nothing to show (and nothing is made at the top of the file system).
void showUserFolder()
{
    const auto root = getPresetRoot();

    if (root == juce::File())
        return;

    const auto folder = root.getChildFile ("User");
    (void)folder.createDirectory();

    if (folder.isDirectory())
        openFolderInFileManager (folder);
}
} // namespace

// An empty message means success or nothing to report. An action not named here changes nothing
// and gets the plain state back.
juce::var QuillarbetEditor::handlePreset (const WebBridge::NativeFunctionArgs& args)
{
    auto& processor = processorRef;
    const auto action = textArgument (args, 0);
    const auto text = textArgument (args, 1);
    // Left out, the third argument counts as false.
    const bool replace = args.size() > 2 && (bool)args[2];
    juce::String message;

    if (action == "load")
    {
        // The path comes from the page, so it must lie inside the preset root and name an existing
        // file before anything is loaded.
        const auto file = resolvePresetPath (text);
        message = isInsidePresetRoot (file) && file.existsAsFile() ? processor.loadPreset (file)
                                                                   : juce::String ("That preset isn't there any more.");
    }
    else if (action == "next" || action == "prev")
    {
        message = stepPreset (processor, action == "next" ? +1 : -1);
    }
    else if (action == "save")
    {
        // Held over both the check and the write, so presetPath can't change between them. When
        // the current preset is not a user preset, nothing is written and the message is the bare
        // word "name" instead of a sentence.
        const juce::ScopedLock lock (processor.stateLock);
        message =
            isUserPreset (processor.presetPath) ? processor.writePreset (processor.presetPath) : juce::String ("name");
    }
    else if (action == "saveas")
    {
        message = processor.savePresetAs (text, replace);
    }
    else if (action == "rename")
    {
        message = processor.renamePreset (text);
    }
    else if (action == "delete")
    {
        message = processor.deletePreset();
    }
    else if (action == "scratch")
    {
        processor.startFromScratch();
    }
    else if (action == "folder")
    {
        showUserFolder();
    }

    // The answer carries the change: the next tick need not announce it again.
    presetCountSeen = processor.presetChangeCount.load();
    presetEditedSeen = processor.isPresetEdited();

    // Only these two actions search the preset files; the others answer without the "list"
    // property.
    auto state = presetState (action == "state" || action == "list");

    if (message.isNotEmpty())
        state.getDynamicObject()->setProperty ("message", message);

    return state;
}

juce::var QuillarbetEditor::presetState (bool withList) const
{
    auto& processor = processorRef;
    juce::File current;

    {
        // Only the copy is made under the lock; the names and the file search below work on it
        // without holding up other users of the state.
        const juce::ScopedLock lock (processor.stateLock);
        current = processor.presetPath;
    }

    // With no current preset, name and path are sent as empty strings, so the page still finds
    // both properties.
    const bool none = current == juce::File();
    auto* object = new juce::DynamicObject();
    // The var takes a counted reference at once and frees the object with its last copy; the bare
    // pointer is good while state lives.
    const juce::var state (object);
    object->setProperty ("name", none ? juce::String() : getPresetName (current));
    object->setProperty ("path", none ? juce::String() : getPresetRelativePath (current));
    object->setProperty ("edited", processor.isPresetEdited());
    object->setProperty ("user", isUserPreset (current));

    if (withList)
    {
        juce::Array<juce::var> list;

        for (const auto& preset : findPresetFiles())
            list.add (presetEntry (preset));

        object->setProperty ("list", list);
    }

    return state;
}

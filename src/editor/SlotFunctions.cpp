// The page's way to the amp slot and the finder: the native functions `plugins` and
// `slot`, loading a listed plug-in by its id, and adding a plug-in file the user picks.
//
// An id comes from the page, so it names any file at all: only a type of the known
// plug-in list or a file inside the plug-in folders is examined in this process (the
// finder's description, then the load). Any other file is examined only in a child
// process, through Add a Plugin File, and is known from then on.

#include "editor/PluginEditor.h"

#include "core/Log.h"
#include "core/PluginProcessor.h"
#include "editor/StandaloneHooks.h"
#include "slot/ChildScanner.h"
#include "slot/PluginId.h"

namespace
{
using Args = quillarbet::WebBridge::NativeFunctionArgs;

juce::String textArgument (const Args& args, int index)
{
    return index < args.size() ? args[index].toString() : juce::String();
}

const juce::String notInAFolder{"That plugin isn't in a plugin folder. Use Add a Plugin File to pick it."};

/** The first type of the known list that is no instrument and has this id. */
std::optional<juce::PluginDescription> knownEffect (const juce::KnownPluginList& known, const juce::String& id)
{
    for (const auto& type : known.getTypes())
        if (!type.isInstrument && quillarbet::makePluginId (type) == id)
            return type;

    return std::nullopt;
}

std::unique_ptr<juce::FileChooser> makePluginFileChooser()
{
    // The program's own dialog, on every system: it can pick a VST3 bundle, which is a
    // folder (the Linux system dialogs open either files or folders).
    return std::make_unique<juce::FileChooser> ("Choose a plugin", juce::File(), "*.vst3", false);
}
} // namespace

juce::var QuillarbetEditor::handlePlugins (const Args& args)
{
    const auto action = textArgument (args, 0);
    juce::String error;

    if (action == "find")
    {
        processorRef.findMyPlugins();
        quillarbet::writeLogLine ("find plugins: listed");
    }
    else if (action == "load")
    {
        error = loadPluginById (textArgument (args, 1));
    }
    else if (action == "show")
    {
        openPluginWindow();
    }
    else if (action == "bypass")
    {
        processorRef.slotBypassed.store (!processorRef.slotBypassed.load());
    }
    else if (action == "remove")
    {
        dropPluginWindow();
        processorRef.unloadSlotPlugin();
    }
    else if (action == "file")
    {
        choosePluginFile();
    }

    if (action != "state")
        sendSlotEvent();

    auto state = pluginsState();

    if (error.isNotEmpty())
        state.getDynamicObject()->setProperty ("error", error);

    return state;
}

juce::var QuillarbetEditor::handleSlot (const Args& args)
{
    const auto action = textArgument (args, 0);

    if (action == "menu")
        showSlotMenu();
    else if (action == "window")
        openPluginWindow();
    else if (action == "audio" && standaloneHooks.showAudioSettingsHook != nullptr)
        standaloneHooks.showAudioSettingsHook();

    return slotState();
}

juce::String QuillarbetEditor::loadPluginById (const juce::String& id)
{
    if (id == processorRef.slotPluginId())
    {
        openPluginWindow();
        return {};
    }

    auto description = knownEffect (processorRef.knownPlugins, id);
    const bool known = description.has_value();

    if (!known)
    {
        // Refuses a file outside the plug-in folders before anything of it is loaded.
        juce::String error;
        description = processorRef.describePluginById (id, error);

        if (error.isNotEmpty())
            return error;
    }

    if (!known && !processorRef.isSlotPluginAllowed (*description))
        return notInAFolder;

    dropPluginWindow();
    const auto result = processorRef.loadSlotPlugin (*description);
    quillarbet::writeLogLine ("slot: " + (result.isNotEmpty() ? result : "loaded " + description->name));

    if (result.isNotEmpty())
        return "Couldn't open " + description->name + ". " + result;

    openPluginWindow();
    return {};
}

void QuillarbetEditor::choosePluginFile()
{
    fileChooser = makePluginFileChooser();
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::canSelectDirectories;

    // The chooser is the editor's and dies with it, and the callback with the chooser.
    fileChooser->launchAsync (flags, [this] (const juce::FileChooser& chooser) { addPluginFile (chooser); });
}

void QuillarbetEditor::addPluginFile (const juce::FileChooser& chooser)
{
    const auto file = chooser.getResult();
    const auto path = file == juce::File() ? juce::String() : file.getFullPathName();

    if (path.isEmpty())
        return;

    auto message = "Quillarbet couldn't find a plugin it can use in " + file.getFileName() + ".";

    for (auto* format : processorRef.formatManager.getFormats())
    {
        if (!format->fileMightContainThisPluginType (path))
            continue;

        // In a child process: nothing of the file runs in this one until it is known.
        juce::OwnedArray<juce::PluginDescription> types;
        QuillarbetProcessor::ChildScanner scanner;
        scanner.findPluginTypesFor (*format, types, path);

        for (const auto* type : types)
            processorRef.knownPlugins.addType (*type);

        processorRef.savePluginList();

        for (const auto* type : types)
        {
            if (!type->isInstrument)
            {
                message = loadPluginById (quillarbet::makePluginId (*type));
                break;
            }
        }

        break;
    }

    quillarbet::writeLogLine ("plugin file: " + path + (message.isNotEmpty() ? " - " + message : " loaded"));
    sendPluginsEvent (message);
    sendSlotEvent();
}

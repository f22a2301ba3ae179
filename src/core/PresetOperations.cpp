/*
 * Moves presets between the live processor and XML files, and keeps track of which one is current
 * and whether it was edited. Saving builds a stripped copy of the state, writes it and makes the
 * file current; loading puts the live values of what is not sound into the XML, applies it,
 * restores the amp and then makes the file current. setCurrentPreset records the state's text as
 * the baseline that isPresetEdited compares with, so it has to come after all other changes. The
 * operations hold stateLock throughout and call each other under it, which relies on the lock
 * being re-entrant.
 */
#include "core/PresetOperations.h"

#include "core/BoundedInput.h"
#include "core/Log.h"
#include "core/Mods.h"
#include "core/PluginProcessor.h"
#include "core/PresetFile.h"
#include "core/PresetLibrary.h"
#include "platform/RegularFile.h"
#include "platform/Trash.h"

namespace
{
const juce::Identifier presetProperty{"preset"}, modsProperty{"mods"}, ampProperty{"amp"},
    slotDescProperty{"slot_desc"}, slotStateProperty{"slot_state"}, slotBypassProperty{"slot_bypass"},
    presetVersionProperty{"preset_version"}, idProperty{"id"}, valueProperty{"value"};

// Never part of a sound: what a load keeps from the live state.
const juce::Identifier transientProperties[]{"midi", "ui", "ui_w", "diag", "preset", "preset_edited"};

// What a preset tree is made without, besides the transient properties.
const juce::Identifier slotAndFileProperties[]{"slot_desc", "slot_state",  "slot_bypass",
                                               "amp",       "preset_name", "preset_version"};

// The interface level's parameter: left out of saved presets, kept at its live value by a load and
// skipped by startFromScratch.
const juce::String inVoltsId{"in_volts"};
constexpr int maxNameLength = 80;

// Decides whether presets deal with the amp slot: createPresetTree describes it, and loadPreset
// restores it, only when this is true.
bool isStandalone (const QuillarbetProcessor& processor)
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}
} // namespace

namespace quillarbet
{

juce::String cleanPresetName (const juce::String& typed)
{
    juce::String printable;

    for (const auto c : typed)
        if (c >= 0x20 && !(c >= 0x7f && c < 0xa0))
            printable += c;

    const auto legal = juce::File::createLegalFileName (printable.trim()).trim();
    // The cut at 80 characters can fall just after a space, so the result is trimmed once more.
    return legal.substring (0, maxNameLength).trim();
}

juce::String stepPreset (QuillarbetProcessor& processor, int direction)
{
    // Held until the load is done, so the current preset cannot change under the lock between
    // finding its place and loading its neighbour.
    const juce::ScopedLock lock (processor.stateLock);
    const auto presets = findPresetFiles();
    const int count = presets.size();

    if (count == 0)
        return "No presets yet.";

    const int current = presets.indexOf (processor.presetPath);
    // The remainder of a negative number is negative in C++, so count is added before the second
    // one. With 3 presets, going back from index 0 gives -1, then 2, the last preset.
    const int next = current < 0 ? (direction > 0 ? 0 : count - 1) : ((current + direction) % count + count) % count;

    return processor.loadPreset (presets.getReference (next));
}

} // namespace quillarbet

using namespace quillarbet;

juce::ValueTree QuillarbetProcessor::createPresetTree (bool withAmpState)
{
    const juce::ScopedLock lock (stateLock);
    // A separate copy, so the removals below leave the live state alone.
    auto tree = parameters.copyState();

    for (const auto& name : transientProperties)
        tree.removeProperty (name, nullptr);

    // Values left in the state by an earlier load must not leak into this tree; the slot's are
    // written afresh below, from the live slot.
    for (const auto& name : slotAndFileProperties)
        tree.removeProperty (name, nullptr);

    // Runs backwards because removing a child moves the later ones down by one.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).getProperty (idProperty).toString() == inVoltsId)
            tree.removeChild (i, nullptr);

    tree.setProperty (modsProperty, createModsObject (*this), nullptr);

    if (isStandalone (*this))
    {
        // Set even when the slot is empty. On loading, this mark with no description means that
        // the slot is to be emptied, while a preset without the mark leaves the slot alone.
        tree.setProperty (ampProperty, true, nullptr);
        tree.setProperty (slotBypassProperty, slotBypassed.load(), nullptr);

        // Taken while stateLock is held. Code that needs both locks must take them in this order,
        // or two threads could block each other.
        const juce::ScopedLock instanceLock (slotInstanceLock);

        if (slotPlugin != nullptr)
        {
            const auto description = slotPlugin->getPluginDescription();

            if (withAmpState)
            {
                if (const auto xml = description.createXml())
                    tree.setProperty (slotDescProperty, xml->toString(), nullptr);

                juce::MemoryBlock ampState;
                slotPlugin->getStateInformation (ampState);
                // The state is binary, so it is stored as Base64 text that an XML attribute can
                // hold.
                tree.setProperty (slotStateProperty, ampState.toBase64Encoding(), nullptr);
            }
            else
            {
                // The edited test must not ask the amp for its state: it names the plug-in only.
                tree.setProperty (slotDescProperty,
                                  description.pluginFormatName + "|" + description.fileOrIdentifier + "|" +
                                      juce::String (description.uniqueId) + "|" + description.name,
                                  nullptr);
            }
        }
    }

    return tree;
}

// The text that stands for the current sound when looking for edits. It leaves out the amp's own
// state, so a change inside the amp alone does not show in it. Empty if no XML could be made.
juce::String QuillarbetProcessor::getPresetTreeText()
{
    if (const auto xml = createPresetTree (false).createXml())
        return xml->toString();

    return {};
}

bool QuillarbetProcessor::isPresetEdited()
{
    const juce::ScopedLock lock (stateLock);
    // Without a current preset nothing counts as edited. The flag marks an edit whatever the text
    // says, and testing it first saves building the text.
    return presetPath != juce::File() && (presetEditedFlag || getPresetTreeText() != presetBaseline);
}

void QuillarbetProcessor::setCurrentPreset (const juce::File& file)
{
    const juce::ScopedLock lock (stateLock);
    presetPath = file;
    // Taken from the live state and not from the file, so rounding or defaults filled in by a load
    // do not count as edits. The preset property set below is not part of this text.
    presetBaseline = getPresetTreeText();
    presetEditedFlag = false;
    parameters.state.setProperty (presetProperty, file == juce::File() ? juce::String() : getPresetRelativePath (file),
                                  nullptr);
    ++presetChangeCount;
}

void QuillarbetProcessor::restorePresetFromState()
{
    const juce::ScopedLock lock (stateLock);
    const auto text = parameters.state.getProperty (presetProperty).toString();
    const auto file = resolvePresetPath (text);

    // Only a preset file inside the root: a project from elsewhere may name any path.
    const bool usable =
        text.isNotEmpty() && isInsidePresetRoot (file) && file.hasFileExtension ("xml") && isRegularFile (file);
    // Only the path changes here; the baseline, the edited flag and the property stay as they are.
    // A path that fails the test leaves no current preset.
    presetPath = usable ? file : juce::File();
}

// Returns an empty text on full success. A message does not always mean failure: when only the amp
// could not be restored, the preset is loaded and current all the same.
juce::String QuillarbetProcessor::loadPreset (const juce::File& file)
{
    const juce::ScopedLock lock (stateLock);
    const auto xml = readPresetFile (file);

    // The root's tag must match the live state's type. This is tested before anything is touched,
    // so a refused file leaves the sound as it was.
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return file.getFileName() + " isn't a Quillarbet preset.";

    // The bindings, the page's settings and the preset properties are the live ones.
    for (const auto& name : transientProperties)
    {
        // Removed first, so that a property the file holds but the live state lacks does not slip
        // in with the preset.
        xml->removeAttribute (name);

        if (parameters.state.hasProperty (name))
            xml->setAttribute (name, parameters.state.getProperty (name).toString());
    }

    // The interface level belongs to the player's interface, not to the sound: every
    // child that names it (a hand-made file may hold more than one) takes the live value.
    const juce::String liveVolts (parameters.getRawParameterValue (inVoltsId)->load());
    bool inVoltsFound = false;

    for (auto* child : xml->getChildIterator())
    {
        if (child->getStringAttribute (idProperty) == inVoltsId)
        {
            child->setAttribute (valueProperty, liveVolts);
            inVoltsFound = true;
        }
    }

    // The usual case, since createPresetTree leaves this parameter out: the live value is added so
    // that the applied tree names it.
    if (!inVoltsFound)
    {
        auto* inVolts = xml->createNewChildElement ("PARAM");
        inVolts->setAttribute (idProperty, inVoltsId);
        inVolts->setAttribute (valueProperty, liveVolts);
    }

    // A preset without an amp (from the plug-in) leaves the slot and its bypass alone.
    const bool carriesAmp = isStandalone (*this) && xml->hasAttribute (ampProperty.toString());

    if (!carriesAmp)
    {
        // In the plug-in this also drops the amp of a preset saved by the standalone program. The
        // bypass is set to its live value, so applying the tree does not change it.
        xml->removeAttribute (slotDescProperty);
        xml->removeAttribute (slotStateProperty);
        xml->setAttribute (slotBypassProperty, slotBypassed.load() ? "1" : "0");
    }

    const auto slotDesc = xml->getStringAttribute (slotDescProperty);
    const auto slotState = xml->getStringAttribute (slotStateProperty);

    applyStateTree (*xml, false);

    // The amp comes back at once, before the preset becomes current: an empty
    // description empties the slot, the amp already there only takes its state. The
    // player hears of an amp that did not end up in the slot.
    juce::String message;

    // With no amp in the preset and none in the slot there is nothing to restore.
    if (carriesAmp && (slotDesc.isNotEmpty() || getSlotPluginName().isNotEmpty()))
    {
        restoreSlotPlugin (slotDesc, slotState);
        juce::PluginDescription description;

        // The slot is asked for its name after the attempt; a name other than the one described
        // means that the wanted amp did not arrive.
        if (const auto descXml = parseBoundedXml (slotDesc, listInputLimits))
            if (description.loadFromXml (*descXml) && getSlotPluginName() != description.name)
                message = description.name + " isn't installed, so the amp was left as it was.";
    }

    // Comes after the amp, so the baseline describes what the slot really holds and a missing amp
    // does not make the preset look edited.
    setCurrentPreset (file);
    writeLogLine ("preset: loaded " + file.getFullPathName() + (message.isEmpty() ? "" : " (" + message + ")"));
    return message;
}

juce::String QuillarbetProcessor::savePresetAs (const juce::String& name, bool replace)
{
    const juce::ScopedLock lock (stateLock);
    const auto cleaned = cleanPresetName (name);

    if (cleaned.isEmpty())
        return "Give the preset a name.";

    // Without an application-data folder there is no root: nothing is made at the top of
    // the file system instead.
    const auto root = getPresetRoot();
    const auto folder = root == juce::File() ? juce::File() : root.getChildFile ("User");

    if (folder == juce::File())
        return "Couldn't make " + juce::String (presetRootInAppData) + "/User";

    if (folder.createDirectory().failed())
        return "Couldn't make " + folder.getFullPathName();

    const auto target = folder.getChildFile (cleaned + ".xml");

    // "exists" is a signal for the caller, which can ask the player and call again with replace
    // set. Saving over the current preset needs no question.
    if (target.existsAsFile() && !replace && target != presetPath)
        return "exists";

    return writePreset (target);
}

juce::String QuillarbetProcessor::writePreset (const juce::File& file)
{
    const juce::ScopedLock lock (stateLock);
    auto tree = createPresetTree (true);
    // Set on the copy only. createPresetTree strips it again, so it never makes a loaded preset
    // look edited.
    tree.setProperty (presetVersionProperty, 1, nullptr);
    const auto xml = tree.createXml();

    if (xml == nullptr || !writePresetFile (*xml, file))
        return "Couldn't write " + file.getFullPathName();

    // Reached only once the file is written; after a failure the previous preset and its baseline
    // remain.
    setCurrentPreset (file);
    writeLogLine ("preset: saved " + file.getFullPathName());
    return {};
}

juce::String QuillarbetProcessor::renamePreset (const juce::String& name)
{
    const juce::ScopedLock lock (stateLock);

    if (!isUserPreset (presetPath))
        return "Only your own presets can be renamed.";

    const auto cleaned = cleanPresetName (name);

    if (cleaned.isEmpty())
        return "Give the preset a name.";

    const auto target = presetPath.getParentDirectory().getChildFile (cleaned + ".xml");

    // Must come before the test below, which would find the preset's own file and refuse.
    if (target == presetPath)
        return {};

    // JUCE's move deletes whatever is in its way: a folder of that name stops it too.
    if (target.exists())
        return "There's already a preset called " + cleaned + ".";

    const bool edited = isPresetEdited();

    if (!presetPath.moveFileTo (target))
        return "Couldn't rename " + presetPath.getFileName();

    // setCurrentPreset would take the present sound as the new baseline and lose unsaved edits, so
    // the path, the property and the count are updated here and the edited mark is carried over.
    presetPath = target;
    parameters.state.setProperty (presetProperty, getPresetRelativePath (target), nullptr);
    presetEditedFlag = presetEditedFlag || edited;
    ++presetChangeCount;
    return {};
}

juce::String QuillarbetProcessor::deletePreset()
{
    const juce::ScopedLock lock (stateLock);

    if (!isUserPreset (presetPath))
        return "Factory presets can't be deleted.";

    // A file already gone is reported, not taken for deleted.
    if (!moveFileToTrash (presetPath))
        return "Couldn't move " + presetPath.getFileName() + " to the Trash.";

    // Logged first, because the next call clears presetPath. The sound itself stays as it is.
    writeLogLine ("preset: deleted " + presetPath.getFullPathName());
    setCurrentPreset ({});
    return {};
}

void QuillarbetProcessor::startFromScratch()
{
    const juce::ScopedLock lock (stateLock);

    for (auto* parameter : getParameters())
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);

        if (withId == nullptr || withId->paramID == inVoltsId)
            continue;

        // The gesture brackets the change, so a host recording automation sees a complete edit for
        // the parameter.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        parameter->endChangeGesture();
    }

    resetMods();
    ++modsChangeCount;

    auto& state = parameters.state;

    // Backwards, as removing a property shifts those after it.
    for (int i = state.getNumProperties(); --i >= 0;)
        if (const auto name = state.getPropertyName (i); name.toString().startsWith ("mem_"))
            state.removeProperty (name, nullptr);

    // Cleared together with the "mem_" properties, so neither holds on to a value from before the
    // reset.
    for (auto& memory : modelMemory)
        memory.lastModel = -1;

    setCurrentPreset ({});
    writeLogLine ("preset: started from scratch");
}

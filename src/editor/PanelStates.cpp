// The state objects the page gets from getState, from the native functions and with the
// events. The preset state is with the preset function (PresetFunction.cpp).

#include "editor/PluginEditor.h"

#include "core/PluginProcessor.h"
#include "slot/AmpWords.h"
#include "slot/PluginFinder.h"
#include "slot/PluginId.h"

#include <set>

namespace
{
juce::DynamicObject* newObject (juce::var& holder)
{
    auto* object = new juce::DynamicObject();
    holder = juce::var (object);
    return object;
}

/** The plug-ins list of the page: each name once (by its name key), first come first
    listed. */
class PluginEntries
{
  public:
    void add (const juce::String& id, const juce::String& name, const juce::String& maker, const juce::String& format)
    {
        if (!keys.insert (quillarbet::makeNameKey (name)).second)
            return;

        juce::var entry;
        auto* object = newObject (entry);
        object->setProperty ("id", id);
        object->setProperty ("name", name);
        object->setProperty ("maker", maker);
        object->setProperty ("format", format);
        object->setProperty ("amp", quillarbet::looksLikeAmp (name, maker));
        entries.add (entry);
    }

    juce::Array<juce::var> entries;

  private:
    std::set<juce::String> keys;
};
} // namespace

juce::var QuillarbetEditor::midiLearnState() const
{
    return processorRef.getMidiLearnState();
}

juce::var QuillarbetEditor::slotState() const
{
    juce::var state;
    auto* object = newObject (state);
    object->setProperty ("standalone", processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone);
    object->setProperty ("name", processorRef.getSlotPluginName());
    object->setProperty ("bypass", processorRef.slotBypassed.load());
    return state;
}

juce::var QuillarbetEditor::pluginsState() const
{
    juce::var state;
    auto* object = newObject (state);
    object->setProperty ("finding", false);
    object->setProperty ("slot", processorRef.getSlotPluginName());
    object->setProperty ("slotId", processorRef.slotPluginId());
    object->setProperty ("bypass", processorRef.slotBypassed.load());

    // The finder's list, then the recent plug-ins of the known list that it lacks: an
    // added file is listed once it has been loaded.
    PluginEntries list;

    for (const auto& found : processorRef.foundPlugins)
        list.add (found.id, found.name, found.maker, found.format);

    for (const auto& type : processorRef.knownPlugins.getTypes())
    {
        const auto id = quillarbet::makePluginId (type);

        if (!type.isInstrument && processorRef.recentPluginIds.contains (id))
            list.add (id, type.name, type.manufacturerName, type.pluginFormatName);
    }

    object->setProperty ("list", list.entries);
    juce::Array<juce::var> recent;

    for (const auto& id : processorRef.recentPluginIds)
        recent.add (id);

    object->setProperty ("recent", recent);
    return state;
}

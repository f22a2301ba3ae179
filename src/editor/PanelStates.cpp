// The state objects the page gets from getState, from the native functions and with the
// events. MIDI bindings and the amp slot report nothing yet: each answers in the form it
// has when there is nothing to tell (no binding armed or stored, an empty slot and no
// plug-ins listed). The preset state is with the preset function (PresetFunction.cpp).

#include "editor/PluginEditor.h"

#include "core/PluginProcessor.h"

namespace
{
juce::DynamicObject* newObject (juce::var& holder)
{
    auto* object = new juce::DynamicObject();
    holder = juce::var (object);
    return object;
}
} // namespace

juce::var QuillarbetEditor::midiLearnState() const
{
    juce::var state;
    auto* object = newObject (state);
    object->setProperty ("learning", juce::String());
    object->setProperty ("bindings", juce::Array<juce::var>());
    return state;
}

juce::var QuillarbetEditor::slotState() const
{
    juce::var state;
    auto* object = newObject (state);
    object->setProperty ("standalone", processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone);
    object->setProperty ("name", juce::String());
    object->setProperty ("bypass", processorRef.slotBypassed.load());
    return state;
}

juce::var QuillarbetEditor::pluginsState() const
{
    juce::var state;
    auto* object = newObject (state);
    object->setProperty ("finding", false);
    object->setProperty ("slot", juce::String());
    object->setProperty ("slotId", juce::String());
    object->setProperty ("bypass", processorRef.slotBypassed.load());
    object->setProperty ("list", juce::Array<juce::var>());
    object->setProperty ("recent", juce::var (processorRef.recentPluginIds));
    return state;
}

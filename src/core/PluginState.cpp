#include "core/Mods.h"
#include "core/PluginProcessor.h"

#include <cmath>

namespace
{
const juce::Identifier slotDescProperty{"slot_desc"}, slotStateProperty{"slot_state"},
    slotBypassProperty{"slot_bypass"}, modsProperty{"mods"}, presetEditedProperty{"preset_edited"},
    midiProperty{"midi"};

const juce::Identifier idProperty{"id"}, valueProperty{"value"};

// The whole text has to be one number: "1.#INF", "inf" and "abc" are not finite numbers.
bool isFiniteNumber (const juce::var& value)
{
    const auto text = value.toString().trim();
    auto cursor = text.getCharPointer();
    const double number = juce::CharacterFunctions::readDoubleValue (cursor);
    return text.isNotEmpty() && cursor.isEmpty() && std::isfinite (number);
}

// A supply switch of an older state: above 0.5 chose the 18 V supply. A missing or
// unreadable value counts as 0.
double legacySupplyChoice (const juce::var& value)
{
    const double number = value.toString().getDoubleValue();
    return std::isfinite (number) && number > 0.5 ? 1.0 : 0.0;
}
} // namespace

void QuillarbetProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    auto copy = parameters.copyState();

    // Only a hosted plug-in writes its description and state (read under
    // slotInstanceLock); the slot is empty here, and an empty slot leaves neither
    // behind, even when the live tree still carries them from an earlier load.
    copy.removeProperty (slotDescProperty, nullptr);
    copy.removeProperty (slotStateProperty, nullptr);

    copy.setProperty (slotBypassProperty, slotBypassed.load(), nullptr);
    copy.setProperty (modsProperty, createModsObject (*this), nullptr);
    copy.setProperty (presetEditedProperty, isPresetEdited(), nullptr);

    if (const auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillarbetProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock lock (stateLock);

    if (const auto xml = getXmlFromBinary (data, sizeInBytes))
        applyStateTree (*xml, true);

    presetEditedFlag = (bool)parameters.state.getProperty (presetEditedProperty, false);
    ++presetChangeCount;
}

void QuillarbetProcessor::applyStateTree (const juce::XmlElement& xml, bool restoreSlot)
{
    const juce::ScopedLock lock (stateLock);
    const auto liveType = parameters.state.getType();

    if (xml.getTagName().equalsIgnoreCase (liveType.toString()))
    {
        // The live tree keeps its own type whatever case the stored one had.
        juce::ValueTree loaded (liveType);
        loaded.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (xml), nullptr);

        resetMods();

        for (auto child : loaded)
        {
            if (!child.getType().toString().equalsIgnoreCase ("PARAM"))
                continue;

            const auto id = child.getProperty (idProperty).toString();

            if (auto* parameter = parameters.getParameter (id))
            {
                if (child.hasProperty (valueProperty) && !isFiniteNumber (child.getProperty (valueProperty)))
                {
                    const float current = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
                    child.setProperty (valueProperty, current, nullptr);
                }
            }

            if (id.startsWith ("v18_"))
            {
                const int mod = findModIndex (id.substring (4) + "_vcc");

                if (mod >= 0)
                    modValues[(size_t)mod].store (legacySupplyChoice (child.getProperty (valueProperty)));
            }
        }

        parameters.replaceState (loaded);
        applyModsObject (loaded.getProperty (modsProperty).toString());
    }

    const auto& state = parameters.state;

    for (auto& memory : modelMemory)
        memory.lastModel = -1;

    midiBindings = parseBindings (state.getProperty (midiProperty).toString());
    midiLearn.publishBindings (midiBindings);
    ++midiChangeCount;

    slotBypassed.store ((bool)state.getProperty (slotBypassProperty, false));

    // The amp slot is restored from slot_desc and slot_state only where a plug-in can
    // be hosted; nothing here hosts one yet.
    juce::ignoreUnused (restoreSlot);
}

bool QuillarbetProcessor::isPresetEdited() const
{
    // Without a current preset there is nothing to be edited.
    return presetPath.isNotEmpty() && presetEditedFlag;
}

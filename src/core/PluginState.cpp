#include "core/BoundedInput.h"
#include "core/Mods.h"
#include "core/NumberText.h"
#include "core/PluginProcessor.h"
#include "slot/SlotStateText.h"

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
    return quillarbet::finiteNumberInText (value.toString()).has_value();
}

// What of a stored tree reaches the live one: the root's own properties by name, each
// within its size, and the PARAM children with only their id and value. Anything else a
// state holds (other children, deeper levels, foreign properties) would only grow the
// live tree and every later save.
constexpr int maxSettingBytes = 64 << 10;
constexpr int maxParamTextBytes = 256;
constexpr int maxCarriedParams = 128;

const juce::Identifier paramTag{"PARAM"};

int propertyByteLimit (const juce::String& name, const ModelMemory (&memories)[2])
{
    if (name == slotStateProperty.toString())
        return (int)quillarbet::stateInputLimits.maxBytes;

    static const juce::StringArray settings{"slot_desc",     "slot_bypass", "mods", "midi", "preset",
                                            "preset_edited", "ui",          "ui_w", "diag"};

    if (settings.contains (name))
        return maxSettingBytes;

    for (const auto& memory : memories)
    {
        const auto prefix = "mem_" + memory.selector + "_";

        if (name.startsWith (prefix) && name.length() > prefix.length() &&
            name.substring (prefix.length()).containsOnly ("0123456789") && name.length() < prefix.length() + 4)
            return maxSettingBytes;
    }

    return -1;
}

/** The part of a stored tree that may be carried into the live one. */
juce::ValueTree carriedTree (const juce::XmlElement& xml, const juce::Identifier& type,
                             const ModelMemory (&memories)[2])
{
    juce::XmlElement kept (type);

    for (int i = 0; i < xml.getNumAttributes(); ++i)
    {
        const auto& name = xml.getAttributeName (i);
        const auto& value = xml.getAttributeValue (i);
        const int limit = propertyByteLimit (name, memories);

        if (limit >= 0 && (int)value.getNumBytesAsUTF8() <= limit && !kept.hasAttribute (name))
            kept.setAttribute (name, value);
    }

    int carried = 0;

    for (const auto* child : xml.getChildIterator())
    {
        if (!child->getTagName().equalsIgnoreCase (paramTag.toString()) || carried == maxCarriedParams)
            continue;

        auto* param = kept.createNewChildElement (paramTag);
        ++carried;

        for (const auto* attribute : {&idProperty, &valueProperty})
        {
            const auto& text = child->getStringAttribute (*attribute);

            if (child->hasAttribute (attribute->toString()) && (int)text.getNumBytesAsUTF8() <= maxParamTextBytes)
                param->setAttribute (*attribute, text);
        }
    }

    return juce::ValueTree::fromXml (kept);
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

    // Only a hosted plug-in writes its description and state; an empty slot leaves
    // neither behind, even when the live tree still carries them from an earlier load.
    {
        const juce::ScopedLock instanceLock (slotInstanceLock);

        if (slotPlugin != nullptr)
        {
            juce::MemoryBlock hostedState;
            slotPlugin->getStateInformation (hostedState);

            if (const auto description = slotPlugin->getPluginDescription().createXml())
                copy.setProperty (slotDescProperty, description->toString(), nullptr);

            copy.setProperty (slotStateProperty, quillarbet::encodeSlotState (hostedState), nullptr);
        }
        else
        {
            copy.removeProperty (slotDescProperty, nullptr);
            copy.removeProperty (slotStateProperty, nullptr);
        }
    }

    copy.setProperty (slotBypassProperty, slotBypassed.load(), nullptr);
    copy.setProperty (modsProperty, createModsObject (*this), nullptr);
    copy.setProperty (presetEditedProperty, isPresetEdited(), nullptr);

    if (const auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillarbetProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock lock (stateLock);

    // A state that is too large, too deep or no XML at all changes no setting.
    if (sizeInBytes > 0)
        if (const auto xml =
                quillarbet::parseBoundedBinaryXml (data, (size_t)sizeInBytes, quillarbet::stateInputLimits))
            applyStateTree (*xml, true);

    // Also when the bytes held nothing usable: the preset follows the tree as it stands.
    restorePresetFromState();
    presetBaseline = getPresetTreeText();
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
        auto loaded = carriedTree (xml, liveType, modelMemory);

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
    handBindingsToAudio();
    ++midiChangeCount;

    slotBypassed.store ((bool)state.getProperty (slotBypassProperty, false));

    // Only the standalone program hosts an amp. Its restore is posted: loading a plug-in
    // here would block the host's state call, and it must run on the message thread.
    if (restoreSlot && wrapperType == wrapperType_Standalone)
    {
        const auto description = state.getProperty (slotDescProperty).toString();
        const auto slotState = state.getProperty (slotStateProperty).toString();
        bool hosting = false;

        {
            const juce::ScopedLock instanceLock (slotInstanceLock);
            hosting = slotPlugin != nullptr;
        }

        if (description.isNotEmpty() || hosting)
            restoreSlotPluginAsync (description, slotState);
    }
}

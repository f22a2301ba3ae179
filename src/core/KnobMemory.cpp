/*
 * Gives each model its own knob settings. When a selector has moved to another model, the knobs'
 * values are stored as a text property of the parameter state under the old model, then the new
 * model's stored values are applied, or its starting values when no fitting list is stored.
 * Changes are found by comparing with lastModel, so updateKnobMemory has to be called repeatedly.
 */
#include "core/PluginProcessor.h"

#include <cmath>

namespace
{
// Selector "amp" with model 2 gives "mem_amp_2". Saving and recalling must build the same name.
juce::String memoryPropertyName (const ModelMemory& memory, int model)
{
    return "mem_" + memory.selector + "_" + juce::String (model);
}

// A stored value that is not wholly a number counts as 0.
float parseStoredValue (const juce::String& token)
{
    const auto text = token.trim();
    auto cursor = text.getCharPointer();
    const double value = juce::CharacterFunctions::readDoubleValue (cursor);

    // "1.5" is limited to 1, while "0.5x" leaves the cursor on the x and gives 0.
    if (text.isEmpty() || !cursor.isEmpty() || std::isnan (value))
        return 0.0f;

    return (float)juce::jlimit (0.0, 1.0, value);
}

// The processor's own parameter changes reach the host as a complete gesture.
void applyKnobValue (juce::RangedAudioParameter* knob, float value)
{
    jassert (knob != nullptr);

    if (knob == nullptr || std::abs (knob->getValue() - value) <= 0.00001f)
        return;

    knob->beginChangeGesture();
    knob->setValueNotifyingHost (value);
    knob->endChangeGesture();
}
} // namespace

void QuillarbetProcessor::updateKnobMemory()
{
    for (auto& memory : modelMemory)
    {
        const auto* selector = memory.selectorValue;
        jassert (selector != nullptr);

        if (selector == nullptr)
            continue;

        const int current = juce::roundToInt (selector->load());

        if (current == memory.lastModel)
            continue;

        // A negative lastModel means no model has been recorded yet: the selection is only noted,
        // and the knobs keep their present values.
        if (memory.lastModel >= 0)
        {
            juce::StringArray saved;

            for (const auto& id : memory.knobs)
            {
                const auto* knob = parameters.getParameter (id);
                // A missing knob still takes a place in the list, because values are recalled by
                // position.
                saved.add (juce::String (knob != nullptr ? knob->getValue() : 0.0f, 4));
            }

            // Stored before the recall below, which overwrites the knobs.
            parameters.state.setProperty (memoryPropertyName (memory, memory.lastModel), saved.joinIntoString (","),
                                          nullptr);

            const auto recalled = juce::StringArray::fromTokens (
                parameters.state.getProperty (memoryPropertyName (memory, current)).toString(), ",", "");

            if (recalled.size() == memory.knobs.size())
            {
                for (int i = 0; i < memory.knobs.size(); ++i)
                    applyKnobValue (parameters.getParameter (memory.knobs[i]), parseStoredValue (recalled[i]));
            }
            else
            {
                for (const auto& start : starts)
                    if (start.selector == memory.selector && start.model == current)
                        for (const auto& [id, value] : start.values)
                            applyKnobValue (parameters.getParameter (id), juce::jlimit (0.0f, 1.0f, value));
            }
        }

        memory.lastModel = current;
    }
}

/*
 * Fits a hosted instance to the slot by choosing its bus layout, and words the refusal when its
 * channel counts fall outside the limits.
 */
#include "slot/SlotLayout.h"

namespace quillarbet
{

void chooseSlotLayout (juce::AudioPluginInstance& instance)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const std::pair<juce::AudioChannelSet, juce::AudioChannelSet> tries[]{
        {stereo, stereo},
        {mono, stereo},
        {mono, mono},
        {stereo, mono},
    };

    for (const auto& [in, out] : tries)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);

        // A failure of either call moves on to the next pair: an effect that takes only mono in
        // and stereo out fails the first round and is set in the second.
        if (instance.checkBusesLayoutSupported (layout) && instance.setBusesLayout (layout))
            return;
    }
}

juce::String slotChannelRefusal (const juce::String& name, int inputs, int outputs)
{
    // Inputs have no lower limit: 0 in and 2 out pass, while 2 in and 0 out are refused.
    if (inputs <= maxSlotInputs && outputs >= 1 && outputs <= maxSlotOutputs)
        return {};

    return name + " wants " + juce::String (inputs) + " inputs and " + juce::String (outputs) +
           " outputs, which the slot can't feed";
}

} // namespace quillarbet

#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** QB_SLOT_SWAP's entries (plug-in file paths, or "-" to empty the slot) in order:
    split at "|", without the entries that are empty or hold only white space. */
juce::StringArray splitSlotSwapList (const juce::String& text);

/** The swap test's period in processor ticks (10 ms) for QB_SLOT_SWAP_SEC's text ("3"
    when unset): 100 per whole second, a value below 2 counting as 1 second. */
int slotSwapPeriodTicks (const juce::String& secondsText);

/** A level of the live slot-test report: 20 log10 of the RMS value with one decimal,
    -100 for an RMS of 0 or less and never below. */
juce::String slotTestLevelText (float rms);

} // namespace quillarbet

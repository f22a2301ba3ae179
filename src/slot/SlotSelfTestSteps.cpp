#include "slot/SlotSelfTestSteps.h"

#include <cmath>
#include <limits>

namespace quillarbet
{

juce::StringArray splitSlotSwapList (const juce::String& text)
{
    juce::StringArray entries;
    entries.addTokens (text, "|", {});

    for (int i = entries.size(); --i >= 0;)
        if (entries[i].trim().isEmpty())
            entries.remove (i);

    return entries;
}

int slotSwapPeriodTicks (const juce::String& secondsText)
{
    // Wide enough for any text, and no period so long that the tick count overflows.
    const auto seconds = secondsText.getLargeIntValue();
    return 100 * (int)juce::jlimit<juce::int64> (1, std::numeric_limits<int>::max() / 100, seconds < 2 ? 1 : seconds);
}

juce::String slotTestLevelText (float rms)
{
    const double level = rms > 0.0f ? juce::jmax (-100.0, 20.0 * std::log10 ((double)rms)) : -100.0;
    return juce::String (level, 1);
}

} // namespace quillarbet

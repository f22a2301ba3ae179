/*
 * Counts refusals per text and turns them into log lines: note writes a lone one directly, while
 * writeSummary folds several into one line and resets the counts. flush writes what note left
 * counted when no further refusal comes along to trigger it.
 */
#include "RefusalLog.h"

namespace quillarbet
{

// Starting the clock one period in the past lets the very first refusal be written at once.
RefusalLog::RefusalLog (std::function<void (const juce::String&)> writeFunction)
    : write (std::move (writeFunction)), lastLineMs (juce::Time::getMillisecondCounter() - periodMs)
{
}

void RefusalLog::note (const juce::String& what)
{
    const auto now = juce::Time::getMillisecondCounter();
    const juce::ScopedLock scope (lock);
    ++counted[what];
    ++total;

    if (now - lastLineMs < periodMs)
        return;

    // After a quiet second the refusal is told as it is; otherwise with those counted.
    if (total == 1)
    {
        counted.clear();
        total = 0;
        write (what);
        lastLineMs = now;
        return;
    }

    writeSummary (now);
}

void RefusalLog::flush()
{
    const auto now = juce::Time::getMillisecondCounter();
    const juce::ScopedLock scope (lock);

    if (total > 0 && now - lastLineMs >= periodMs)
        writeSummary (now);
}

void RefusalLog::writeSummary (juce::uint32 now)
{
    juce::StringArray parts;

    for (const auto& [what, count] : counted)
        parts.add (juce::String (count) + " x " + what);

    // Two texts counted 3 and 1 times give a total of 4, followed by both parts in the map's text
    // order.
    write (juce::String (total) + " more refusals since the last line: " + parts.joinIntoString ("; "));
    counted.clear();
    total = 0;
    lastLineMs = now;
}

} // namespace quillarbet

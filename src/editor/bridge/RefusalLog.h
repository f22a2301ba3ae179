#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

namespace quillarbet
{

/** The bridge's lines about connections and requests it turns away. Anyone on the
    machine can cause those, as fast as they can connect, so they are rate-limited: the
    first after a quiet second is written at once, later ones are counted and written
    as one summary line, at most once a second. Thread-safe. */
class RefusalLog
{
  public:
    /** write receives each line; it is called under this object's lock. */
    explicit RefusalLog (std::function<void (const juce::String&)> write);

    /** One refusal, described by a fixed text (the same text is counted together). */
    void note (const juce::String& what);

    /** Writes the summary of what was counted once a second has passed since the last
        line. Called now and then (the listener does, on each round). */
    void flush();

    static constexpr juce::uint32 periodMs = 1000;

  private:
    void writeSummary (juce::uint32 now);

    const std::function<void (const juce::String&)> write;
    juce::CriticalSection lock;
    std::map<juce::String, int> counted;
    int total = 0;
    juce::uint32 lastLineMs;
};

} // namespace quillarbet

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace quillarbet::test
{

/** What a finished run of qb_files_probe left: its exit code and its output. */
struct ProbeResult
{
    bool finished = false;
    int exitCode = -1;
    juce::StringArray outputLines;

    /** True when the probe ran every step and exited normally. */
    bool completed() const { return finished && exitCode == 0 && outputLines[outputLines.size() - 1] == "done"; }

    /** The text after "key " on the first output line that starts so, else empty. */
    juce::String value (const juce::String& key) const;
};

/** Starts qb_files_probe with the steps as its arguments, in this process's
    environment and working directory. Empty steps are not allowed (JUCE drops them). */
std::unique_ptr<juce::ChildProcess> startProbe (const juce::StringArray& steps);

/** Waits up to timeoutMs for a started probe, killing it after that. */
ProbeResult finishProbe (juce::ChildProcess& probe, int timeoutMs = 60000);

/** startProbe, then finishProbe. */
ProbeResult runProbe (const juce::StringArray& steps);

} // namespace quillarbet::test

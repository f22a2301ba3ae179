/*
 * Runs a helper program as a child process and gathers what it leaves. The start and the wait are
 * separate steps, so a test can act while the child runs; runProbe joins them. A failed start or a
 * time-out gives a default result, for which completed() is false.
 */
#include "Probe.h"

namespace quillarbet::test
{

juce::String ProbeResult::value (const juce::String& key) const
{
    // The added space keeps key "a" from matching "ab 1"; for the line "a b c" the value is "b c".
    for (const auto& line : outputLines)
        if (line.startsWith (key + " "))
            return line.fromFirstOccurrenceOf (" ", false, false);

    return {};
}

std::unique_ptr<juce::ChildProcess> startProbe (const juce::StringArray& steps)
{
    juce::StringArray arguments{QB_FILES_PROBE};
    arguments.addArray (steps);

    auto probe = std::make_unique<juce::ChildProcess>();

    if (!probe->start (arguments, juce::ChildProcess::wantStdOut))
        return nullptr;

    return probe;
}

ProbeResult finishProbe (juce::ChildProcess& probe, int timeoutMs)
{
    ProbeResult result;

    if (!probe.waitForProcessToFinish (timeoutMs))
    {
        probe.kill();
        return result;
    }

    result.finished = true;
    result.exitCode = (int)probe.getExitCode();
    // Without trimEnd the last line end would leave an empty last line, and completed() would not
    // find "done" there.
    result.outputLines = juce::StringArray::fromLines (probe.readAllProcessOutput().trimEnd());
    return result;
}

ProbeResult runProbe (const juce::StringArray& steps)
{
    auto probe = startProbe (steps);
    return probe != nullptr ? finishProbe (*probe) : ProbeResult();
}

} // namespace quillarbet::test

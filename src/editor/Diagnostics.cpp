// The diagnostics: every third tick the editor reads the processor's statistics, logs
// what went wrong since the last look and, while the page's switch is on, sends the
// figures as the `diag` event and logs a summary at most once a second.

#include "editor/PluginEditor.h"

#include "core/Log.h"
#include "core/NumberText.h"
#include "core/PluginProcessor.h"

#include "chain/BlockLoad.h"

#include <cmath>
#include <cstdio>

using namespace quillarbet;

namespace
{
constexpr int diagnosticsEvery = 3;       // ticks: about every 100 ms
constexpr double summaryEveryMs = 1000.0; // the log's summary line, while the switch is on
constexpr float silentPeak = 1.0e-6f;     // at or below: -120 dB

const char* const stageNames[stageRowCount] = {"Drawer", "Right tape", "Middle tape", "Left tape"};

double decibels (float peak) noexcept
{
    return peak <= silentPeak ? -120.0 : 20.0 * std::log10 ((double)peak);
}

/** One row's statistics as one evaluation read them, field by field. */
struct StageReading
{
    int64_t cpuNanoseconds;
    float inputPeak, outputPeak;
    int resets, model;
    bool live, resting;
};

StageReading readStage (const StageStats& stats) noexcept
{
    return {stats.cpuNanoseconds.load(), stats.inputPeak.load(), stats.outputPeak.load(), stats.resets.load(),
            stats.model.load(),          stats.live.load(),      stats.resting.load()};
}

/** The row's name, with the circuit on its tape (1 to 3) for the two tapes that hold three. */
juce::String stageName (int row, const StageReading& stats)
{
    juce::String name (stageNames[row]);

    if (row == firstStageRow || row == screamerRow)
        name << " (" << juce::jlimit (0, 2, stats.model) + 1 << ")";

    return name;
}

/** What the evaluation found of one row: the figures the log and the page show. */
struct StageFigures
{
    double inDb = -120.0, outDb = -120.0, cpu = 0.0;
};

juce::String stageSummary (int row, const StageReading& stats, const StageFigures& figures)
{
    const char* state = !stats.live ? " off " : stats.resting ? " rest " : " on ";
    return stageName (row, stats) + state + generalNumber (figures.inDb) + ">" + generalNumber (figures.outDb) + "dB " +
           juce::String (figures.cpu, 1) + "% | ";
}
} // namespace

void QuillarbetEditor::updateDiagnostics()
{
    if (++diagTickCount % diagnosticsEvery != 0)
        return;

    const double now = juce::Time::getMillisecondCounterHiRes();
    const int64_t used = processorRef.cpuNanosUsed.load();
    const int64_t available = processorRef.cpuNanosAvailable.load();
    const int late = processorRef.lateBlocks.load();
    const int64_t availableSince = available - lastCpuNanosAvailable;

    // The audio thread may write a row while it is read: figures of neighbouring blocks
    // may mix.
    StageReading stats[stageRowCount];
    StageFigures figures[stageRowCount];
    int restarts = 0;

    for (int row = 0; row < stageRowCount; ++row)
    {
        stats[row] = readStage (processorRef.stageStats[row]);
        figures[row].cpu = percentOfRealTime (stats[row].cpuNanoseconds - lastStageCpuNanos[row], availableSince);
        figures[row].inDb = decibels (stats[row].inputPeak);
        figures[row].outDb = decibels (stats[row].outputPeak);
        lastStageCpuNanos[row] = stats[row].cpuNanoseconds;
        restarts += stats[row].resets;
    }

    const double cpu = percentOfRealTime (used - lastCpuNanosUsed, availableSince);
    const float worst = processorRef.worstLoad.exchange (0.0f);

    // Text is made only when a line is written: at rest this allocates nothing.
    const bool problem = late > lastLateBlocks || restarts > lastRestarts;
    const bool summaryDue = diagnosticsOn && now - lastDiagLogMs > summaryEveryMs;

    if (problem || summaryDue)
    {
        juce::String summary;

        for (int row = 0; row < stageRowCount; ++row)
            summary << stageSummary (row, stats[row], figures[row]);

        if (problem)
            writeLogLine ("PROBLEM: " + juce::String (late - lastLateBlocks) + " blocks late (worst took " +
                          generalNumber (worst * 100.0) + "% of its time), " + juce::String (restarts - lastRestarts) +
                          " stage restarts | " + summary);

        if (summaryDue)
        {
            lastDiagLogMs = now;
            writeLogLine ("diag " + juce::String (cpu, 1) + "% of real time, worst block " +
                          generalNumber (worst * 100.0) + "%, late blocks " + juce::String (late) + " | " + summary);
        }
    }

    lastCpuNanosUsed = used;
    lastCpuNanosAvailable = available;
    lastLateBlocks = late;
    lastRestarts = restarts;

    if (!diagnosticsOn)
        return;

    juce::Array<juce::var> stages;

    for (int row = 0; row < stageRowCount; ++row)
    {
        auto* stage = new juce::DynamicObject();
        stage->setProperty ("name", stageName (row, stats[row]));
        stage->setProperty ("live", stats[row].live);
        stage->setProperty ("resting", stats[row].resting);
        stage->setProperty ("in", figures[row].inDb);
        stage->setProperty ("out", figures[row].outDb);
        stage->setProperty ("cpu", figures[row].cpu);
        stage->setProperty ("resets", stats[row].resets);
        stages.add (juce::var (stage));
    }

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("stages", stages);
    payload->setProperty ("cpu", cpu);
    payload->setProperty ("worst", worst * 100.0);
    payload->setProperty ("late", late);
    payload->setProperty ("rate", processorRef.hostSampleRate.load());
    payload->setProperty ("block", processorRef.lastBlockSize.load());
    payload->setProperty ("maxBlock", processorRef.maxBlockSize.load());
    payload->setProperty ("latency", processorRef.chainLatencySamples.load());
    payload->setProperty ("order", processorRef.stageOrder.load());
    payload->setProperty ("hostLatency", processorRef.getLatencySamples());
    emitEvent ("diag", juce::var (payload));
}

// The event pump: every 33 ms the editor compares what the processor holds with what
// the page was last told and sends one event for each thing that changed.

#include "editor/PluginEditor.h"

#include "core/Log.h"
#include "core/MidiLearn.h"
#include "core/PluginProcessor.h"

#include <cmath>

namespace
{
constexpr float meterFloor = 1.0e-5f; // quieter than this is silence
constexpr int meterHoldTicks = 45;    // about 1.5 s of falling meters after the sound
constexpr int presetCheckTicks = 15;  // the edited test serialises the state: every half second

const char* learnTargetText (int target) noexcept
{
    return target >= 0 && target < (int)midiLearnTargets.size() ? midiLearnTargets[(size_t)target] : "";
}

/** Whether the page must hear of the value: it differs from the one last sent. Two
    NaNs count as the same, so a parameter stuck at NaN is sent once, not on every
    tick. */
bool differs (float value, float sent) noexcept
{
    if (std::isnan (value) || std::isnan (sent))
        return std::isnan (value) != std::isnan (sent);

    return value != sent;
}
} // namespace

void QuillarbetEditor::emitEvent (const juce::Identifier& eventId, const juce::var& payload)
{
    browser.emitEventIfBrowserIsVisible (eventId, payload);
}

void QuillarbetEditor::sendSlotEvent()
{
    emitEvent ("slot", slotState());
}

void QuillarbetEditor::sendPluginsEvent (const juce::String& error)
{
    auto state = pluginsState();

    if (error.isNotEmpty())
        state.getDynamicObject()->setProperty ("error", error);

    emitEvent ("plugins", state);
}

void QuillarbetEditor::timerCallback()
{
    // Until the page has asked for its state nothing is taken: the peaks keep rising.
    if (!pageReady)
        return;

    saver.processor = &processorRef;

    bool midiChanged = false;
    const int midiCount = processorRef.midiChangeCount.load();

    if (midiCount != midiCountSeen)
    {
        midiCountSeen = midiCount;
        midiChanged = true;
    }

    // Compared as it stands: a tick that finds nothing changed builds nothing.
    if (const auto* learnTarget = learnTargetText (processorRef.midiLearn.learnTarget.load());
        learnTargetSeen != learnTarget)
    {
        learnTargetSeen = learnTarget;
        midiChanged = true;
    }

    if (midiChanged)
        emitEvent ("midi", midiLearnState());

    if (const int drawerCount = processorRef.drawerRequestCount.load(); drawerCount != drawerCountSeen)
    {
        drawerCountSeen = drawerCount;
        emitEvent ("action", "drawer");
        quillarbet::writeLogLine ("midi: drawer");
    }

    if (const int slotCount = processorRef.slotChangeCount.load(); slotCount != slotCountSeen)
    {
        slotCountSeen = slotCount;
        sendSlotEvent();
    }

    if (const int modsCount = processorRef.modsChangeCount.load(); modsCount != modsCountSeen)
    {
        modsCountSeen = modsCount;
        emitEvent ("mods", processorRef.getModsState());
    }

    const float in = processorRef.inputPeak.exchange (0.0f);
    const float out = processorRef.outputPeak.exchange (0.0f);
    bool sendMeter = false;

    if (in > meterFloor || out > meterFloor)
    {
        meterHold = meterHoldTicks;
        sendMeter = true;
    }
    else if (meterHold >= 1)
    {
        --meterHold;
        sendMeter = true;
    }

    if (sendMeter)
    {
        auto* meter = new juce::DynamicObject();
        meter->setProperty ("in", in);
        meter->setProperty ("out", out);
        emitEvent ("meter", juce::var (meter));
    }

    ++tickCount;
    const int presetCount = processorRef.presetChangeCount.load();

    if (tickCount % presetCheckTicks == 0 || presetCount != presetCountSeen)
    {
        const bool edited = processorRef.isPresetEdited();
        const bool changed = presetCount != presetCountSeen || edited != presetEditedSeen;
        presetCountSeen = presetCount;
        presetEditedSeen = edited;

        if (changed)
            emitEvent ("preset", presetState (false));
    }

    juce::var tick; // made for the first changed value only
    const auto& parameters = rangedParameters();

    for (int i = 0; i < parameters.size() && i < (int)sentValues.size(); ++i)
    {
        const float value = parameters.getUnchecked (i)->getValue();
        auto& sent = sentValues[(size_t)i];

        if (differs (value, sent))
        {
            sent = value;

            if (tick.isVoid())
                tick = new juce::DynamicObject();

            tick.getDynamicObject()->setProperty (parameters.getUnchecked (i)->getParameterID(), value);
        }
    }

    updateDiagnostics();

    if (!tick.isVoid())
        emitEvent ("tick", tick);
}

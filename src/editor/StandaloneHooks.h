#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class AudioProcessorEditor;
}

/** The shared code's way into the standalone program's own code: five optional
    functions that the standalone program stores during static initialisation, before
    any other code runs, and never changes afterwards. The table lives with the editor,
    its caller; in the plug-in nothing fills it, so every slot stays empty. Every caller skips an empty slot; the editor
   calls its hooks only in the standalone wrapper. Message thread only (the table itself is written before any other
   thread exists and read-only afterwards). */
struct StandaloneHooks
{
    /** Run once the editor (and the window's content) exists: window, first guitar
        input, audio self-test, MIDI input watch. */
    void (*startHook)() = nullptr;

    /** The editor is closing (the argument is not used): stops what startHook started. */
    void (*stopHook) (juce::AudioProcessorEditor* closingEditor) = nullptr;

    /** Lets the device's input reach the processor (unmutes the standalone input). */
    void (*unmuteInputHook)() = nullptr;

    /** Opens the audio and MIDI settings dialog. */
    void (*showAudioSettingsHook)() = nullptr;

    /** The audio sheet's actions: key, value, second value; returns the page's value. */
    juce::var (*handleAudioAction) (const juce::String& key, const juce::var& value,
                                    const juce::var& secondValue) = nullptr;
};

/** The process-wide table; constant-initialised (all empty) before any static
    initialiser of the program runs. */
extern StandaloneHooks standaloneHooks;

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

namespace quillarbet
{

/** The settings key that lists, one per line, every MIDI input the watch has switched on. */
inline constexpr const char* midiSeenKey = "qb_midi_seen";

/** What the MIDI input watch works on: the MIDI inputs there are now, a way to switch
    one on, and the settings that remember the inputs already seen. The program's own
    (MidiWatch.cpp) is JUCE's MIDI inputs with the standalone holder's device manager and
    settings; a test gives a list of its own. */
struct MidiInputPorts
{
    virtual ~MidiInputPorts() = default;

    /** The MIDI inputs, in the order JUCE lists them. */
    virtual juce::Array<juce::MidiDeviceInfo> available() = 0;

    /** Switches the input on in the device manager. */
    virtual void switchOn (const juce::String& identifier) = 0;

    /** The settings to keep the seen list in; null when there are none (no holder). */
    virtual juce::PropertySet* settings() = 0;
};

/** One check of the watch: every input whose identifier is not in the seen list (the
    whole text, compared exactly) is added to the list, switched on and logged as
    "midi: switched on <name>". When any was added, the list is stored at once, one per
    line, and a settings file is saved now rather than after its save delay. Without
    settings nothing happens. Returns the number of inputs switched on. Message thread. */
int checkMidiInputs (MidiInputPorts& ports);

/** Switches on every MIDI input the first time the program sees it, so that a
    controller works as soon as it is plugged in, and never again, so that one the user
    switched off stays off. Lives from the editor's start hook to its stop hook. */
struct MidiWatch : juce::Timer
{
    static constexpr int periodMs = 2000;

    explicit MidiWatch (MidiInputPorts& portsToWatch) : ports (portsToWatch) {}
    ~MidiWatch() override { stopTimer(); }

    /** Checks once now, then every periodMs. */
    void start()
    {
        timerCallback();
        startTimer (periodMs);
    }

    void timerCallback() override { checkMidiInputs (ports); }

    MidiInputPorts& ports;
};

} // namespace quillarbet

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** The 13 learnable targets; a binding stores the index into this list. The first
    eight are switch parameters, then the two circuit selectors, the drawer and the
    preset steps. */
extern const std::array<const char*, 13> midiLearnTargets;

/** The index of a target id (exact, case-sensitive), or -1. */
int findMidiTarget (juce::StringRef id);

/** What a binding listens for. */
enum MidiControlType : int32_t
{
    midiControlNone = 0,
    midiControlController = 1,
    midiControlNote = 2,
    midiControlProgram = 3
};

/** One MIDI control tied to one target. */
struct MidiBinding
{
    int32_t target = -1; // index into midiLearnTargets
    int32_t type = 0;    // MidiControlType
    int32_t channel = 0; // 1..16, or 0 for any channel
    int32_t number = 0;  // controller, note or program number as sent, 0..127
    int32_t mode = 0;    // 0 toggles on each press, 1 follows the pressed state
};

/** A press or release handed from the audio thread to the message thread. */
struct MidiLearnEvent
{
    int target = -1;
    int type = 0;
    int channel = 0;
    int number = 0;
    bool pressed = false;
    bool learned = false; // a newly learned control rather than a matched binding
};

/** The bindings text: "target:type:channel:number:mode" per binding, joined by ";".
    Bindings without a valid target are left out. */
juce::String bindingsToText (const std::vector<MidiBinding>& bindings);

/** Reads a bindings text, keeping the well-formed entries in text order: five fields,
    a known target id and type 1, 2 or 3. Numbers are read the way C's atol reads
    them; channel, number and mode are not range-checked. */
std::vector<MidiBinding> parseBindings (const juce::String& text);

/** The control's label, such as "CC 80 ch 1", "C3 ch 2" (note 60) or "PC 1 ch 16". */
juce::String describeMidiControl (const MidiBinding& binding);

/** The audio-thread half of MIDI learn, owned by the processor.

    Threads: publishBindings, popEvent and arming the learn target run on the message
    thread; processMidi and pushEvent on the audio thread. The audio thread reads the
    active binding buffer while the message thread fills the other one and then
    switches them; the events travel through a single-producer, single-consumer FIFO.
    Nothing here locks or allocates on the audio thread. */
class MidiLearn
{
  public:
    static constexpr int maxBindings = 32;
    static constexpr int queueSize = 64; // one slot stays free: at most 63 events wait

    /** The target (index into midiLearnTargets) the next press is learned for, -1 when
        nothing is armed. The message thread stores into it; the audio thread claims
        it by compare-and-swap. */
    std::atomic<int> learnTarget{-1};

    /** Puts the first 32 bindings of the list on the audio side. Message thread.
        Before rewriting the inactive buffer it waits until the audio thread is between
        two messages, since a match that began before the last publish may still be
        reading that buffer. */
    void publishBindings (const std::vector<MidiBinding>& bindings);

    /** Classifies every message of the block, claims an armed learn target or matches
        the active bindings, and queues the resulting events. Audio thread. */
    void processMidi (const juce::MidiBuffer& midi) noexcept;

    /** Handles one raw MIDI message as processMidi does. Audio thread. */
    void processMessage (const juce::uint8* data, int numBytes) noexcept;

    /** Queues one event; drops it when 63 are already waiting. Audio thread. */
    void pushEvent (const MidiLearnEvent& event) noexcept;

    /** Takes the oldest waiting event; false when none waits. Message thread. */
    bool popEvent (MidiLearnEvent& event) noexcept;

  private:
    void matchBindings (int type, int channel, int number, bool pressed) noexcept;

    // Bit 0: the active buffer. Bit 1: the audio thread is matching in the buffer that
    // was active when it set the bit.
    static constexpr int activeBit = 1, readingBit = 2;

    MidiBinding bindings[2][maxBindings]{};
    int bindingCounts[2]{};
    std::atomic<int> bufferState{0};

    juce::AbstractFifo queue{queueSize};
    MidiLearnEvent events[queueSize]{};
};

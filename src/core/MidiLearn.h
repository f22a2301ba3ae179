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
    a known target id (exact), type 1, 2 or 3, channel 0 to 16, number 0 to 127 and
    mode 0 or 1. A number is read the way C's atol reads one (leading blanks and a sign,
    up to the first other character, none gives 0), except that one too large for a
    field is out of range: an entry with a field out of range is dropped. One pass over
    the text, so a text of any size is read in time proportional to its length. */
std::vector<MidiBinding> parseBindings (const juce::String& text);

/** The control's label, such as "CC 80 ch 1", "C3 ch 2" (note 60) or "PC 1 ch 16". */
juce::String describeMidiControl (const MidiBinding& binding);

/** The audio-thread half of MIDI learn, owned by the processor.

    Threads: publishBindings, popEvent and arming the learn target run on the message
    thread (or one thread at a time that stands in for it); processMidi and pushEvent on
    the audio thread. The audio thread reads the active binding buffer while the message
    thread fills the other one and then switches them; the events travel through a
    single-producer, single-consumer FIFO. Nothing here locks, waits or allocates on the
    audio thread. */
class MidiLearn
{
  public:
    static constexpr int maxBindings = 32;
    static constexpr int queueSize = 64; // one slot stays free: at most 63 events wait

    /** The target (index into midiLearnTargets) the next press is learned for, -1 when
        nothing is armed. The message thread stores into it; the audio thread claims
        it by compare-and-swap. */
    std::atomic<int> learnTarget{-1};

    /** Puts the first 32 bindings of the list on the audio side: fills the inactive
        buffer, then makes it the active one. Message thread.

        A match that began before the last publish may still be reading the inactive
        buffer; then this waits for that one match to end (it reads at most 32
        bindings), up to `maxWaitMs`. When it has not ended by then (the audio thread
        stalled in it), nothing is written and the result is false: publish again
        later. */
    bool publishBindings (const std::vector<MidiBinding>& bindings, int maxWaitMs = defaultPublishWaitMs);

    static constexpr int defaultPublishWaitMs = 20;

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
    friend struct MidiLearnProbe; // tests hold a match open

    void matchBindings (int type, int channel, int number, bool pressed) noexcept;

    /** Marks the start of a match and returns the buffer it reads: the active one, taken
        and marked in one atomic step. */
    int beginRead() noexcept;

    /** Marks the end of the match: clears the mark and counts one finished match. */
    void endRead() noexcept;

    // Bit 0: the active buffer. Bit 1: a match is reading the buffer that was active when
    // it set the bit. Bits 2 and up: the number of finished matches (wrapping). endRead
    // adds 2 to a set bit 1, which clears it and counts in one step.
    static constexpr unsigned activeBit = 1, readingBit = 2, finishedShift = 2;

    MidiBinding bindings[2][maxBindings]{};
    int bindingCounts[2]{};
    std::atomic<unsigned> bufferState{0};

    // The publisher's own record of bufferState as the last switch found it: whether a
    // match was then reading the buffer that became inactive, and how many had finished.
    unsigned stateAtSwitch = 0;

    juce::AbstractFifo queue{queueSize};
    MidiLearnEvent events[queueSize]{};
};

#pragma once

#include "core/FoundPlugin.h"
#include "core/MidiLearn.h"
#include "core/ModelDefault.h"
#include "core/ModelMemory.h"
#include "core/StageStats.h"

#include "chain/PedalChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** The system's one audio processor: the pedal chain behind the 24 parameters, with
    MIDI learn, the mods and (in the standalone program) the amp slot after the chain.

    Threads: the wrapper constructs, prepares and destroys it on the host's thread;
    processBlock runs on the audio thread and takes no blocking lock; the 10 ms timer
    runs on the message thread. Members that the editor polls are atomic where two
    threads write them or a consistent value is needed; the rest are plain values
    written by the audio thread. */
class QuillarbetProcessor : public juce::AudioProcessor, public juce::Timer
{
  public:
    QuillarbetProcessor();
    ~QuillarbetProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock; // no double-precision processing
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** The state the host keeps with a project: the parameter tree as binary XML, with
        the hosted amp's description and state (when the slot holds one), the slot
        bypass, the mods object text and the preset's edited flag appended. Any thread
        the host uses; takes stateLock, then slotInstanceLock. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Applies bytes that getStateInformation wrote (applyStateTree); bytes that hold no
        XML change no setting. Then, in every case, the current preset follows the tree's
        `preset` (restorePresetFromState), its baseline is taken, the edited flag comes
        from the tree and presetChangeCount rises. Any thread the host uses; takes
        stateLock. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The processor's 10 ms tick on the message thread, in this order: the MIDI-learn
        events the audio thread queued, a step of the MIDI self-test, a step of the slot
        swap self-test, the live report of the slot tests' test tone, the knob memory of
        the two circuit selectors. Runs under stateLock. */
    void timerCallback() override;

    /** Applies a state tree: when its tag is the parameter tree's type (in any case),
        the parameters and the mods it holds (a non-finite PARAM value keeps the
        parameter where it is; a legacy "v18_" PARAM sets that pedal's supply mod);
        then, in every case, the knob memory starts afresh and the MIDI bindings and the
        slot bypass are taken from the tree as it now stands. `restoreSlot` asks for the
        amp slot to follow the tree's slot_desc and slot_state in the standalone program,
        through a restore posted to the message thread. Message thread or the host's
        state thread; takes stateLock. */
    void applyStateTree (const juce::XmlElement& xml, bool restoreSlot);

    //==============================================================================
    // MIDI learn, message side. All of it takes stateLock: the host may load a state,
    // which replaces midiBindings, on a thread of its own.

    /** Takes every event waiting in midiLearn's queue, in order: a learned press becomes
        the binding of its target (replacing the target's bindings and every binding of
        the same control), a matched press or release does what its target asks.
        Publishes again a list that an earlier publish could not hand over. Message
        thread (the timer's first step). */
    void applyMidiLearnEvents();

    /** Writes the bindings text of midiBindings into the state property `midi`, hands
        the first 32 bindings to the audio side and raises midiChangeCount. Message
        thread. */
    void publishMidiBindings();

    /** Removes every binding of the target id (an unknown id removes none), then
        publishes. Message thread. */
    void forgetMidiBinding (const juce::String& targetId);

    /** Gives every binding of the target id the mode (0 toggles on each press, 1
        follows the button); any other mode changes none. Then publishes, in every case.
        Message thread. */
    void setMidiBindingMode (const juce::String& targetId, int mode);

    /** Arms the learn target (a midiLearnTargets index; -1 or any other value outside
        the list disarms) and raises midiChangeCount. Message thread. */
    void armMidiLearn (int target);

    /** For the page: `learning` (the armed target's id, or empty) and `bindings`, one
        object {target, label, mode} per binding in list order. Message thread. */
    juce::var getMidiLearnState() const;

    /** Whether midiBindings holds a binding of the target id. */
    bool hasMidiBinding (const juce::String& targetId) const;

    /** Steps the current preset by -1 or +1, as a press bound to a preset arrow asks.
        Message thread. */
    void stepPresetFromMidi (int direction);

    /** The MIDI self-test's step, every 30th tick while midiTestActive (the timer's
        second step); nothing otherwise. Message thread. */
    void runMidiSelfTest();

    /** Hands a message to the next block's MIDI learn, as if a controller had sent it
        (the self-test's input). Message thread; waits for midiTestLock. */
    void injectMidiMessage (const juce::MidiMessage& message);

    //==============================================================================
    // Presets (PresetOperations.cpp). Each operation that can fail returns a message:
    // empty on success, otherwise a sentence for the user or the code "exists". Message
    // thread, under stateLock, apart from isPresetEdited, which the host's state thread
    // also calls.

    /** The sound as a preset holds it: a copy of the state without the transient
        properties (bindings, the page's settings, the current preset), without the
        interface level, with the mods object and, in the standalone program, the amp
        slot. `withAmpState` adds the hosted plug-in's description and state; without
        it the plug-in is named in a short comparison form only. */
    juce::ValueTree createPresetTree (bool withAmpState);

    /** The preset tree without the amp's state as XML text: the edited test compares it
        with presetBaseline. Empty when no XML can be made. */
    juce::String getPresetTreeText();

    /** Whether the current preset has unsaved changes: a preset is current, and it was
        marked edited or its text differs from the baseline. Builds and writes the whole
        preset tree. Message thread or the host's state thread. */
    bool isPresetEdited();

    /** Makes the file (possibly empty) the current preset, clean: the baseline is taken
        now, the `preset` property follows, presetChangeCount rises. */
    void setCurrentPreset (const juce::File& file);

    /** The current preset from the state's `preset` property: kept only when it names a
        regular `.xml` file inside the preset root. Leaves the baseline, the flag and the
        counter alone. */
    void restorePresetFromState();

    /** Applies a preset file, keeping the transient properties, the interface level and
        (for a preset without an amp) the amp slot as they are, and makes it current. */
    juce::String loadPreset (const juce::File& file);

    /** Saves the sound as the name (cleaned) in the User folder. "exists" when another
        preset of that name is there and `replace` is false. */
    juce::String savePresetAs (const juce::String& name, bool replace);

    /** Writes the preset file (with `preset_version` 1) and makes it current. */
    juce::String writePreset (const juce::File& file);

    /** Renames the current user preset within its folder; an edited one stays edited. */
    juce::String renamePreset (const juce::String& name);

    /** Moves the current user preset to the trash; no preset is current afterwards. */
    juce::String deletePreset();

    /** Every parameter but the interface level and every mod back to its default, the
        knob memory forgotten, no preset current. Bindings, the slot and the page's
        settings stay. */
    void startFromScratch();

    /** The standalone program's unattended preset test (QB_PRESET_TEST): runs once,
        reporting through the log. Refuses to run when the preset root already holds
        presets, since it saves, renames and deletes them. */
    void runPresetSelfTest();

    /** Fills a fresh chain record from the parameters and the mods and hands it to the
        chain. Called by prepareToPlay and at the start of every block only. */
    void updateChainParameters() noexcept;

    /** Every mod back to its default; modsChangeCount is left alone. Message thread. */
    void resetMods();

    /** Sets mod `index` (a modInfoTable row) and raises modsChangeCount. A continuous
        value is clamped to the row's range; a choice value is rounded (halves away from
        zero) and clamped to 0..optionCount - 1. An index outside 0..27 or a non-finite
        value changes nothing. Message thread or the host's state thread, not audio. */
    void setModValue (int index, double value);

    /** Sets each mod named in the `mods` member of a mods object text (as from
        createModsObject), skipping unknown ids and non-finite values, then raises
        modsChangeCount once more, whatever the text held. Mods it does not name keep
        their values. Message thread or the host's state thread, not audio. */
    void applyModsObject (const juce::String& text);

    /** For the page: an array of one object per modInfoTable row, in table order, with
        the row's texts, kind-specific fields and current value. Message thread. */
    juce::var getModsState() const;

    /** The amp slot's share of a block: runs the hosted plug-in on the first
        outputChannels (1 or 2) channels of the chain's output. Audio thread; only a
        try-lock, no allocation. */
    void processSlot (juce::AudioBuffer<float>& buffer, int outputChannels) noexcept;

    /** Reports the chain's latency plus the hosted plug-in's to the host, when the sum
        changed. Not on the audio thread. */
    void updateLatency();

    //==============================================================================
    // The amp slot (src/slot). Everything here runs on the message thread; the hosted
    // instance is created, swapped and released there only.

    /** Loads the described plug-in into the slot: created at the last prepared rate and
        block size (48000 Hz and 512 before any), laid out, refused when its channel
        counts are outside the slot's limits, prepared, then swapped in under both slot
        locks; the instance it replaces is retired. Calls onSlotPluginChanging first, even
        when the load fails. Returns empty on success, else the sentence for the user; a
        failed load leaves the slot as it was. Does not ask isSlotPluginAllowed. */
    juce::String loadSlotPlugin (const juce::PluginDescription& description);

    /** Empties the slot (retiring the instance); the counter and the latency move even
        when it was empty already. */
    void unloadSlotPlugin();

    /** Brings the slot to saved settings: `descriptionText` a plug-in description as XML
        (empty: empty the slot), `stateText` the plug-in's own state in JUCE's base-64
        form. A plug-in already in the slot only gets the state; another is loaded when
        isSlotPluginAllowed, else a log line says why not. */
    void restoreSlotPlugin (const juce::String& descriptionText, const juce::String& stateText);

    /** Posts restoreSlotPlugin to the message thread; it does nothing once the processor
        has gone. Any thread. */
    void restoreSlotPluginAsync (const juce::String& descriptionText, const juce::String& stateText);

    /** Whether a description from saved settings or the page may be loaded: an Audio
        Unit identifier, a type of the known plug-in list, or a file inside the standard
        folders of a format this processor hosts. */
    bool isSlotPluginAllowed (const juce::PluginDescription& description) const;

    /** The hosted plug-in's name, or its id (slot/PluginId.h); empty for an empty slot.
        Both read the slot under slotInstanceLock. */
    juce::String getSlotPluginName() const;
    juce::String slotPluginId() const;

    /** Retires an instance that left the slot (or never entered it): its resources are
        released at once and it is deleted about 5 seconds later, oldest first. */
    void releaseSlotPluginLater (std::unique_ptr<juce::AudioPluginInstance> instance);

    /** The delayed step of releaseSlotPluginLater: deletes the oldest retired instance. */
    void deleteRetiredSlotPlugin();

    /** Makes the plug-in the most recent of recentPluginIds and rewrites recent.txt. */
    void addRecentPlugin (const juce::PluginDescription& description);

    /** Writes plugins.xml from knownPlugins; reads it back with recent.txt (standalone
        program, once, at construction). A failure leaves the file, or the lists, as
        they were. */
    void savePluginList();
    void loadPluginList();

    //==============================================================================
    // The child-process scanner and the plug-in finder (src/slot). Message thread,
    // unless a comment says otherwise.

    /** The known list's scanner in the standalone program (slot/ChildScanner.h). */
    class ChildScanner;

    /** The scan child's side: when the program's command line is a scan request
        (slot/ScanCommand.h), examines the file with the formats of that name, writes the
        answer file and ends the process with code 0; otherwise returns at once. Called by
        the constructor in the standalone program only. */
    void runChildScanIfAsked();

    /** Scans the file through the known list (hence in a child process) with every
        format that might hold it, adding the types found to the list and to
        `typesFound`; a file the list knows already is not scanned again. */
    void scanPluginFile (const juce::String& fileOrIdentifier, juce::OwnedArray<juce::PluginDescription>& typesFound);

    /** Lists the effect plug-ins of the VST3 folders from their descriptions alone
        (slot/PluginFinder.h), replaces foundPlugins, writes found.json and logs how many
        were found. No plug-in code is loaded. */
    void findMyPlugins();

    /** Writes found.json from foundPlugins; a failure keeps the old file. */
    void saveFoundPlugins();

    /** Appends the entries of found.json to foundPlugins (standalone program, once, at
        construction). A missing or unreadable file adds nothing. */
    void loadFoundPlugins();

    /** A loadable description for a plug-in id of the finder's list, or an empty one and
        the sentence for the user in `error`. Examines a VST3 file in this process. */
    juce::PluginDescription describePluginById (const juce::String& id, juce::String& error);

    //==============================================================================
    // The slot and finder self-tests of the standalone program (slot/SlotSelfTests.cpp):
    // each drives the slot as the page does, on the message thread, and reports through
    // the log only.

    /** QB_SLOT_TEST: scans the file and loads its first type (a type already in the slot
        is not loaded again); on success the test tone goes on. */
    void runSlotSelfTest (const juce::String& path);

    /** QB_FIND_TEST: runs the finder, then loads the entry of exactly that name; on
        success the test tone goes on. */
    void runFindSelfTest (const juce::String& name);

    /** QB_SLOT_SWAP: one timer tick of the swap test; every period (QB_SLOT_SWAP_SEC)
        the next entry of slotSwapList is loaded (a file path) or the slot emptied ("-"). */
    void runSlotSwapSelfTest();

    /** Post runSlotSelfTest and runFindSelfTest to the message thread; they do nothing
        once the processor has gone. */
    void runSlotSelfTestAsync (const juce::String& path);
    void runFindSelfTestAsync (const juce::String& name);

    /** While the test tone is on, about once a second of audio: the pedal's level before
        and after the hosted plug-in and the blocks the slot missed. */
    void reportSlotTestLive();

    //==============================================================================
    std::atomic<float> inputPeak{0.0f};  // taken by exchange with 0
    std::atomic<float> outputPeak{0.0f}; // after the slot and the beep

    juce::File presetPath;       // the current preset, empty when none
    juce::String presetBaseline; // the preset text when it was last set
    bool presetEditedFlag = false;
    std::atomic<int> presetChangeCount{0};

    MidiLearn midiLearn;
    std::vector<MidiBinding> midiBindings;
    std::atomic<int> midiChangeCount{0}, drawerRequestCount{0};

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    std::atomic<bool> slotBypassed{false};
    std::atomic<int> slotChangeCount{0};

    std::array<std::atomic<double>, quillarbet::modCount> modValues{}; // in modInfoTable order
    std::atomic<int> modsChangeCount{0};

    std::function<void()> onSlotPluginChanging;
    juce::StringArray recentPluginIds;

    std::atomic<bool> testToneActive{false}; // set by a successful slot or find test, never cleared
    std::atomic<float> rmsBeforeSlot{0.0f}, rmsAfterSlot{0.0f};
    std::atomic<int> rmsBlockCount{0};
    double testTonePhase = 0.0; // radians, never wrapped

    std::vector<FoundPlugin> foundPlugins;

    juce::AudioProcessorValueTreeState parameters;

    /** Guards the state tree and everything that the timer tick, the state's save and
        load and the other message-side operations write: the tree's own properties
        (knob memory, bindings text, the page's settings), modelMemory, midiBindings and
        the publishing of the bindings. The host may save or load the state on a thread
        of its own while the tick runs. Never taken on the audio thread. Order: this,
        then slotInstanceLock. */
    juce::CriticalSection stateLock;

    std::atomic<int> blockCount{0};
    StageStats stageStats[quillarbet::stageRowCount]{};
    std::atomic<int64_t> cpuNanosUsed{0}, cpuNanosAvailable{0};
    std::atomic<int> lateBlocks{0};
    std::atomic<int> lastBlockSize{0};
    std::atomic<int> maxBlockSize{0};
    std::atomic<int> chainLatencySamples{0}; // host samples
    std::atomic<int> stageOrder{0};          // bit 1 ts_pre, bit 0 kb_pre
    std::atomic<float> worstLoad{0.0f};      // chain time over block time
    std::atomic<double> hostSampleRate{0.0};

    std::unique_ptr<juce::AudioPluginInstance> slotPlugin;
    juce::CriticalSection slotAudioLock, slotInstanceLock; // order: instance, then audio
    std::atomic<int> slotMissedBlocks{0};
    juce::AudioBuffer<float> slotBuffer;
    double slotPrepareRate = 0.0;
    int slotPrepareBlockSize = 0;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> retiredSlotPlugins;
    std::shared_ptr<bool> aliveFlag;
    juce::MidiBuffer slotMidiBuffer;

    bool keepLiveQuality;
    ModelMemory modelMemory[2];
    std::vector<ModelDefault> starts;

    std::atomic<bool> midiTestActive{false}; // QB_MIDI_TEST in the standalone program
    int midiTestTicks = 0, midiTestStep = 0, midiTestFailures = 0;
    bool midiTestSwitchOn = false;
    float midiTestSelector = 0.0f;
    int midiTestDrawerCount = 0;
    juce::MemoryBlock midiTestStartState, midiTestMiddleState;
    juce::SpinLock midiTestLock; // guards midiTestMessages; the audio thread only tries it
    std::vector<juce::MidiMessage> midiTestMessages;
    juce::StringArray slotSwapList; // QB_SLOT_SWAP's entries still to do
    int slotSwapTicks = 0;
    int slotTestReportedBlocks = 0; // rmsBlockCount at the last live report

    quillarbet::PedalChain chain;
    std::vector<double> workLeft, workRight;

  private:
    /** Hands midiBindings to the audio side; when the audio side could not take it now,
        the next timer tick tries again. Under stateLock. */
    void handBindingsToAudio();

    /** What a matched press or release of a binding asks for. Under stateLock. */
    void applyMidiAction (const MidiLearnEvent& event);

    /** Writes one check line of the MIDI self-test and counts a failure. */
    void reportMidiCheck (bool passed, const juce::String& description);

    bool midiBindingsPending = false; // the audio side has an older list than midiBindings

    /** The timer's knob memory step, for each selector in modelMemory order: on a change
        of the selector's model, saves its knobs into the state property of the model left
        and recalls those of the model now chosen (or the model's starts). The first tick
        with last model -1 only adopts the current model. Message thread. */
    void updateKnobMemory();

    /** Runs the chain over the block, in pieces no longer than the work buffers: the
        first `inputs` channels in (0: silence), the mono result out to the first
        `outputs`. Returns the time the chain took. */
    std::chrono::steady_clock::duration runChain (juce::AudioBuffer<float>& buffer, int inputs, int outputs) noexcept;

    /** Adds one block's chain time to the CPU statistics. */
    void recordLoad (std::chrono::steady_clock::duration elapsed, int numSamples) noexcept;

    // The parameters' value atomics, looked up once so that a block never searches by id.
    struct ChainParameterSources
    {
        std::array<std::atomic<float>*, quillarbet::ChainParameters::continuousCount> continuous{};
        std::array<std::atomic<float>*, 8> switches{};
        std::atomic<float>* s1Model = nullptr;
        std::atomic<float>* tsVer = nullptr;
        std::atomic<float>* inVolts = nullptr;
    };

    ChainParameterSources chainSources;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillarbetProcessor)
};

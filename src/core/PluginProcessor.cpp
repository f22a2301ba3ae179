/*
 * Runs the pedal chain for the host. The constructor looks up each parameter's raw value once; for
 * every block the audio thread gathers these and the mods into one record, hands it to the board,
 * runs the chain in double precision, passes the result through the plug-in slot and publishes
 * peaks, load and stage figures through shared members. A 10 ms timer does the slower work, such
 * as MIDI-learn events and knob memory, under stateLock. prepareToPlay must size the work buffers
 * before sound can pass; until then blocks come out silent.
 */
#include "core/PluginProcessor.h"

#include "core/Parameters.h"
#include "core/StandaloneValues.h"
#include "slot/ChildScanner.h"
#include "slot/SlotSelfTestSteps.h"

#include "chain/BlockLoad.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
using Record = quillarbet::ChainParameters;

// The chain record's fields and the parameters they come from, in record order.
struct ContinuousField
{
    const char* id;
    double Record::*field;
};

// Pairs each parameter id with the record member it fills. The row number is also the slot in
// chainSources.continuous: the constructor stores the source there and updateChainParameters reads
// it back, so both loops rely on this one order. in_volts is not listed and is copied on its own.
const std::array<ContinuousField, Record::continuousCount> continuousFields{{
    {"logo_drive", &Record::logo_drive},
    {"logo_sustain", &Record::logo_sustain},
    {"logo_bias", &Record::logo_bias},
    {"logo_tone", &Record::logo_tone},
    {"logo_vol", &Record::logo_vol},
    {"s1_a", &Record::s1_a},
    {"s1_gain", &Record::s1_gain},
    {"s1_tone", &Record::s1_tone},
    {"kat_level", &Record::kat_level},
    {"ts_drive", &Record::ts_drive},
    {"ts_tone", &Record::ts_tone},
    {"ts_vol", &Record::ts_vol},
    {"out", &Record::out},
}};

struct SwitchField
{
    const char* id;
    bool Record::*field;
};

const std::array<SwitchField, 8> switchFields{{
    {"logo_on", &Record::logo_on},
    {"s1_on", &Record::s1_on},
    {"kat_on", &Record::kat_on},
    {"ts_on", &Record::ts_on},
    {"ts_pre", &Record::ts_pre},
    {"kb_pre", &Record::kb_pre},
    {"s1_phat", &Record::s1_phat},
    {"kat_boost", &Record::kat_boost},
}};

// The raw value is the choice's index held as a float. Adding 0.5 before the cast rounds it, so
// 1.9999 gives 2 and not 1. The limits 0 and 2 fit the three choices both selectors have; a fourth
// choice would need a higher limit.
int selectorIndex (const std::atomic<float>* value) noexcept
{
    return juce::jlimit (0, 2, (int)(value->load() + 0.5f));
}

// The audio thread only ever raises these; the editor takes them by exchange.
void raise (std::atomic<float>& stored, float value) noexcept
{
    // A NaN fails this comparison, so it cannot get stuck in a meter.
    if (value > stored.load())
        stored.store (value);
}

float largestMagnitude (const juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    float peak = 0.0f;

    for (int ch = 0; ch < channels; ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

    return peak;
}

// Measures channel 0 alone, summing in double so that long blocks keep their precision. A sine
// with a peak of 0.1 gives about 0.071. The early return also keeps the division below away from n
// = 0.
float rootMeanSquare (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();

    if (n == 0 || buffer.getNumChannels() == 0 || buffer.hasBeenCleared())
        return 0.0f;

    const float* samples = buffer.getReadPointer (0);
    double sum = 0.0;

    for (int i = 0; i < n; ++i)
        sum += (double)(samples[i] * samples[i]);

    return (float)std::sqrt (sum / n);
}

void copyStageStats (const quillarbet::PedalBoard& board, int row, StageStats& stats) noexcept
{
    const auto& meter = board.meters[row];
    stats.cpuNanoseconds = meter.cpuNanoseconds;
    stats.inputPeak = (float)meter.inputPeak;
    stats.outputPeak = (float)meter.outputPeak;
    stats.resets = meter.resets;
    // Two rows have selectable circuits; the others report model 0.
    stats.model = row == quillarbet::firstStageRow ? board.s1ModelInUse
                  : row == quillarbet::screamerRow ? board.current.ts_ver
                                                   : 0;
    stats.live = meter.live;
    stats.resting = meter.resting;
}

// The knob positions each circuit starts from, by selector and choice index. The rows for index 0
// repeat the defaults in createParameterLayout, so that a fresh instance and a return to the first
// circuit agree.
std::vector<ModelDefault> startingSettings()
{
    return {
        {"s1_model", 0, {{"s1_gain", 0.7f}, {"s1_tone", 0.8f}, {"s1_a", 0.8f}}},
        {"s1_model", 1, {{"s1_gain", 0.5f}, {"s1_tone", 0.5f}, {"s1_a", 0.41f}}},
        {"s1_model", 2, {{"s1_gain", 0.4f}, {"s1_tone", 0.6f}, {"s1_a", 0.4f}}},
        {"ts_ver", 0, {{"ts_drive", 0.57f}, {"ts_tone", 0.5f}, {"ts_vol", 0.6f}}},
        {"ts_ver", 1, {{"ts_drive", 0.5f}, {"ts_tone", 0.5f}, {"ts_vol", 0.39f}}},
        {"ts_ver", 2, {{"ts_drive", 0.5f}, {"ts_tone", 0.5f}, {"ts_vol", 0.39f}}},
    };
}

// Runs the preset self-test after the delay, for a processor still alive. When the MIDI
// self-test is still under way it waits for it: each test switches, binds and loads what
// the other checks.
void runPresetSelfTestLater (QuillarbetProcessor& processor, std::shared_ptr<bool> alive, int delayMs)
{
    // The flag is captured by value, so it outlives the processor and can be tested before the
    // processor reference is touched. While the MIDI test is active the function puts itself off
    // by another 100 ms each time.
    juce::Timer::callAfterDelay (delayMs,
                                 [&processor, alive]
                                 {
                                     if (!*alive)
                                         return;

                                     if (processor.midiTestActive.load())
                                         runPresetSelfTestLater (processor, alive, 100);
                                     else
                                         processor.runPresetSelfTest();
                                 });
}
} // namespace

//==============================================================================
QuillarbetProcessor::QuillarbetProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "params", createParameterLayout()), aliveFlag (std::make_shared<bool> (true)),
      keepLiveQuality (juce::SystemStats::getEnvironmentVariable ("QB_LIVE", {}) == "1"),
      modelMemory{{"s1_model", {"s1_a", "s1_gain", "s1_tone", "s1_phat"}, -1},
                  {"ts_ver", {"ts_vol", "ts_drive", "ts_tone"}, -1}},
      starts (startingSettings())
{
    for (size_t i = 0; i < continuousFields.size(); ++i)
        chainSources.continuous[i] = parameters.getRawParameterValue (continuousFields[i].id);

    for (size_t i = 0; i < switchFields.size(); ++i)
        chainSources.switches[i] = parameters.getRawParameterValue (switchFields[i].id);

    chainSources.s1Model = parameters.getRawParameterValue ("s1_model");
    chainSources.tsVer = parameters.getRawParameterValue ("ts_ver");
    chainSources.inVolts = parameters.getRawParameterValue ("in_volts");

    // An id in the tables above that the layout lacks gives a null source, which
    // updateChainParameters would read through. This stops a debug build at the cause.
    jassert (std::all_of (chainSources.continuous.begin(), chainSources.continuous.end(),
                          [] (auto* p) { return p != nullptr; }) &&
             std::all_of (chainSources.switches.begin(), chainSources.switches.end(),
                          [] (auto* p) { return p != nullptr; }) &&
             chainSources.s1Model != nullptr && chainSources.tsVer != nullptr && chainSources.inVolts != nullptr);

    // The timer reads the selectors every 10 ms: found once, not looked up by name each time.
    for (auto& memory : modelMemory)
        memory.selectorValue = parameters.getRawParameterValue (memory.selector);

    // The mods need their defaults before the first block, since kat_drain1, for one, starts at 9
    // and not at 0.
    resetMods();

    // Only the standalone program hosts an amp; in the plug-in the format manager stays
    // empty, so every load there fails and both plug-in lists stay empty.
    if (wrapperType == wrapperType_Standalone)
    {
        formatManager.addFormat (new juce::VST3PluginFormat());
        runChildScanIfAsked(); // a scan child ends here
        knownPlugins.setCustomScanner (std::make_unique<ChildScanner>());
        loadPluginList();

        if (const auto path = juce::SystemStats::getEnvironmentVariable ("QB_SLOT_TEST", {}); path.isNotEmpty())
            runSlotSelfTestAsync (path);

        // Set before the preset test is scheduled below, because that test looks at this flag to
        // decide whether to wait.
        midiTestActive = juce::SystemStats::getEnvironmentVariable ("QB_MIDI_TEST", {}).isNotEmpty();
        slotSwapList = quillarbet::splitSlotSwapList (juce::SystemStats::getEnvironmentVariable ("QB_SLOT_SWAP", {}));
        loadFoundPlugins();

        if (const auto name = juce::SystemStats::getEnvironmentVariable ("QB_FIND_TEST", {}); name.isNotEmpty())
            runFindSelfTestAsync (name);
    }

    // Started once the raw value pointers, knob memory and mods are in place, as the callback
    // works with them.
    startTimer (10);

    // The preset self-test waits for the program (and the slot test, when it runs) to settle.
    if (wrapperType == wrapperType_Standalone &&
        juce::SystemStats::getEnvironmentVariable ("QB_PRESET_TEST", {}).isNotEmpty())
    {
        const int delayMs = juce::SystemStats::getEnvironmentVariable ("QB_SLOT_TEST", {}).isNotEmpty() ? 12000 : 4000;
        runPresetSelfTestLater (*this, aliveFlag, delayMs);
    }
}

QuillarbetProcessor::~QuillarbetProcessor()
{
    // Stopped first so that no tick works on a processor being taken apart. Clearing the flag then
    // turns a self-test that is still waiting into a no-op.
    stopTimer();
    *aliveFlag = false;

    // The instance lock is taken before the audio lock; two threads taking them in opposite orders
    // could block each other for good.
    const juce::ScopedLock instanceLock (slotInstanceLock);
    const juce::ScopedLock audioLock (slotAudioLock);

    // Hosted instances are let go of, never deleted here: in the standalone program
    // their exit handler ends the process instead.
    if (slotPlugin != nullptr)
    {
        slotPlugin->releaseResources();
        (void)slotPlugin.release();
    }

    for (auto& retired : retiredSlotPlugins)
        (void)retired.release();
}

//==============================================================================
const juce::String QuillarbetProcessor::getName() const
{
    return "Quillarbet";
}

// Readies the chain, the work buffers and the hosted plug-in for a new rate and block size. The
// parameters are gathered first so that the board has the current settings as its incoming record
// when the chain prepares, and the latency is updated last, once both the chain and the slot are
// ready.
void QuillarbetProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    updateChainParameters();
    chain.board.qualityMode = isNonRealtime() && !keepLiveQuality; // a render starts in its mode
    chain.prepare (sampleRate);

    // At least 8192 samples, so a host that sends more than it announced is usually still served
    // in one piece; runChain splits anything longer.
    const auto capacity = (size_t)juce::jmax (8192, samplesPerBlock);
    workLeft.assign (capacity, 0.0);
    workRight.assign (capacity, 0.0);

    hostSampleRate.exchange (sampleRate);
    maxBlockSize.exchange (samplesPerBlock);
    chainLatencySamples.exchange (chain.getLatencySamples());

    slotPrepareRate = sampleRate;
    slotPrepareBlockSize = samplesPerBlock;
    slotBuffer.setSize (8, juce::jmax (1, samplesPerBlock));

    {
        const juce::ScopedLock instanceLock (slotInstanceLock);

        // Released first: JUCE's VST3 hosting skips preparing an active instance whose
        // rate and block size already match, and setting the details makes them match,
        // so the instance would go on at its old rate.
        if (slotPlugin != nullptr)
        {
            slotPlugin->releaseResources();
            slotPlugin->setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
            slotPlugin->prepareToPlay (sampleRate, samplesPerBlock);
        }
    }

    updateLatency();
}

void QuillarbetProcessor::releaseResources() {}

// Fills a local record completely and hands it over in one assignment, so the board gets one full
// set per block. It only loads atomics and takes no lock, which lets processBlock call it on the
// audio thread. Mods are copied by index, in table order.
void QuillarbetProcessor::updateChainParameters() noexcept
{
    Record record;

    for (size_t i = 0; i < continuousFields.size(); ++i)
        record.*(continuousFields[i].field) = (double)chainSources.continuous[i]->load();

    for (size_t i = 0; i < switchFields.size(); ++i)
        record.*(switchFields[i].field) = chainSources.switches[i]->load() > 0.5f;

    for (size_t i = 0; i < modValues.size(); ++i)
        record.mods[i] = modValues[i].load();

    record.s1_model = selectorIndex (chainSources.s1Model);
    record.ts_ver = selectorIndex (chainSources.tsVer);
    record.in_volts = (double)chainSources.inVolts->load();

    chain.board.incoming = record;
}

// Copies the block into the double work buffers, runs the chain and copies the result back,
// returning the time spent in chain.process alone. With a capacity of 8192, a block of 10000
// samples goes through as 8192 and then 1808. The caller must make sure the work buffers are not
// empty: with a capacity of 0 the loop would not advance.
std::chrono::steady_clock::duration QuillarbetProcessor::runChain (juce::AudioBuffer<float>& buffer, int inputs,
                                                                   int outputs) noexcept
{
    // Blocks longer than the prepared work buffers go through in pieces rather than
    // growing the buffers here.
    const int capacity =
        (int)juce::jmin (workLeft.size(), workRight.size(), (size_t)quillarbet::PedalChain::reservedSamples);
    const int numSamples = buffer.getNumSamples();
    std::chrono::steady_clock::duration elapsed{};

    for (int start = 0; start < numSamples; start += capacity)
    {
        const int count = juce::jmin (capacity, numSamples - start);

        // Without an input bus the channel holds whatever the host left there: the
        // chain hears silence instead.
        if (inputs == 0)
            std::fill (workLeft.begin(), workLeft.begin() + count, 0.0);

        // inputs is at most 2 here: channel 0 goes left, channel 1 right. With fewer than two
        // inputs the right buffer is not filled, and the last argument of chain.process tells the
        // chain so.
        for (int ch = 0; ch < inputs; ++ch)
        {
            const float* in = buffer.getReadPointer (ch, start);
            std::copy (in, in + count, (ch == 0 ? workLeft : workRight).begin());
        }

        const auto before = std::chrono::steady_clock::now();
        chain.process (workLeft.data(), workRight.data(), count, inputs < 2);
        elapsed += std::chrono::steady_clock::now() - before;

        // Every output gets the left work buffer, so a stereo output carries the same signal on
        // both sides.
        for (int ch = 0; ch < outputs; ++ch)
            std::copy (workLeft.begin(), workLeft.begin() + count, buffer.getWritePointer (ch, start));
    }

    return elapsed;
}

// Adds one block to the running totals and keeps the worst load seen. The time passed in covers
// the chain only, so a slow plug-in in the slot does not show up here.
void QuillarbetProcessor::recordLoad (std::chrono::steady_clock::duration elapsed, int numSamples) noexcept
{
    const auto usedNanos = (int64_t)std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count();
    const auto block = quillarbet::measureBlockLoad (usedNanos, numSamples, hostSampleRate.load());

    cpuNanosUsed += usedNanos;
    cpuNanosAvailable += block.availableNanoseconds;
    lastBlockSize = numSamples;

    if (block.late)
        ++lateBlocks;

    raise (worstLoad, (float)block.load);
}

void QuillarbetProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;

    // The self-test's messages are read where they lie, like the host's: copying them
    // into the host's buffer could allocate.
    if (midiTestActive.load())
    {
        // Only tried, so the audio thread does not wait. When another thread has the lock, the
        // messages stay queued for a later block.
        const juce::SpinLock::ScopedTryLockType lock (midiTestLock);

        if (lock.isLocked())
        {
            for (const auto& message : midiTestMessages)
                midiLearn.processMessage (message.getRawData(), message.getRawDataSize());

            midiTestMessages.clear();
        }
    }

    // Handled before the empty-block return below, so MIDI that comes with no audio still reaches
    // MIDI learn. The buffer is then cleared, as the processor produces no MIDI of its own.
    midiLearn.processMidi (midiMessages);
    midiMessages.clear();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    // Read once, so that a block is measured whole or not at all.
    const bool testTone = testToneActive.load();

    if (testTone)
    {
        // Radians per second over samples per second gives the phase step per sample, about 0.0288
        // at 48000 Hz. The lower limit of 1 avoids dividing by a rate of 0 before preparation. The
        // phase carries on from block to block, so the tone has no jumps.
        const double step = 1382.300767579509 / juce::jmax (hostSampleRate.load(), 1.0);

        for (int i = 0; i < numSamples; ++i)
        {
            const float value = (float)std::sin (testTonePhase) * 0.1f;

            for (int ch = 0; ch < numChannels; ++ch)
                buffer.setSample (ch, i, value);

            testTonePhase += step;
        }
    }

    updateChainParameters();

    // Offline rendering runs the circuits in quality mode. The board fades its output
    // out, prepares every circuit again and resets at silence, then fades back in.
    chain.board.qualityWanted = isNonRealtime() && !keepLiveQuality;

    const int inputChannels = getTotalNumInputChannels();
    const float blockInputPeak = largestMagnitude (buffer, juce::jmin (numChannels, inputChannels, 2));
    raise (inputPeak, blockInputPeak);

    if (wrapperType == wrapperType_Standalone)
        raise (standaloneInputPeak, blockInputPeak);

    const int chainInputs = juce::jmin (juce::jlimit (1, 2, inputChannels), numChannels);
    const int outputs = juce::jmin (juce::jlimit (1, 2, getTotalNumOutputChannels()), numChannels);

    // Has to come before runChain, whose loop steps by the size of these buffers.
    if (workLeft.empty() || workRight.empty())
    {
        buffer.clear(); // not prepared
        return;
    }

    // chainInputs is at least 1 here even without an input bus, so that case is passed on as 0 to
    // make the chain hear silence.
    const auto elapsed = runChain (buffer, inputChannels > 0 ? chainInputs : 0, outputs);
    recordLoad (elapsed, numSamples);

    for (int row = 0; row < quillarbet::stageRowCount; ++row)
        copyStageStats (chain.board, row, stageStats[row]);

    stageOrder = chain.board.orderIndex;
    chainLatencySamples = chain.getLatencySamples();

    // The level is taken on both sides of processSlot, so the two figures show what the slot did
    // to the tone.
    if (testTone)
        rmsBeforeSlot.exchange (rootMeanSquare (buffer));

    processSlot (buffer, outputs);

    if (testTone)
    {
        rmsAfterSlot.exchange (rootMeanSquare (buffer));
        ++rmsBlockCount;
        // Cleared after measuring, so the tone itself is not heard. The beep is added afterwards
        // and still gets through, and the output peak below includes it.
        buffer.clear();
    }

    addTestBeep (buffer, outputs, hostSampleRate.load());
    raise (outputPeak, largestMagnitude (buffer, outputs));
    ++blockCount;
}

double QuillarbetProcessor::getTailLengthSeconds() const
{
    return 0.05;
}

bool QuillarbetProcessor::acceptsMidi() const
{
    return true;
}

bool QuillarbetProcessor::producesMidi() const
{
    return false;
}

void QuillarbetProcessor::reset()
{
    chain.reset();
}

bool QuillarbetProcessor::hasEditor() const
{
    return true;
}

// JUCE asks for at least one program even when a plug-in has none, since some hosts do not cope
// with zero.
int QuillarbetProcessor::getNumPrograms()
{
    return 1;
}

int QuillarbetProcessor::getCurrentProgram()
{
    return 0;
}

void QuillarbetProcessor::setCurrentProgram (int) {}

// Hosts list the one program by its name.
const juce::String QuillarbetProcessor::getProgramName (int)
{
    return getName();
}

void QuillarbetProcessor::changeProgramName (int, const juce::String&) {}

// Allows mono to mono, mono to stereo and stereo to stereo. Stereo to mono is refused, and so is a
// layout with either main bus disabled, because an empty channel set matches neither.
bool QuillarbetProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return (in == mono && (out == mono || out == stereo)) || (in == stereo && out == stereo);
}

// Holds stateLock for the whole tick, so a state change made under that lock does not land between
// the steps. Knob memory comes last: a selector moved by an earlier step is then noticed in the
// same tick rather than 10 ms later.
void QuillarbetProcessor::timerCallback()
{
    const juce::ScopedLock lock (stateLock);
    applyMidiLearnEvents();
    runMidiSelfTest();
    runSlotSwapSelfTest();
    reportSlotTestLive();
    updateKnobMemory();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plug-in wrapper calls this for each new instance and takes ownership of the result.
    return new QuillarbetProcessor();
}

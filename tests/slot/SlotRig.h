#pragma once

// What the amp slot's tests share: processors made as the standalone program and the
// plug-in make them, the real plug-ins they host, the files of the private home folder
// (SlotTestMain.cpp) and an audio thread that runs blocks without pause.

#include "core/AppData.h"
#include "core/PluginProcessor.h"

#include "../support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

/** A processor as the given wrapper would make it (the standalone program hosts amps;
    the plug-in does not). */
inline std::unique_ptr<QuillarbetProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<QuillarbetProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

inline std::unique_ptr<QuillarbetProcessor> makeStandaloneProcessor()
{
    return makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
}

/** The bundles: the tests' own plug-ins (tests/slot/plugins) and two of Debian's
    zam-plugins. `hang` and `crash` are for the child-process scanner only: loaded in a
    test's own process they would end it. */
namespace bundles
{
inline const juce::File amp{QB_TEST_AMP_BUNDLE}, mono{QB_TEST_MONO_BUNDLE}, synth{QB_TEST_SYNTH_BUNDLE},
    wide{QB_TEST_WIDE_BUNDLE}, noOutput{QB_TEST_NO_OUTPUT_BUNDLE}, recorder{QB_TEST_RECORDER_BUNDLE},
    hang{QB_TEST_HANG_BUNDLE}, crash{QB_TEST_CRASH_BUNDLE};
inline const juce::File zamTube{"/usr/lib/vst3/ZamTube.vst3"}, zamCompX2{"/usr/lib/vst3/ZamCompX2.vst3"};
} // namespace bundles

/** The bundle's one plug-in type as JUCE's VST3 format describes it; fails the test
    when there is not exactly one. */
inline juce::PluginDescription describe (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in type in " << bundle.getFullPathName() << ", found " << types.size();
        return {};
    }

    return *types[0];
}

/** The log file that QB_GUI_LOG names in these tests. */
inline juce::File slotTestLogFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("gui.log");
}

/** The lines a file has gained since it was `mark` bytes long. */
inline juce::StringArray linesSince (const juce::File& file, juce::int64 mark)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    juce::StringArray lines;

    if ((juce::int64)bytes.getSize() > mark)
        lines.addLines (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + mark,
                                                (int)((juce::int64)bytes.getSize() - mark)));

    lines.removeEmptyStrings();
    return lines;
}

/** The recorder plug-in's file (QB_TEST_PLUGIN_LOG): one line per event of its life,
    "<serial> <event>". */
struct RecorderLog
{
    static juce::File file()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("recorder.log");
    }

    RecorderLog() : start (file().getSize()) {}

    /** The lines written since this object was made. */
    juce::StringArray lines() const { return linesSince (file(), start); }

    /** The serials of the instances created since this object was made, in order. */
    juce::StringArray created() const { return withEvent ("create"); }

    /** The serials of the lines whose event begins with `event`, in order. */
    juce::StringArray withEvent (const juce::String& event) const
    {
        juce::StringArray serials;

        for (const auto& line : lines())
            if (line.fromFirstOccurrenceOf (" ", false, false).startsWith (event))
                serials.add (line.upToFirstOccurrenceOf (" ", false, false));

        return serials;
    }

    /** The events of one instance, without its serial. */
    juce::StringArray eventsOf (const juce::String& serial) const
    {
        juce::StringArray events;

        for (const auto& line : lines())
            if (line.upToFirstOccurrenceOf (" ", false, false) == serial)
                events.add (line.fromFirstOccurrenceOf (" ", false, false));

        return events;
    }

    juce::int64 start;
};

/** Handles the message thread's messages until `done` holds or `timeoutMs` passed. */
template <typename Condition> bool pumpUntil (Condition done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        pumpMessagesFor (5);
    }

    return true;
}

/** An audio thread that runs the processor's blocks back to back, with no pause, on a
    stereo buffer holding a quiet sine. It checks each block as it goes: a block in
    which slotMissedBlocks rose must have come out silent. */
class RunningAudio
{
  public:
    explicit RunningAudio (QuillarbetProcessor& p, int blockSize = 64) : processor (p), block (blockSize)
    {
        thread = std::thread ([this] { run(); });
    }

    ~RunningAudio() { stop(); }

    void stop()
    {
        running.store (false);

        if (thread.joinable())
            thread.join();
    }

    /** Waits until the thread has run this many more blocks. */
    bool waitForBlocks (int count, int timeoutMs = 10000)
    {
        const int target = blocks.load() + count;
        return pumpUntil ([&] { return blocks.load() >= target; }, timeoutMs);
    }

    std::atomic<int> blocks{0}, missed{0}, missedButNotSilent{0};

  private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (running.load())
        {
            for (int i = 0; i < block; ++i, phase += 0.05)
            {
                const auto value = 0.1f * (float)std::sin (phase);
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
            }

            const int before = processor.slotMissedBlocks.load();
            processor.processBlock (buffer, midi);

            if (processor.slotMissedBlocks.load() != before)
            {
                ++missed;

                if (buffer.getMagnitude (0, block) != 0.0f)
                    ++missedButNotSilent;
            }

            ++blocks;
        }
    }

    QuillarbetProcessor& processor;
    const int block;
    std::atomic<bool> running{true};
    std::thread thread;
};

/** A buffer of `channels` channels of `n` samples after the processor's slot step: 0.5
    in channel 0 and 0.25 in every other channel on the way in. */
inline juce::AudioBuffer<float> runSlot (QuillarbetProcessor& processor, int channels, int n = 64)
{
    juce::AudioBuffer<float> buffer (channels, n);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), ch == 0 ? 0.5f : 0.25f, n);

    processor.processSlot (buffer, channels);
    return buffer;
}

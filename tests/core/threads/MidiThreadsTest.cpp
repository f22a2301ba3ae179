#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
double raceSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("QB_RACE_SECONDS", {});
    return text.isNotEmpty() ? juce::jmax (0.1, text.getDoubleValue()) : 4.0;
}

MidiBinding binding (const char* target, int type, int channel, int number)
{
    return {findMidiTarget (target), type, channel, number, 0};
}
} // namespace

// The message thread publishes binding lists back to back, two publishes often within
// one block, while the audio thread matches block after block of controller presses and
// the message thread takes the events. ThreadSanitizer halts on a match that reads a
// buffer being rewritten.
TEST (MidiThreads, PublishingRacesNothingThatTheAudioThreadMatches)
{
    const std::vector<MidiBinding> lists[]{
        std::vector<MidiBinding> (32, binding ("ts_on", 1, 0, 1)),
        {binding ("kat_on", 1, 1, 1), binding ("drawer", 1, 0, 1), binding ("s1_model", 2, 0, 60)},
        {},
    };

    MidiLearn learn;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};

    std::thread audio (
        [&]
        {
            juce::MidiBuffer midi;

            for (int i = 0; i < 16; ++i)
                midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 2, 1, 127), i);

            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)90), 16);

            while (!stop.load())
            {
                learn.processMidi (midi);
                ++blocks;
            }
        });

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (raceSeconds());
    int published = 0, refused = 0, events = 0;

    for (int i = 0; std::chrono::steady_clock::now() < end || blocks.load() < 200; ++i)
    {
        // A long wait: on a loaded machine the audio thread can be off its core for longer
        // than the default, and a refusal here would say nothing about races.
        (learn.publishBindings (lists[i % 3], 2000) ? published : refused)++;

        if (i % 8 == 0)
            learn.learnTarget.store (i % 13);

        for (MidiLearnEvent event; learn.popEvent (event);)
            ++events;
    }

    stop = true;
    audio.join();

    EXPECT_GT (published, 1000);
    EXPECT_EQ (refused, 0);
    EXPECT_GT (events, 0);
}

// The whole of MIDI learn in the processor: the audio thread plays blocks with presses
// and releases, the message thread ticks the timer (learning and acting on them), arms,
// forgets, changes modes and builds the page's state, and the host loads states with
// bindings on a thread of its own.
TEST (MidiThreads, LearningAndActingRaceNothingOfTheStateOrTheAudioThread)
{
    QuillarbetProcessor processor;
    processor.stopTimer(); // this thread ticks it, as the message thread would
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    processor.prepareToPlay (48000.0, 64);

    juce::MemoryBlock withBindings;
    {
        QuillarbetProcessor other;
        other.stopTimer();
        other.parameters.state.setProperty ("midi", "kat_on:1:1:81:1;s1_model:2:0:60:0;drawer:3:1:5:0", nullptr);
        other.getStateInformation (withBindings);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, loads{0};

    std::thread host (
        [&]
        {
            while (!stop.load())
            {
                processor.setStateInformation (withBindings.getData(), (int)withBindings.getSize());
                ++loads;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;

            for (int n = 0; !stop.load(); ++n)
            {
                buffer.clear();
                midi.clear();
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 80 + n % 2, (n / 2) % 2 * 127), 0);
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) (n % 3 == 0 ? 0 : 100)), 1);
                midi.addEvent (juce::MidiMessage::programChange (1, 5), 2);
                processor.processBlock (buffer, midi);
                ++blocks;
            }
        });

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (raceSeconds());
    int ticks = 0;

    for (; std::chrono::steady_clock::now() < end || blocks.load() < 200 || loads.load() < 200; ++ticks)
    {
        if (ticks % 5 == 0)
            processor.armMidiLearn (ticks % 13);

        if (ticks % 7 == 0)
            processor.setMidiBindingMode ("kat_on", ticks % 2);

        if (ticks % 11 == 0)
            processor.forgetMidiBinding ("drawer");

        processor.timerCallback();
        (void)processor.getMidiLearnState();

        if (ticks % 16 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    stop = true;
    host.join();
    audio.join();

    EXPECT_GT (ticks, 200);
}

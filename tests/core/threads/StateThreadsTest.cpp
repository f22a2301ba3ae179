#include "core/Mods.h"
#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// How long the threads run against each other; QB_RACE_SECONDS overrides it.
double raceSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("QB_RACE_SECONDS", {});
    return text.isNotEmpty() ? juce::jmax (0.1, text.getDoubleValue()) : 4.0;
}

// A state that differs from the processor's own: other circuits, mods, bindings and
// knob memory, so that every load changes something.
juce::MemoryBlock otherState()
{
    QuillarbetProcessor other;
    other.stopTimer();
    other.parameters.getParameter ("s1_model")->setValueNotifyingHost (1.0f);
    other.parameters.getParameter ("ts_ver")->setValueNotifyingHost (0.5f);
    other.setModValue (findModIndex ("ts_diodes"), 2);
    other.setModValue (findModIndex ("kat_drain1"), 4.5);
    other.parameters.state.setProperty ("midi", "ts_on:1:1:80:0;kat_on:1:0:81:1", nullptr);
    other.parameters.state.setProperty ("mem_s1_model_0", "0.1000,0.2000,0.3000,1.0000", nullptr);

    juce::MemoryBlock blob;
    other.getStateInformation (blob);
    return blob;
}
} // namespace

// The host saves and loads on a thread of its own while the message thread ticks the
// timer (which writes the knob memory) and the page switches circuits and changes mods,
// and the audio thread plays with MIDI coming in. ThreadSanitizer halts on any race.
TEST (StateThreads, SavingAndLoadingRaceNothingTheTimerThePageOrTheAudioThreadWrite)
{
    QuillarbetProcessor processor;
    processor.stopTimer(); // this thread ticks it, as the message thread would
    processor.setRateAndBufferSizeDetails (48000.0, 128);
    processor.prepareToPlay (48000.0, 128);

    const auto loaded = otherState();
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0}, blocks{0};

    std::thread host (
        [&]
        {
            juce::MemoryBlock own;

            while (!stop.load())
            {
                own.reset();
                processor.getStateInformation (own);
                const auto& next = (saves.load() % 2 == 0) ? loaded : own;
                processor.setStateInformation (next.getData(), (int)next.getSize());
                ++saves;
            }
        });

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;

            while (!stop.load())
            {
                buffer.clear();
                buffer.setSample (0, 0, 0.5f);
                midi.clear();
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 80, (blocks.load() % 2) * 127), 0);
                processor.processBlock (buffer, midi);
                ++blocks;
            }
        });

    // Each side has to run often enough to meet the others, also on a loaded machine.
    constexpr int enough = 200;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double> (raceSeconds());
    const auto giveUp = end + std::chrono::seconds (60);
    int ticks = 0;

    const auto running = [&]
    {
        const auto now = std::chrono::steady_clock::now();
        const bool few = ticks < enough || saves.load() < enough || blocks.load() < enough;
        return now < end || (few && now < giveUp);
    };

    for (; running(); ++ticks)
    {
        processor.parameters.getParameter ("s1_model")->setValueNotifyingHost ((float)(ticks % 3) / 2.0f);
        processor.parameters.getParameter ("ts_ver")->setValueNotifyingHost ((float)((ticks / 2) % 3) / 2.0f);
        processor.parameters.getParameter ("s1_gain")->setValueNotifyingHost ((float)(ticks % 100) / 100.0f);
        processor.setModValue (ticks % quillarbet::modCount, (double)(ticks % 7));
        processor.timerCallback();

        // The parameter tree's own timer writes the values into the tree here.
        if (ticks % 16 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    stop = true;
    host.join();
    audio.join();

    EXPECT_GE (ticks, enough);
    EXPECT_GE (saves.load(), enough);
    EXPECT_GE (blocks.load(), enough);
}

#include "AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The no-allocation checks are only as good as the counter behind them.
TEST (AllocationCounter, CountsTheCurrentThreadsAllocationsOnly)
{
    std::atomic<int> stage{0};

    std::thread other (
        [&]
        {
            while (stage.load() == 0)
                std::this_thread::yield();

            juce::MemoryBlock elsewhere (1000);
            stage.store (2);
        });

    {
        ScopedAllocationCount count;
        EXPECT_EQ (count.count(), 0);

        juce::MemoryBlock block (1000);             // JUCE's heap block: malloc
        auto number = std::make_unique<double> (1); // operator new
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0); // JUCE's array: malloc
        EXPECT_EQ (count.count(), 3);

        stage.store (1);

        while (stage.load() != 2)
            std::this_thread::yield();

        EXPECT_EQ (count.count(), 3);
    }

    other.join();
}

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <thread>

// The tests run on a thread of their own while this thread runs JUCE's message loop, so
// the bridge's handlers really run on a message thread that is busy with nothing else.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);

    int result = 1;
    std::thread tests (
        [&result]
        {
            result = RUN_ALL_TESTS();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

    juce::MessageManager::getInstance()->runDispatchLoop();
    tests.join();
    return result;
}

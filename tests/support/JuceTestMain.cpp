/*
 * Runs the GoogleTest tests inside a JUCE scope, after settling the X display.
 */
#include "NoForeignDisplay.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    quillarbet::test::avoidForeignDisplays();
    const juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

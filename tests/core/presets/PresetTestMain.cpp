// The preset tests' main: JUCE's message manager, a log of this process's own (the log's
// path is read once a process), so that a test sees exactly the lines it caused, and a
// home of its own, so that no processor reads the user's plug-in lists.

#include "../../support/NoForeignDisplay.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    const auto log = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("qb_preset_tests_" + juce::Uuid().toString() + ".log");
    setenv ("QB_GUI_LOG", log.getFullPathName().toRawUTF8(), 1);

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("qb_preset_tests_home_" + juce::Uuid().toString());
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DATA_HOME");

    quillarbet::test::avoidForeignDisplays();
    int result = 0;

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    log.deleteFile();
    home.deleteRecursively();
    return result;
}

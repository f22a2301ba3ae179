// The amp slot tests' main (also a scan child for the tests of the child-process
// scanner): JUCE's message manager (never shut down, see the end), and a private home
// folder for the whole process, made before anything asks for the application-data
// folder (which a process finds once): recent.txt, plugins.xml, the preset root, ~/.vst3,
// the log and the recorder plug-in's file all lie in it, and it is removed at the end.
#include "SlotRig.h"

#include "../support/NoForeignDisplay.h"
#include "standalone/platform/ScanChildStart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main (int argc, char** argv)
{
    // The child-process scanner starts the running program as its scan child: here, this
    // program, which then does what the standalone program does in its place.
    if (isScanChildStart (argc, argv))
        return runScanChild (argc, const_cast<const char**> (argv));

    quillarbet::test::avoidForeignDisplays();

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("qb_slot_test_" + juce::Uuid().toString());

    if (!home.createDirectory())
        return 1;

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("QB_PRESET_DIR");
    setenv ("QB_GUI_LOG", slotTestLogFile().getFullPathName().toRawUTF8(), 1);
    setenv ("QB_TEST_PLUGIN_LOG", RecorderLog::file().getFullPathName().toRawUTF8(), 1);

    juce::initialiseJuce_GUI();
    testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    home.deleteRecursively();

    // Hosted instances are never deleted, and JUCE's shutdown would unload their modules
    // while their threads still run: the process ends here without it, as the standalone
    // program does once it has hosted a plug-in.
    std::fflush (nullptr);
    _exit (result);
}

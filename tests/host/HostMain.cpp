#include "LoadedPlugin.h"
#include "../support/NoForeignDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
// A JUCE console program installs no X error handler, and Xlib's own ends the process
// on the first error; a screen without a window manager answers a few of JUCE's
// requests with one.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

// Usage: qb_vst3_host_tests [gtest options] [path of Quillarbet.vst3]
int main (int argc, char** argv)
{
    quillarbet::test::avoidForeignDisplays();
    XSetErrorHandler (ignoreXError);
    const juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);

    if (argc > 1)
        LoadedPlugin::bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (!LoadedPlugin::bundle.isDirectory())
    {
        std::fprintf (stderr, "No VST3 bundle at %s\n", LoadedPlugin::bundle.getFullPathName().toRawUTF8());
        return 1;
    }

    return RUN_ALL_TESTS();
}

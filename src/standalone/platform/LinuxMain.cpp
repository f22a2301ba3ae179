// The standalone program's entry point on Linux, in place of the one JUCE's standalone
// wrapper would define: it starts a plug-in scan child without a window, or checks for a
// display, sets up the quit signals and the exit handler for hosted plug-ins, then runs
// JUCE's standalone application as that entry point would.
#include "slot/HostedInstanceHook.h"
#include "standalone/platform/DisplayCheck.h"
#include "standalone/platform/ExitWithoutCleanup.h"
#include "standalone/platform/QuitSignals.h"
#include "standalone/platform/ScanChildStart.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

// JUCE's standalone application, made by its wrapper.
juce::JUCEApplicationBase* juce_CreateApplication();

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const auto arguments = const_cast<const char**> (argv);

    // JUCE's web view runs in a copy of this program started with this switch, which
    // JUCE's own start-up hands to the web view at once.
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce::JUCEApplicationBase::main (argc, arguments);

    // A plug-in scan child opens no window and needs no display.
    if (isScanChildStart (argc, arguments))
        return runScanChild (argc, arguments);

    // Before any of JUCE's windowing.
    if (const auto problem = findDisplayProblem(); problem.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", problem.toRawUTF8());
        return 1;
    }

    // Registered the first time the amp slot creates an instance, and only here: the
    // plug-in and the tests never end a process this way.
    quillarbet::setHostedInstanceHook (&registerExitWithoutCleanup);

    // JUCE's message manager first: it sets a SIGINT handler of its own, which the
    // quit signals replace. JUCE's start-up below uses the same message manager.
    const juce::ScopedJuceInitialiser_GUI messageManager;
    const QuitSignals quitSignals;

    const int status = juce::JUCEApplicationBase::main (argc, arguments);

    // After a plug-in was hosted the program ends here, before JUCE's shutdown.
    endIfPluginsWereHosted (status);
    return status;
}

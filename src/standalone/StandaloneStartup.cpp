// The standalone program's work before JUCE's application starts, run by its static
// initialisation: the settings file carried over from the former name (before JUCE's
// standalone application reads it), then the hook table through which the shared
// editor reaches the standalone's own code.
#include "editor/StandaloneHooks.h"
#include "standalone/SettingsFile.h"
#include "standalone/StandaloneAudio.h"
#include "standalone/StartHooks.h"

namespace quillarbet
{

/** Fills the process-wide hook table; once, during static initialisation. */
void installStandaloneHooks()
{
    standaloneHooks.startHook = &startHook;
    standaloneHooks.stopHook = &stopHook;
    standaloneHooks.unmuteInputHook = &unmuteInputHook;
    standaloneHooks.showAudioSettingsHook = &showAudioSettingsHook;
    standaloneHooks.handleAudioAction = &handleAudioAction;
}

namespace
{
    [[maybe_unused]] const bool startedUp = []
    {
        migrateSettingsFile();
        installStandaloneHooks();
        return true;
    }();
} // namespace

} // namespace quillarbet

#pragma once

/** Registers, once per process, the exit handler `exitWithoutCleanup`: when the process
    exits (a return from main or exit()), it ends the process at once with the status it
    was exiting with, so that nothing registered for exit before it runs (static
    destructors, other handlers). Hosted plug-in instances are never deleted, and the
    clean-up of the code they came from must not run under them. Registering again does
    nothing. The standalone program's hook for every instance that its amp slot creates;
    message thread. */
void registerExitWithoutCleanup();

/** Once the handler has been registered (a plug-in was hosted), ends the process now with
    this status, through the handler; otherwise returns. The standalone program calls it
    when its application has finished, while JUCE is still up: JUCE's own shutdown would
    unload the hosted plug-ins' modules while threads of theirs still run. */
void endIfPluginsWereHosted (int status);

#include "standalone/platform/ExitWithoutCleanup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace
{
std::atomic<bool> registeredHandler{false};

// glibc's on_exit hands the handler the status given to exit() (or returned from main),
// which the plain atexit handler could not keep.
void exitWithoutCleanup (int status, void*)
{
    std::fflush (nullptr);
    _exit (status);
}
} // namespace

void registerExitWithoutCleanup()
{
    static std::once_flag registered;
    std::call_once (registered,
                    []
                    {
                        on_exit (exitWithoutCleanup, nullptr);
                        registeredHandler.store (true);
                    });
}

void endIfPluginsWereHosted (int status)
{
    if (registeredHandler.load())
        std::exit (status);
}

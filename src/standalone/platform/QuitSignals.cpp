#include "standalone/platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace
{
constexpr int quitSignals[]{SIGTERM, SIGINT};

// The pipe's write end, read by the handler: a lock-free atomic is safe to read there.
std::atomic<int> signalWriteEnd{-1};
static_assert (std::atomic<int>::is_always_lock_free);

int signalReadEnd = -1;
struct sigaction previousActions[std::size (quitSignals)];

extern "C" void onQuitSignal (int)
{
    const int savedErrno = errno;
    const char byte = 1;

    // A full pipe already holds a quit request: the byte may be dropped.
    if (const int end = signalWriteEnd.load(); end >= 0)
        if (::write (end, &byte, 1) < 0)
        {
        }

    errno = savedErrno;
}

// Message thread: empties the pipe and asks the application to quit.
void quitOnSignal (int readEnd)
{
    char bytes[16];

    while (::read (readEnd, bytes, sizeof (bytes)) > 0)
    {
    }

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    else
        juce::JUCEApplicationBase::quit();
}
} // namespace

QuitSignals::QuitSignals()
{
    jassert (signalReadEnd < 0);
    jassert (juce::MessageManager::getInstanceWithoutCreating() != nullptr); // owns the event loop
    int ends[2];

    // Without the pipe the signals keep the handling they have.
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        jassertfalse;
        return;
    }

    signalReadEnd = ends[0];
    signalWriteEnd.store (ends[1]);
    juce::LinuxEventLoop::registerFdCallback (signalReadEnd, quitOnSignal);

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;

    for (size_t i = 0; i < std::size (quitSignals); ++i)
        ::sigaction (quitSignals[i], &action, &previousActions[i]);
}

QuitSignals::~QuitSignals()
{
    if (signalReadEnd < 0)
        return;

    for (size_t i = 0; i < std::size (quitSignals); ++i)
        ::sigaction (quitSignals[i], &previousActions[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (signalReadEnd);
    ::close (signalWriteEnd.exchange (-1));
    ::close (signalReadEnd);
    signalReadEnd = -1;
}

#pragma once

/** Ends the standalone program through its normal quit on SIGTERM (as at logout) and
    SIGINT (Ctrl+C in a terminal): the application is asked to quit as when the system
    asks it, so JUCE's standalone wrapper saves the plug-in's state and its settings
    file just as when the window is closed.

    The handler only writes a byte into a pipe (async-signal-safe, from whichever thread
    the signal lands on); the message thread reads the pipe through JUCE's event loop
    and asks the application to quit. Each handler serves one signal: a second signal
    of the same kind ends the program at once, as it would without this object, so a
    quit that hangs can still be cut short.

    Construct on the message thread once JUCE's message manager exists (it installs a
    SIGINT handler of its own, which this replaces) and before the dispatch loop runs;
    destroy on the same thread after the loop has ended, before the message manager
    goes. One object at a time. */
class QuitSignals
{
  public:
    QuitSignals();
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;
};

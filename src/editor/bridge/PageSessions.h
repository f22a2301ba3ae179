#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>

namespace quillarbet
{

/** The pages the bridge knows: one session per page load, each with the order of its
    native-function calls and whether the owner has marked it ready for events.

    juce.js numbers a page's calls 0, 1, 2, ...; they may reach the server out of order
    on several connections. submit holds each call until every lower number has been
    taken, then hands it on, so calls are dispatched in the page's order. A number that
    never arrives (its request was lost) holds the later ones for at most the gap time,
    then is skipped; should it come after all, it is refused as late.

    Thread-safe; dispatch functions run under the sessions' lock, so they must only post
    (e.g. to the message thread), never wait. */
class PageSessions
{
  public:
    enum class Admission
    {
        accepted, // will be (or was just) dispatched in order
        late,     // its number was taken or skipped already
        unknown,  // no such session
        full      // too many calls waiting in the session
    };

    /** Starts a session and returns its id (16 hex digits from the system's random
        source; empty when that fails). The least recently used session is forgotten when
        there are too many. */
    juce::String open();

    bool exists (const juce::String& id) const;

    /** Hands in call number `sequence` of the session. dispatch may be empty: the number
        is then taken without anything being dispatched (a call refused for its body). */
    Admission submit (const juce::String& id, uint32_t sequence, std::function<void()> dispatch);

    /** Skips missing numbers that have held later calls for longer than gapMs, and
        dispatches what follows them. Called now and then by the threads that wait. */
    void skipStalledGaps (int gapMs);

    void markReady (const juce::String& id);
    bool isReady (const juce::String& id) const;

    /** Forgets every session (the server stops). */
    void clear();

    static constexpr size_t maxSessions = 16;
    static constexpr size_t maxWaitingCalls = 256;

  private:
    struct Session
    {
        uint32_t next = 0;
        std::map<uint32_t, std::function<void()>> waiting;
        juce::uint32 waitingSinceMs = 0;
        juce::uint32 lastUsedMs = 0;
        bool ready = false;
    };

    static void dispatchInOrder (Session& session);

    mutable juce::CriticalSection lock;
    std::map<juce::String, Session> sessions;
};

} // namespace quillarbet

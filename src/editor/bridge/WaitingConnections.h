#pragma once

#include "RefusalLog.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace quillarbet
{

/** Connections accepted but not yet given a thread: the listener reads their request
    heads itself, so a client that connects and sends nothing costs no thread and holds
    no slot. A connection must send its request line within requestLineTimeoutMs and
    its whole head within headTimeoutMs of being accepted, or it is answered 408 and
    closed; when maxWaiting are waiting, the oldest is closed for a new one. Whoever
    sends a request straight away, as a browser does, is read within a few milliseconds
    however many others wait.

    Listener thread only. */
class WaitingConnections
{
  public:
    WaitingConnections (RefusalLog& refusals, size_t maxHeadBytes);
    ~WaitingConnections();

    /** Adds a connection just accepted. */
    void add (std::unique_ptr<juce::StreamingSocket> socket);

    /** Reads what has arrived on each connection without waiting, and closes those that
        ended or ran out of time. */
    void readArrived();

    /** Offers each connection whose head has arrived (or more bytes than a head may
        hold), oldest first, to start, with the bytes read so far. Those that start
        takes (returns true for) leave the list; the others wait on. */
    void offerReady (const std::function<bool (std::unique_ptr<juce::StreamingSocket>&, std::string& received)>& start);

    bool isEmpty() const noexcept { return waiting.empty(); }

    /** Closes every waiting connection. */
    void clear();

    static constexpr size_t maxWaiting = 64;
    static constexpr juce::uint32 requestLineTimeoutMs = 2000;
    static constexpr juce::uint32 headTimeoutMs = 5000;

  private:
    struct Waiting
    {
        std::unique_ptr<juce::StreamingSocket> socket;
        std::string received;
        juce::uint32 acceptedMs = 0;
        bool ready = false;
    };

    /** False when the connection has ended or is to be closed. */
    bool read (Waiting& connection, juce::uint32 now);

    RefusalLog& refusals;
    const size_t maxHeadBytes;
    std::deque<Waiting> waiting;
};

} // namespace quillarbet

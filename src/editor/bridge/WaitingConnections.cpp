/*
 * Holds accepted sockets while their request heads come in, reading them without blocking so that
 * one thread can tend them all. readArrived collects bytes and drops connections that ended or ran
 * out of time; offerReady then shows the ready ones to a callback that may take them. The deque
 * stays in order of acceptance, so its front is the oldest.
 */
#include "WaitingConnections.h"

#include "HttpRequest.h"
#include "WebBridgeCore.h"

#include "platform/SocketSend.h"

namespace quillarbet
{

namespace
{
    // The head is written with keep-alive off, because read returns false after an answer and
    // readArrived then closes the socket.
    void answer (juce::StreamingSocket& socket, int status, const char* reason)
    {
        const auto body = errorBody (reason);
        const auto text = formatResponseHead (status, "application/json; charset=utf-8", body.size(), false) + body;

        // Nothing was sent on it before, so so small an answer never has to wait.
        sendAllBytes (socket, text.data(), text.size(), 100, nullptr);
    }
} // namespace

WaitingConnections::WaitingConnections (RefusalLog& log, size_t maxHead) : refusals (log), maxHeadBytes (maxHead) {}

WaitingConnections::~WaitingConnections()
{
    clear();
}

void WaitingConnections::add (std::unique_ptr<juce::StreamingSocket> socket)
{
    if (waiting.size() >= maxWaiting)
    {
        waiting.front().socket->close();
        waiting.pop_front();
        refusals.note ("closed a connection that waited with no request: too many waiting");
    }

    waiting.push_back ({std::move (socket), {}, juce::Time::getMillisecondCounter(), false});
}

bool WaitingConnections::read (Waiting& connection, juce::uint32 now)
{
    // Once ready, a connection is not read any further here. Bytes beyond the head, such as the
    // start of a body, may already be in received and must travel with it.
    while (!connection.ready)
    {
        const int state = connection.socket->waitUntilReady (true, 0);

        if (state < 0)
            return false;

        if (state == 0)
            break;

        char chunk[8192];
        const int got = connection.socket->read (chunk, (int)sizeof (chunk), false);

        // Closed by the client (a browser closes connections it opened ahead and did not use).
        if (got <= 0)
            return false;

        auto& received = connection.received;
        received.append (chunk, (size_t)got);

        // Empty lines before a request line are allowed and ignored.
        while (received.rfind ("\r\n", 0) == 0)
            received.erase (0, 2);

        // An oversized head counts as ready too, so it is passed on instead of being read without
        // limit. The last chunk can take received at most 8192 bytes past maxHeadBytes.
        connection.ready = received.find ("\r\n\r\n") != std::string::npos || received.size() > maxHeadBytes;
    }

    const auto waited = now - connection.acceptedMs;

    // A request the threads have had no room for all this time (they serve the page's
    // own requests first) is turned away.
    if (connection.ready)
    {
        if (waited < headTimeoutMs)
            return true;

        refusals.note ("refused a request: no free connection");
        answer (*connection.socket, 503, "no free connection");
        return false;
    }

    const bool hasRequestLine = connection.received.find ("\r\n") != std::string::npos;

    // Both limits count from acceptance, so sending a byte now and then gains no time: a partial
    // first line ends at 2000 ms, a head with its first line complete at 5000 ms.
    if (waited >= headTimeoutMs || (!hasRequestLine && waited >= requestLineTimeoutMs))
    {
        refusals.note (hasRequestLine ? "closed a connection that sent its request too slowly"
                                      : "closed a connection that sent no request line in time");
        answer (*connection.socket, 408, "request too slow");
        return false;
    }

    return true;
}

void WaitingConnections::readArrived()
{
    const auto now = juce::Time::getMillisecondCounter();

    for (auto i = waiting.begin(); i != waiting.end();)
    {
        if (read (*i, now))
        {
            ++i;
            continue;
        }

        i->socket->close();
        i = waiting.erase (i);
    }
}

void WaitingConnections::offerReady (
    const std::function<bool (std::unique_ptr<juce::StreamingSocket>&, std::string& received)>& start)
{
    for (auto i = waiting.begin(); i != waiting.end();)
    {
        // start must leave socket and received untouched when it returns false, since the entry
        // stays in the list and is offered again.
        if (i->ready && start (i->socket, i->received))
            i = waiting.erase (i);
        else
            ++i;
    }
}

void WaitingConnections::clear()
{
    for (auto& connection : waiting)
        connection.socket->close();

    waiting.clear();
}

} // namespace quillarbet

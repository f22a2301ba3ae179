/*
 * Serves one client socket on a thread of its own: run reads a request head, handle checks and
 * routes it, and a serve method answers, until the connection is to be closed. Bytes read ahead
 * stay in buffer, so a request that arrives along with the previous one is not lost. The atomic
 * state settles the race between this thread picking up a request and another thread evicting the
 * idle connection. handle sets unreadBody before its first check, so the drain at the end knows
 * how much may still be coming.
 */
#include "BridgeConnection.h"

#include "core/BoundedInput.h"
#include "platform/SocketSend.h"

namespace quillarbet
{

namespace
{
    constexpr int sliceMs = 100;

    // The signed difference stays right when the 32-bit counter wraps: with a deadline of 5 and a
    // counter of 0xFFFFFFFB it is -10, so the deadline is still ahead. This holds for deadlines
    // less than about 24 days away.
    bool hasPassed (juce::uint32 deadline) noexcept
    {
        return (juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0;
    }

    /** A decimal number of at most nine digits, nothing else. */
    std::optional<uint32_t> parseCount (const juce::String& text)
    {
        // Nine digits give at most 999999999, which fits in 32 bits, so the cast below loses
        // nothing.
        if (text.isEmpty() || text.length() > 9 || !text.containsOnly ("0123456789"))
            return std::nullopt;

        return (uint32_t)text.getLargeIntValue();
    }

    bool isSessionId (const juce::String& text)
    {
        return text.length() == 16 && text.containsOnly ("0123456789abcdef");
    }

    constexpr InputLimits callBodyLimits{WebBridge::Core::maxBodyBytes, 32};

    bool isJsonMediaType (const juce::String& contentType)
    {
        // Parameters after a semicolon are ignored: "Application/JSON; charset=utf-8" passes.
        return contentType.upToFirstOccurrenceOf (";", false, false).trim().equalsIgnoreCase ("application/json");
    }
} // namespace

// The bytes already received become the start of buffer; when there are any, the first readRequest
// skips its idle wait.
BridgeConnection::BridgeConnection (WebBridge::Core& c, std::unique_ptr<juce::StreamingSocket> s, std::string received)
    : juce::Thread ("web bridge connection"), core (c), socket (std::move (s)), buffer (std::move (received))
{
}

BridgeConnection::~BridgeConnection()
{
    // A time-out of -1 waits without limit, so the thread has left run before the members it uses
    // are destroyed.
    stopThread (-1);
}

bool BridgeConnection::evictIfIdle()
{
    auto expected = State::idle;

    // Succeeds only from idle, so a connection that has just turned busy keeps its request.
    if (!state.compare_exchange_strong (expected, State::evicted))
        return false;

    // Does not wait for the thread: fillBuffer sees the flag within about one slice, and run then
    // closes the socket.
    signalThreadShouldExit();
    return true;
}

void BridgeConnection::run()
{
    while (!threadShouldExit())
    {
        HttpRequest request;
        const auto result = readRequest (request);

        if (result == ReadResult::request)
        {
            if (!handle (request))
                break;

            continue;
        }

        if (result == ReadResult::timedOut)
        {
            core.refusals.note ("closed a connection that sent its request too slowly");
            respond (408, errorBody ("request too slow"), false);
        }
        else if (result == ReadResult::headTooLarge)
        {
            core.refusals.note ("refused a request: head too large");
            respond (431, errorBody ("request head too large"), false);
        }
        else if (result == ReadResult::malformed)
        {
            core.refusals.note ("refused a malformed request");
            respond (400, errorBody ("malformed request"), false);
        }

        // The closed result arrives here without an answer: it stands for a client that left, an
        // idle time-out, an eviction or a stop.
        break;
    }

    drainUnreadBody();
    socket->close();
}

void BridgeConnection::drainUnreadBody()
{
    // Closed with bytes unread, the connection is reset, and a client still sending its
    // body may then never read the answer it was sent: read the rest away first. That
    // only waits on the client, so the listener may close it for a request of the page.
    if (unreadBody == 0)
        return;

    auto left = std::min (unreadBody, WebBridge::Core::maxDrainBytes);
    auto expected = State::busy;
    idleSinceMs = juce::Time::getMillisecondCounter();
    state.compare_exchange_strong (expected, State::idle);

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)WebBridge::Core::drainTimeoutMs;

    // buffer may already hold part of the body. With 10000 bytes left and 3000 buffered, a read of
    // 4000 makes 7000, so 3000 are left and buffer is emptied. The loop ends once the buffered
    // bytes cover the rest.
    while (left > buffer.size() && fillBuffer (deadline) == FillResult::data)
    {
        left -= std::min (left, buffer.size());
        buffer.clear();
    }

    buffer.clear();
    unreadBody = 0;
}

// Appends one chunk to buffer. The deadline is looked at between slices, so it can be overrun by
// about 100 ms.
BridgeConnection::FillResult BridgeConnection::fillBuffer (juce::uint32 deadline)
{
    for (;;)
    {
        // Comes before the deadline test, so a stopping thread reports closed and no 408 is sent.
        if (threadShouldExit())
            return FillResult::closed;

        // Tested on each call even when data is ready, so a client that trickles bytes cannot
        // outlast the deadline.
        if (hasPassed (deadline))
            return FillResult::timedOut;

        const int ready = socket->waitUntilReady (true, sliceMs);

        if (ready < 0)
            return FillResult::closed;

        if (ready == 0)
            continue;

        char chunk[8192];
        const int got = socket->read (chunk, (int)sizeof (chunk), false);

        // Zero bytes from a readable socket mean that the peer has closed its side.
        if (got <= 0)
            return FillResult::closed;

        buffer.append (chunk, (size_t)got);
        return FillResult::data;
    }
}

BridgeConnection::ReadResult BridgeConnection::readRequest (HttpRequest& request)
{
    // Idle between requests: wait long for the first byte, then the whole head (and
    // later the body) must come within the request time-out. While idle, the listener
    // may close this connection to make room for another of the page's.
    if (buffer.empty())
    {
        const auto now = juce::Time::getMillisecondCounter();
        // Stored before state turns idle, so a thread that sees idle does not read the time of an
        // earlier wait.
        idleSinceMs = now;
        auto expected = State::busy;

        if (!state.compare_exchange_strong (expected, State::idle))
            return ReadResult::closed;

        const auto filled = fillBuffer (now + (juce::uint32)WebBridge::Core::idleTimeoutMs);
        expected = State::idle;

        // Going back to busy fails if the connection was evicted during the wait; the bytes just
        // read are then dropped unanswered.
        if (filled != FillResult::data || !state.compare_exchange_strong (expected, State::busy))
            return ReadResult::closed;
    }

    requestDeadline = juce::Time::getMillisecondCounter() + (juce::uint32)WebBridge::Core::requestTimeoutMs;

    for (;;)
    {
        // Empty lines before a request line are allowed and ignored.
        while (buffer.rfind ("\r\n", 0) == 0)
            buffer.erase (0, 2);

        // Searched from the start on each turn, because the terminator may be split between two
        // reads.
        const auto end = buffer.find ("\r\n\r\n");

        if (end != std::string::npos)
        {
            // Needed besides the size check below: one read can bring the terminator together with
            // a head that is already too long.
            if (end > WebBridge::Core::maxHeadBytes)
                return ReadResult::headTooLarge;

            auto parsed = parseRequestHead (buffer.substr (0, end));
            // The extra 4 removes the blank line. What stays is the start of the body or of the
            // next request.
            buffer.erase (0, end + 4);

            if (!parsed.has_value())
                return ReadResult::malformed;

            request = std::move (*parsed);
            return ReadResult::request;
        }

        // Keeps a head that never ends from filling memory.
        if (buffer.size() > WebBridge::Core::maxHeadBytes)
            return ReadResult::headTooLarge;

        const auto filled = fillBuffer (requestDeadline);

        if (filled == FillResult::timedOut)
            return ReadResult::timedOut;

        if (filled == FillResult::closed)
            return ReadResult::closed;
    }
}

// With a length of 20 and 50 bytes buffered, nothing is read from the socket: body gets the first
// 20, and the other 30 stay as the start of the next request.
BridgeConnection::ReadResult BridgeConnection::readBody (size_t length, std::string& body)
{
    while (buffer.size() < length)
    {
        const auto filled = fillBuffer (requestDeadline);

        if (filled == FillResult::timedOut)
            return ReadResult::timedOut;

        if (filled == FillResult::closed)
            return ReadResult::closed;
    }

    body = buffer.substr (0, length);
    buffer.erase (0, length);
    unreadBody = 0;
    return ReadResult::request;
}

bool BridgeConnection::send (const std::string& bytes)
{
    // While the server stops, the last answers still go out, but only briefly.
    if (threadShouldExit())
        return sendAllBytes (*socket, bytes.data(), bytes.size(), 500, nullptr);

    return sendAllBytes (*socket, bytes.data(), bytes.size(), WebBridge::Core::sendTimeoutMs,
                         [this] { return threadShouldExit(); });
}

// The result is run's keep-alive decision: true only if the bytes went out and the caller wanted
// the connection kept.
bool BridgeConnection::respond (int status, const std::string& body, bool keepAlive, const char* contentType,
                                const std::string& extraHeaders)
{
    const bool sent = send (formatResponseHead (status, contentType, body.size(), keepAlive, extraHeaders) + body);
    return sent && keepAlive;
}

// Keep-alive is off because the body may still be unread, and its bytes would otherwise be parsed
// as the next request head.
bool BridgeConnection::refuse (int status, const char* reason)
{
    core.refusals.note (juce::String ("refused a request: ") + reason);
    respond (status, errorBody (reason), false);
    return false;
}

bool BridgeConnection::handle (const HttpRequest& request)
{
    const auto lengthHeader = request.header ("content-length");
    // A missing header counts as length 0; one that is present but unusable gives an empty
    // optional, which is refused further down.
    const auto declaredLength = lengthHeader.has_value() ? parseCount (*lengthHeader) : std::optional<uint32_t> (0);
    const bool chunked = request.header ("transfer-encoding").has_value();

    // What the client still sends after the head; a length it does not give in a few
    // plain digits counts as more than will be read away.
    unreadBody = chunked || !declaredLength.has_value() ? WebBridge::Core::maxDrainBytes : *declaredLength;

    // Host and Origin must name this server: a page of another site, or one reached
    // through a rebound host name, is turned away before the token is even looked at.
    if (request.header ("host") != core.hostHeader)
        return refuse (403, "wrong host");

    if (const auto origin = request.header ("origin"); origin.has_value() && *origin != core.pageOrigin)
        return refuse (403, "foreign origin");

    // Bodies are measured by Content-Length alone, so readBody would have no length to read to.
    if (chunked)
        return refuse (400, "transfer encodings are not accepted");

    // Tells a number that is too long from one that is no number: "1234567890" has ten digits and
    // gets 413, while "12a" or an empty value gets 400.
    if (!declaredLength.has_value())
        return lengthHeader->containsOnly ("0123456789") && lengthHeader->isNotEmpty()
                   ? refuse (413, "content too large")
                   : refuse (400, "bad content length");

    const size_t contentLength = *declaredLength;

    if (!request.target.startsWithChar ('/'))
        return refuse (400, "bad target");

    const auto [segment, rest] = WebBridge::Core::splitTarget (request.target);

    // A wrong token gets the same answer as an unknown route, so the two cannot be told apart.
    if (!core.isToken (segment) || !rest.startsWithChar ('/'))
        return refuse (404, "no such route");

    const bool keepAlive = !request.wantsClose();

    // With native integrations off, such a path is looked up as a file like the others.
    if (rest.startsWith ("/__juce__/") && core.options.getNativeIntegrationsEnabled())
    {
        // The prefix is ten characters long, so "/__juce__/call/0123456789abcdef/7" gives "call",
        // the session id and "7".
        const auto route = juce::StringArray::fromTokens (rest.substring (10), "/", {});

        if (route.size() == 1 && route[0] == "init")
        {
            if (request.method != "GET" || contentLength != 0)
                return refuse (405, "init is a plain GET");

            return serveInit (keepAlive);
        }

        if (route.size() == 2 && route[0] == "events")
        {
            if (request.method != "GET" || contentLength != 0)
                return refuse (405, "events is a plain GET");

            // Occupies this thread until the stream ends. Its head announced Connection: close,
            // hence the false.
            serveEvents (route[1]);
            return false;
        }

        if (route.size() == 3 && route[0] == "call")
        {
            const auto sequence = parseCount (route[2]);

            if (request.method != "POST")
                return refuse (405, "calls are POSTs");

            if (!isSessionId (route[1]) || !sequence.has_value())
                return refuse (400, "a call names a page session and a call number");

            return serveCall (request, route[1], *sequence, contentLength, keepAlive);
        }

        return refuse (404, "no such route");
    }

    if (request.method != "GET" || contentLength != 0)
        return refuse (405, "files are read with a plain GET");

    return serveResource (rest, keepAlive);
}

bool BridgeConnection::serveResource (const juce::String& path, bool keepAlive)
{
    const auto& provider = core.options.getResourceProvider();
    std::optional<WebBridge::Resource> resource;

    if (provider != nullptr)
    {
        // An exception that escaped from the thread would end the whole program, so it becomes a
        // 500.
        try
        {
            resource = provider (path);
        }
        catch (...)
        {
            core.log ("the resource provider failed");
            return respond (500, errorBody ("resource provider failed"), false);
        }
    }

    if (!resource.has_value())
        return respond (404, errorBody ("not found"), keepAlive);

    // The type goes into a header line, where a line break would start another header.
    const auto type = resource->mimeType.isNotEmpty() ? resource->mimeType.removeCharacters ("\r\n")
                                                      : juce::String ("application/octet-stream");
    const auto head = formatResponseHead (200, type.toRawUTF8(), resource->data.size(), keepAlive);

    return send (head) &&
           send (std::string (reinterpret_cast<const char*> (resource->data.data()), resource->data.size())) &&
           keepAlive;
}

bool BridgeConnection::serveInit (bool keepAlive)
{
    const auto session = core.sessions.open();

    if (session.isEmpty())
        return respond (503, errorBody ("no session"), false);

    juce::Array<juce::var> names;

    for (const auto& function : core.options.getNativeFunctions())
        names.add (function.first.toString());

    // The var made below takes shared ownership, so init is not deleted by hand.
    auto* init = new juce::DynamicObject();
    init->setProperty ("session", session);
    init->setProperty ("functions", names);

    return respond (200, juce::JSON::toString (juce::var (init), true).toStdString(), keepAlive);
}

// Submits a closure under the page's call number, then waits on a CallAnswer that the closure
// shares with this thread.
bool BridgeConnection::serveCall (const HttpRequest& request, const juce::String& session, uint32_t sequence,
                                  size_t contentLength, bool keepAlive)
{
    // A call refused for its body still takes its number, so the page's later calls
    // do not wait for it.
    const auto refuseCall = [&] (int status, const char* reason)
    {
        core.sessions.submit (session, sequence, nullptr);
        return refuse (status, reason);
    };

    // Uses plain refuse, since without a session there is no number to take.
    if (!core.sessions.exists (session))
        return refuse (404, "no such page session");

    if (!isJsonMediaType (request.header ("content-type").value_or (juce::String())))
        return refuseCall (415, "calls must be JSON");

    // handle counts a missing length as 0, so the header is asked for again. An explicit 0 passes
    // here and ends as a malformed body.
    if (!request.header ("content-length").has_value())
        return refuseCall (411, "calls need a content length");

    if (contentLength > WebBridge::Core::maxBodyBytes)
        return refuseCall (413, "call too large");

    std::string body;
    const auto read = readBody (contentLength, body);

    if (read == ReadResult::timedOut)
        return refuseCall (408, "call sent too slowly");

    // No answer is sent to a closed connection, but the call number is still given up.
    if (read != ReadResult::request)
    {
        core.sessions.submit (session, sequence, nullptr);
        return false;
    }

    // Nesting is counted before JUCE's recursive parser sees the body.
    const auto parsedBody = parseBoundedJson (juce::String::fromUTF8 (body.data(), (int)body.size()), callBodyLimits);
    // An empty var yields the defaults below, so one test can catch each bad shape.
    const auto parsed = parsedBody.value_or (juce::var());
    const auto name = parsed.getProperty ("name", {});
    // A call without params counts as a call with an empty list.
    const auto params = parsed.getProperty ("params", juce::var (juce::Array<juce::var>()));

    if (!parsedBody.has_value() || !parsed.isObject() || !name.isString() || name.toString().isEmpty() ||
        !params.isArray())
    {
        // The body has been read in full, so this refusal can keep the connection open.
        core.sessions.submit (session, sequence, nullptr);
        core.log ("refused a call with a malformed body");
        return respond (400, errorBody ("a call is {\"name\": text, \"params\": array}"), keepAlive);
    }

    // Shared because the closure may outlive this method, which returns early on a stop.
    auto answer = std::make_shared<CallAnswer>();
    // The closure holds a plain pointer, so core must outlive the submitted calls.
    auto* bridge = &core;
    const juce::Identifier functionName (name.toString());
    // A copy, because getArray points into params, which goes away with this method.
    auto arguments = *params.getArray();

    const auto admission = core.sessions.submit (session, sequence,
                                                 [bridge, session, functionName, arguments, answer]
                                                 { bridge->dispatchCall (session, functionName, arguments, answer); });

    if (admission == PageSessions::Admission::late)
        return respond (409, errorBody ("this call number was taken or skipped"), keepAlive);

    if (admission == PageSessions::Admission::unknown)
        return respond (404, errorBody ("no such page session"), keepAlive);

    if (admission == PageSessions::Admission::full)
        return respond (503, errorBody ("too many calls waiting"), keepAlive);

    while (!answer->wait (sliceMs))
    {
        if (threadShouldExit())
        {
            respond (503, errorBody ("stopped"), false);
            return false;
        }

        core.sessions.skipStalledGaps (WebBridge::Core::gapTimeoutMs);

        // Only a call not yet dispatched is given up with its session; a dispatched one is still
        // waited for.
        if (!answer->dispatched && !core.sessions.exists (session))
            answer->set (404, errorBody ("the page session was closed"));
    }

    return respond (answer->status, answer->body, keepAlive);
}

// Asks without waiting whether the socket is readable. Bytes that did arrive are thrown away, as
// an event stream takes no further requests.
bool BridgeConnection::peerHasClosed()
{
    const int ready = socket->waitUntilReady (true, 0);

    if (ready < 0)
        return true;

    if (ready == 0)
        return false;

    char ignored[512];
    return socket->read (ignored, (int)sizeof (ignored), false) <= 0;
}

void BridgeConnection::serveEvents (const juce::String& session)
{
    if (!isSessionId (session) || !core.sessions.exists (session))
    {
        respond (404, errorBody ("no such page session"), false);
        return;
    }

    // Registered before the head goes out: once the page sees the stream open, every
    // event that its page may get reaches it.
    auto stream = core.openStream (session);

    // There is no Content-Length: the end of the connection ends the stream. The retry line asks
    // the page to wait one second before it reconnects.
    const auto head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n" + fixedResponseHeaderLines() +
                      "Connection: close\r\n\r\nretry: 1000\n\n";

    bool alive = send (head);

    while (alive && !threadShouldExit() && !stream->closed)
    {
        // Returns after 100 ms at the latest, so the checks below also run while no events come.
        stream->wake.wait (sliceMs);
        const auto pending = stream->takePending();

        if (!pending.empty())
            alive = send (pending);

        // A session forgotten for newer ones (or by the server stopping) gets no more
        // events: its stream ends with it.
        if (peerHasClosed() || !core.sessions.exists (session))
            alive = false;
    }

    // Also reached when sending the head failed, so the stream opened above is closed again.
    core.closeStream (stream);
}

} // namespace quillarbet

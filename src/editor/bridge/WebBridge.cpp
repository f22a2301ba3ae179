/*
 * Runs the local server behind the page and carries work between its threads. The listener thread
 * accepts sockets, lets them wait for their request heads and gives them to connection threads
 * through startConnection. dispatchCall posts a native call to the message thread, where runCall
 * invokes the handler; the result returns through a CallAnswer that is signalled once. In the
 * other direction, emit turns an event into a text frame and pushes it to the open streams of
 * ready pages. WebBridge is a thin front for Core, which holds the shared state, and stop takes
 * the threads down in a fixed order.
 */
#include "WebBridge.h"

#include "BridgeConnection.h"
#include "WebBridgeCore.h"

#include "platform/SystemRandom.h"

#include <juce_events/juce_events.h>

namespace quillarbet
{

//==============================================================================
bool CallAnswer::set (int newStatus, std::string jsonBody)
{
    // The exchange lets exactly one caller through, so a completion, its guard and an error path
    // may race and the first answer stands. status and body are written before the signal, so
    // whoever it wakes finds them filled in.
    if (taken.exchange (true))
        return false;

    status = newStatus;
    body = std::move (jsonBody);
    answered.signal();
    return true;
}

void EventStream::push (const std::string& frame)
{
    {
        const juce::ScopedLock scope (lock);

        if (closed)
            return;

        // A reader that falls too far behind loses its stream instead of growing the buffer
        // without end. The frame that would cross the limit is dropped whole, and the wake below
        // still happens so that the closing is noticed.
        if (pending.size() + frame.size() > maxPendingBytes)
            closed = true;
        else
            pending += frame;
    }

    wake.signal();
}

std::string EventStream::takePending()
{
    const juce::ScopedLock scope (lock);
    // Swapping in an empty string under the lock takes all pending frames at once, so none is sent
    // twice or lost to a push in between.
    return std::exchange (pending, {});
}

//==============================================================================
std::string errorBody (const char* message)
{
    return "{\"error\":" + juce::JSON::toString (juce::var (message)).toStdString() + "}";
}

namespace
{
    std::string resultBody (const juce::var& result)
    {
        return "{\"result\":" + juce::JSON::toString (result, true).toStdString() + "}";
    }

    /** Answers null when the handler drops its completion without calling it. */
    struct CompletionGuard
    {
        explicit CompletionGuard (std::shared_ptr<CallAnswer> a) : answer (std::move (a)) {}
        // Runs when the last copy of the completion is gone. If an answer was already given, set
        // ignores this one; otherwise the call ends with a null result instead of waiting for an
        // answer that cannot come.
        ~CompletionGuard() { answer->set (200, resultBody ({})); }

        std::shared_ptr<CallAnswer> answer;
    };

    class ListenerThread final : public juce::Thread
    {
      public:
        explicit ListenerThread (WebBridge::Core& c) : juce::Thread ("web bridge listener"), core (c) {}
        void run() override { core.acceptConnections(); }

      private:
        WebBridge::Core& core;
    };
} // namespace

//==============================================================================
WebBridge::Core::Core (Options optionsIn, std::function<bool()> visible)
    : options (std::move (optionsIn)), isBrowserVisible (std::move (visible))
{
}

void WebBridge::Core::log (const juce::String& line) const
{
    if (options.getLogFunction() != nullptr)
        options.getLogFunction() ("web bridge: " + line);
}

bool WebBridge::Core::start()
{
    uint8_t secret[16]{};

    if (!fillWithSystemRandom (secret, sizeof (secret)))
    {
        log ("no random source, not started");
        return false;
    }

    // A group size of 0 leaves out the spaces between bytes, so 16 bytes become 32 hex digits that
    // fit in one path segment.
    token = juce::String::toHexString (secret, (int)sizeof (secret), 0);
    juce::zeromem (secret, sizeof (secret));

    if (!listenSocket.createListener (0, "127.0.0.1"))
    {
        log ("cannot listen on 127.0.0.1, not started");
        return false;
    }

    // Port 0 let the system choose, so the real port is known only now. The address strings and
    // both flags must be set before the listener starts, because its threads read them.
    port = listenSocket.getBoundPort();
    hostHeader = "127.0.0.1:" + juce::String (port);
    pageOrigin = "http://" + hostHeader;
    root = pageOrigin + "/" + token + "/";
    handlersLive = true;
    running = true;

    listener = std::make_unique<ListenerThread> (*this);

    if (!listener->startThread())
    {
        log ("cannot start the listener thread, not started");
        // stop also closes the socket and clears running, so a failed thread start leaves nothing
        // listening. It sets stopping as well, which turns a later WebBridge::stop into a no-op.
        stop();
        return false;
    }

    log ("listening on " + hostHeader);
    return true;
}

void WebBridge::Core::stop()
{
    // Cleared first: a call already posted to the message thread then finds the flag down in
    // runCall and answers 503 without running its handler.
    handlersLive = false;
    stopping = true;
    running = false;

    // The listener has to end before the rest is taken apart, as it is the thread that adds
    // connections and uses the waiting list. The negative timeout waits for as long as that takes.
    if (listener != nullptr)
        listener->stopThread (-1);

    listener.reset();
    listenSocket.close();
    waiting.clear();

    std::vector<std::unique_ptr<BridgeConnection>> toJoin;

    {
        const juce::ScopedLock scope (connectionLock);
        // The list is swapped out so that the joins below happen without holding connectionLock.
        toJoin.swap (connections);
    }

    // All connections are told to exit before the first is joined, so they wind down side by side
    // and the waits do not add up.
    for (auto& connection : toJoin)
        connection->signalThreadShouldExit();

    {
        const juce::ScopedLock scope (streamLock);

        // A connection thread sleeping on its stream's event would otherwise notice the exit
        // signal only when its current wait ends.
        for (auto& stream : streams)
            stream->wake.signal();
    }

    // Every wait of a connection is sliced, so this ends within a fraction of a second.
    for (auto& connection : toJoin)
        connection->stopThread (-1);

    toJoin.clear();

    {
        const juce::ScopedLock scope (streamLock);
        streams.clear();
    }

    sessions.clear();
}

void WebBridge::Core::acceptConnections()
{
    auto* thread = juce::Thread::getCurrentThread();

    while (!thread->threadShouldExit())
    {
        {
            // Reap the connections that have ended.
            const juce::ScopedLock scope (connectionLock);
            connections.erase (std::remove_if (connections.begin(), connections.end(),
                                               [] (const auto& c) { return !c->isThreadRunning(); }),
                               connections.end());
        }

        // Called on each round so that counted refusals get written even when no new one arrives.
        refusals.flush();

        // While connections wait for their requests, they are looked at every few
        // milliseconds; otherwise only the listening socket is waited on.
        if (listenSocket.waitUntilReady (true, waiting.isEmpty() ? 100 : 5) == 1)
        {
            std::unique_ptr<juce::StreamingSocket> socket (listenSocket.waitForNextConnection());

            if (socket != nullptr && !socket->getHostName().startsWith ("127."))
                refusals.note ("refused a connection from outside the loopback network");
            else if (socket != nullptr)
                waiting.add (std::move (socket));
        }

        waiting.readArrived();
        // A false return keeps the connection in the waiting list, and it is offered again on the
        // next round, by which time a slot may be free.
        waiting.offerReady ([this] (auto& socket, auto& received) { return startConnection (socket, received); });
    }
}

bool WebBridge::Core::startConnection (std::unique_ptr<juce::StreamingSocket>& socket, std::string& received)
{
    const juce::ScopedLock scope (connectionLock);
    BridgeConnection* longestIdle = nullptr;
    int holdingSlots = 0;

    for (const auto& connection : connections)
    {
        if (!connection->holdsSlot())
            continue;

        ++holdingSlots;

        // The signed difference keeps the order right when the millisecond counter wraps: idle
        // since 0xFFFFFFF0 against 0x10 gives -32, so the first counts as the longer idle.
        if (connection->isIdle() &&
            (longestIdle == nullptr || (juce::int32) (connection->idleSince() - longestIdle->idleSince()) < 0))
            longestIdle = connection.get();
    }

    // Only the page's own requests may close one of its idle connections: anyone else
    // waits for a free slot, so nobody without the token can keep the page out.
    if (holdingSlots >= maxConnections &&
        !(longestIdle != nullptr && requestLineHoldsToken (received) && longestIdle->evictIfIdle()))
        return false;

    // The socket and the bytes read are moved only past the slot check, because a refused
    // connection must stay whole in the waiting list.
    auto connection = std::make_unique<BridgeConnection> (*this, std::move (socket), std::move (received));

    if (connection->startThread())
        connections.push_back (std::move (connection));

    // True even if the thread did not start: the socket has been moved from by then, so the entry
    // must leave the waiting list. The connection object is destroyed here in that case.
    return true;
}

// Splits off the first path segment and keeps the separator with the rest: "/abc/app.js?v=1" gives
// "abc" and "/app.js?v=1", "/abc?x" gives "abc" and "?x", and "/abc" gives "abc" and an empty
// rest.
std::pair<juce::String, juce::String> WebBridge::Core::splitTarget (const juce::String& target)
{
    const auto afterSlash = target.startsWithChar ('/') ? target.substring (1) : target;
    const auto segmentEnd = afterSlash.indexOfAnyOf ("/?");

    if (segmentEnd < 0)
        return {afterSlash, {}};

    return {afterSlash.substring (0, segmentEnd), afterSlash.substring (segmentEnd)};
}

bool WebBridge::Core::requestLineHoldsToken (const std::string& head) const
{
    const auto line = head.substr (0, head.find ("\r\n"));
    const auto targetStart = line.find (' ');

    if (targetStart == std::string::npos)
        return false;

    // Takes the text between the first two spaces. Without a second space the count comes out
    // huge, and substr cuts it to the end of the line.
    const auto target = line.substr (targetStart + 1, line.find (' ', targetStart + 1) - targetStart - 1);
    const auto [segment, rest] = splitTarget (juce::String (target));
    // splitTarget also accepts a target without a leading slash, so that is checked separately.
    // The rest must begin with a slash, so the bare token with nothing after it does not count.
    return target.rfind ("/", 0) == 0 && isToken (segment) && rest.startsWithChar ('/');
}

bool WebBridge::Core::isToken (const juce::String& candidate) const noexcept
{
    const auto* a = candidate.toRawUTF8();
    const auto* b = token.toRawUTF8();
    const auto length = (size_t)token.getNumBytesAsUTF8();
    const auto candidateLength = (size_t)candidate.getNumBytesAsUTF8();

    // Every byte of the token is looked at, whatever the candidate holds.
    unsigned difference = candidateLength == length ? 0u : 1u;

    // The loop length depends on the token alone and there is no early exit. A candidate that is
    // shorter is compared as if filled up with zeros, and the length mismatch has already set
    // difference.
    for (size_t i = 0; i < length; ++i)
        difference |= (unsigned)(uint8_t)b[i] ^ (unsigned)(uint8_t)(i < candidateLength ? a[i] : 0);

    // Before start has made a token its length is 0, and an empty candidate must not match it.
    return length > 0 && difference == 0;
}

void WebBridge::Core::dispatchCall (const juce::String& session, const juce::Identifier& name,
                                    juce::Array<juce::var> params, std::shared_ptr<CallAnswer> answer)
{
    // The posted function may run after the bridge is gone, so it holds Core weakly and does not
    // prolong its life. The answer is held strongly and gets its 503 either way. shared_from_this
    // requires that a shared_ptr owns Core, as the WebBridge constructor arranges.
    std::weak_ptr<Core> weak = shared_from_this();
    answer->dispatched = true;

    const bool posted = juce::MessageManager::callAsync (
        [weak, session, name, params = std::move (params), answer]
        {
            if (auto self = weak.lock())
                self->runCall (session, name, params, answer);
            else
                answer->set (503, errorBody ("stopped"));
        });

    if (!posted)
        answer->set (503, errorBody ("no message thread"));
}

void WebBridge::Core::runCall (const juce::String& session, const juce::Identifier& name,
                               const juce::Array<juce::var>& params, const std::shared_ptr<CallAnswer>& answer)
{
    // WebBridge::stop runs on this thread too, so handlersLive cannot change between the check and
    // the start of the handler.
    JUCE_ASSERT_MESSAGE_THREAD

    if (!handlersLive)
    {
        answer->set (503, errorBody ("stopped"));
        return;
    }

    const auto& functions = options.getNativeFunctions();
    const auto found = functions.find (name);

    if (found == functions.end() || found->second == nullptr)
    {
        answer->set (404, errorBody ("no such native function"));
        return;
    }

    // The completion given to the handler shares this guard, so copies of it may outlive runCall
    // and answer later. This local reference keeps the null answer from being given before the
    // catch block has had its turn.
    auto guard = std::make_shared<CompletionGuard> (answer);
    // Lets markPageReady know which page is calling. The old value is put back afterwards, also
    // when the handler throws, so a call run from within another handler does not disturb the
    // outer one.
    const auto previousSession = std::exchange (currentSession, session);

    try
    {
        found->second (params, [guard] (juce::var result) { guard->answer->set (200, resultBody (result)); });
    }
    catch (...)
    {
        // Set while guard is still alive, so the 500 comes before the guard's null. If the handler
        // completed before it threw, that earlier answer stands.
        answer->set (500, errorBody ("the native function failed"));
        log ("native function " + name.toString() + " threw");
    }

    currentSession = previousSession;
}

void WebBridge::Core::emit (const juce::Identifier& eventId, const juce::var& object)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!running || !options.getNativeIntegrationsEnabled())
        return;

    if (isBrowserVisible != nullptr && !isBrowserVisible())
        return;

    // The var made from this pointer below takes shared ownership and frees the object after the
    // text is built.
    auto* message = new juce::DynamicObject();
    message->setProperty ("eventId", eventId.toString());
    message->setProperty ("payload", object);

    // One-line JSON escapes every line break, so the frame is a single data line.
    const auto frame = "data: " + juce::JSON::toString (juce::var (message), true).toStdString() + "\n\n";

    // isReady takes the sessions' lock while streamLock is held, so code running under the
    // sessions' lock must not take streamLock, or the two could deadlock.
    const juce::ScopedLock scope (streamLock);

    for (auto& stream : streams)
        if (sessions.isReady (stream->session))
            stream->push (frame);
}

std::shared_ptr<EventStream> WebBridge::Core::openStream (const juce::String& session)
{
    auto stream = std::make_shared<EventStream> (session);
    const juce::ScopedLock scope (streamLock);

    // A page has one stream: a reconnection replaces the one before.
    for (auto& other : streams)
    {
        if (other->session == session)
        {
            // The replaced stream is only marked and woken; it stays in the list until closeStream
            // removes it, and push ignores it meanwhile.
            other->closed = true;
            other->wake.signal();
        }
    }

    streams.push_back (stream);
    return stream;
}

void WebBridge::Core::closeStream (const std::shared_ptr<EventStream>& stream)
{
    const juce::ScopedLock scope (streamLock);
    streams.erase (std::remove (streams.begin(), streams.end(), stream), streams.end());
}

//==============================================================================
WebBridge::WebBridge (Options options, std::function<bool()> isBrowserVisible)
    : core (std::make_shared<Core> (std::move (options), std::move (isBrowserVisible)))
{
    JUCE_ASSERT_MESSAGE_THREAD
    core->start();
}

WebBridge::~WebBridge()
{
    stop();
}

// The stopping flag makes a second call do nothing, so the destructor may follow an explicit stop.
void WebBridge::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!core->stopping)
        core->stop();
}

bool WebBridge::isRunning() const noexcept
{
    return core->running;
}

juce::String WebBridge::getResourceProviderRoot() const
{
    return core->running ? core->root : juce::String();
}

bool WebBridge::isAllowedPageUrl (const juce::String& url) const
{
    // The root ends in a slash, so a plain prefix test cannot match a longer port number or a
    // longer first segment. The check for an empty root matters because any string starts with the
    // empty one.
    return core->running && core->root.isNotEmpty() && url.startsWith (core->root);
}

void WebBridge::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
{
    core->emit (eventId, object);
}

void WebBridge::markPageReady()
{
    // currentSession is set only while runCall is inside a handler, so a completion that runs
    // later has no page to mark.
    JUCE_ASSERT_MESSAGE_THREAD

    if (core->currentSession.isNotEmpty())
        core->sessions.markReady (core->currentSession);
    else
        jassertfalse; // only from inside a native function
}

int WebBridge::getPort() const noexcept
{
    return core->running ? core->port : 0;
}

} // namespace quillarbet

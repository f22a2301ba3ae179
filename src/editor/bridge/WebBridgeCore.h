#pragma once

#include "PageSessions.h"
#include "RefusalLog.h"
#include "WaitingConnections.h"
#include "WebBridge.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillarbet
{

class BridgeConnection;

/** The JSON body of an error answer: {"error": message}. */
std::string errorBody (const char* message);

/** The answer to one native-function call, handed from the message thread (or whatever
    thread completes it) to the connection thread that waits for it. Only the first
    answer counts. */
struct CallAnswer
{
    /** Sets the answer once; false when there was one already. Any thread. */
    bool set (int status, std::string jsonBody);

    /** Waits up to timeoutMs; true once answered. */
    bool wait (int timeoutMs) { return answered.wait (timeoutMs); }

    int status = 0;
    std::string body;
    std::atomic<bool> dispatched{false};

  private:
    std::atomic<bool> taken{false};
    juce::WaitableEvent answered{true};
};

/** The event stream of one page: text waiting to be written, and the thread's wake-up. */
struct EventStream
{
    explicit EventStream (juce::String sessionId) : session (std::move (sessionId)) {}

    /** Adds a frame; closes the stream instead when too much is waiting (the page stopped
        reading). Message thread. */
    void push (const std::string& frame);

    /** Takes everything waiting. The stream's thread. */
    std::string takePending();

    const juce::String session;
    std::atomic<bool> closed{false};
    juce::WaitableEvent wake;

    static constexpr size_t maxPendingBytes = 4 << 20;

  private:
    juce::CriticalSection lock;
    std::string pending;
};

/** What the bridge's threads share. The WebBridge owns it; posted messages hold it
    weakly, so they do nothing once the bridge is gone. */
struct WebBridge::Core : public std::enable_shared_from_this<WebBridge::Core>
{
    Core (Options optionsIn, std::function<bool()> visible);

    bool start();
    void stop();

    /** Any thread; never with the token in the line. */
    void log (const juce::String& line) const;

    /** Posts the call to the message thread; answers it there. */
    void dispatchCall (const juce::String& session, const juce::Identifier& name, juce::Array<juce::var> params,
                       std::shared_ptr<CallAnswer> answer);

    /** Message thread. */
    void runCall (const juce::String& session, const juce::Identifier& name, const juce::Array<juce::var>& params,
                  const std::shared_ptr<CallAnswer>& answer);

    void emit (const juce::Identifier& eventId, const juce::var& object);

    /** Constant-time comparison of a path segment with the token. */
    bool isToken (const juce::String& candidate) const noexcept;

    /** A request target split after its first path segment: "/a/b?c" gives "a" and
        "/b?c". */
    static std::pair<juce::String, juce::String> splitTarget (const juce::String& target);

    /** Whether the request line at the start of a head names the token. */
    bool requestLineHoldsToken (const std::string& head) const;

    std::shared_ptr<EventStream> openStream (const juce::String& session);
    void closeStream (const std::shared_ptr<EventStream>& stream);

    /** The listener thread: accepts connections, reads their first request heads
        (WaitingConnections) and gives each a thread of its own once its head is in. */
    void acceptConnections();

    /** Starts a connection's thread when there is a slot; a request for the page (its
        request line holds the token) makes one by closing the connection that has
        waited longest between requests. Listener thread. */
    bool startConnection (std::unique_ptr<juce::StreamingSocket>& socket, std::string& received);

    const Options options;
    const std::function<bool()> isBrowserVisible;

    juce::String token;
    int port = 0;
    juce::String hostHeader; // "127.0.0.1:<port>"
    juce::String pageOrigin; // "http://127.0.0.1:<port>"
    juce::String root;

    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    bool handlersLive = false;   // message thread only
    juce::String currentSession; // message thread only: whose call runs now

    PageSessions sessions;

    juce::StreamingSocket listenSocket;
    std::unique_ptr<juce::Thread> listener;

    // Refusals can come from anyone, as fast as they can connect: rate-limited.
    RefusalLog refusals{[this] (const juce::String& line) { log (line); }};
    WaitingConnections waiting{refusals, maxHeadBytes}; // listener thread only

    juce::CriticalSection connectionLock;
    std::vector<std::unique_ptr<BridgeConnection>> connections;

    juce::CriticalSection streamLock;
    std::vector<std::shared_ptr<EventStream>> streams;

    static constexpr int maxConnections = 32; // with a thread each
    static constexpr size_t maxBodyBytes = 1 << 20;
    static constexpr size_t maxHeadBytes = 16 << 10;
    static constexpr int requestTimeoutMs = 5000;
    static constexpr int idleTimeoutMs = 30000;
    static constexpr int sendTimeoutMs = 10000;
    static constexpr int gapTimeoutMs = 5000;
    static constexpr size_t maxDrainBytes = 4 << 20; // of a refused request's body
    static constexpr int drainTimeoutMs = 2000;
};

} // namespace quillarbet

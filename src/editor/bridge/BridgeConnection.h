#pragma once

#include "HttpRequest.h"
#include "WebBridgeCore.h"

#include <atomic>
#include <memory>
#include <string>

namespace quillarbet
{

/** One connection on its own thread, from its first request head on (read by the
    listener): reads requests (keep-alive), checks each (Host, Origin, token), and
    serves a file, runs a call or holds an event stream. Every wait is sliced, so
    signalThreadShouldExit ends it quickly. */
class BridgeConnection final : public juce::Thread
{
  public:
    /** received: what the listener has read of the connection so far. */
    BridgeConnection (WebBridge::Core& core, std::unique_ptr<juce::StreamingSocket> socket, std::string received);
    ~BridgeConnection() override;

    void run() override;

    /** True while it runs and has not been closed to make room for another. */
    bool holdsSlot() const noexcept { return isThreadRunning() && state != State::evicted; }

    /** True while it waits for the client's next request (or only reads away the body
        of a refused one), and since when (ms counter). */
    bool isIdle() const noexcept { return state == State::idle; }
    juce::uint32 idleSince() const noexcept { return idleSinceMs; }

    /** Closes it when it is idle, to make room; false when it has a request to serve. */
    bool evictIfIdle();

  private:
    enum class ReadResult
    {
        request,
        closed,
        timedOut,
        headTooLarge,
        malformed
    };
    enum class FillResult
    {
        data,
        closed,
        timedOut
    };

    ReadResult readRequest (HttpRequest& request);
    ReadResult readBody (size_t length, std::string& body);
    FillResult fillBuffer (juce::uint32 deadline);
    bool send (const std::string& bytes);

    /** Each returns false when the connection is to be closed. */
    bool respond (int status, const std::string& body, bool keepAlive,
                  const char* contentType = "application/json; charset=utf-8", const std::string& extraHeaders = {});
    bool refuse (int status, const char* reason);
    bool handle (const HttpRequest& request);
    bool serveResource (const juce::String& path, bool keepAlive);
    bool serveInit (bool keepAlive);
    bool serveCall (const HttpRequest& request, const juce::String& session, uint32_t sequence, size_t contentLength,
                    bool keepAlive);
    void serveEvents (const juce::String& session);

    bool peerHasClosed();

    /** Reads away (up to a limit) what the client still sends of a request that was
        answered without its body being read. */
    void drainUnreadBody();

    enum class State
    {
        busy,
        idle,
        evicted
    };

    WebBridge::Core& core;
    std::atomic<State> state{State::busy};
    std::atomic<juce::uint32> idleSinceMs{0};
    std::unique_ptr<juce::StreamingSocket> socket;
    std::string buffer;
    juce::uint32 requestDeadline = 0;
    size_t unreadBody = 0; // bytes of the current request's body not read yet
};

} // namespace quillarbet

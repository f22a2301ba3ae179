#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quillarbet::test
{

/** Runs fn on the message thread and waits for it. */
void onMessageThread (std::function<void()> fn);

struct HttpResponse
{
    int status = 0;                             // 0: no answer (closed or timed out)
    std::map<std::string, std::string> headers; // names lower case
    std::string body;
};

/** A raw HTTP/1.1 client on one loopback connection, for requests the way a browser or
    an attacker would send them. */
class RawConnection
{
  public:
    explicit RawConnection (int port, const juce::String& address = "127.0.0.1");

    bool isConnected() const;
    bool sendText (const std::string& text);

    /** Reads one response (head, then Content-Length bytes, or up to close). */
    HttpResponse readResponse (int timeoutMs = 20000);

    /** Reads one Server-Sent Events message and gives its data line; nothing when none
        comes in time. The response head must have been read already. */
    std::optional<std::string> readEventData (int timeoutMs);

    /** True when the server closed the connection within the time. */
    bool closedByServer (int timeoutMs);

  private:
    bool fill (juce::uint32 deadline);

    juce::StreamingSocket socket;
    std::string buffer;
};

/** A whole request on a new connection ("Connection: close" added to the head, and the
    body's Content-Length to a POST that names none). */
HttpResponse httpRequest (int port, const std::string& method, const std::string& target,
                          const std::map<std::string, std::string>& headers, const std::string& body = {});

/** The headers a same-origin page sends to the bridge at that port. */
std::map<std::string, std::string> pageHeaders (int port, bool withJsonBody);

} // namespace quillarbet::test

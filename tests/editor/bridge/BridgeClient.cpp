/*
 * Speaks HTTP/1.1 by hand over a plain socket, and runs work on the message thread for tests that
 * live on another one. Bytes from the socket go through fill into buffer; the response and event
 * readers cut finished pieces off its front and leave the rest for the next read, so a head and
 * the events behind it may arrive in one chunk. closedByServer bypasses buffer and drops what it
 * reads, so it belongs after the other reads.
 */
#include "BridgeClient.h"

#include "platform/SocketSend.h"

#include <juce_events/juce_events.h>

namespace quillarbet::test
{

void onMessageThread (std::function<void()> fn)
{
    // Waiting on the message thread itself would block the very thread that has to run the posted
    // call, so fn runs directly there.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        fn();
        return;
    }

    juce::WaitableEvent done;
    juce::MessageManager::callAsync (
        [&]
        {
            fn();
            done.signal();
        });
    // No time limit: the posted lambda refers to fn and done on this stack, so returning early
    // would leave it with dangling references.
    done.wait (-1);
}

RawConnection::RawConnection (int port, const juce::String& address)
{
    socket.connect (address, port, 5000);
}

bool RawConnection::isConnected() const
{
    return socket.isConnected();
}

bool RawConnection::sendText (const std::string& text)
{
    return sendAllBytes (socket, text.data(), text.size(), 5000, nullptr);
}

// Adds at most one chunk, so callers loop until buffer holds enough. False means the deadline
// passed, the wait failed or the read gave nothing; bytes already in buffer stay.
bool RawConnection::fill (juce::uint32 deadline)
{
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        const int ready = socket.waitUntilReady (true, 50);

        if (ready < 0)
            return false;

        if (ready == 0)
            continue;

        char chunk[8192];
        const int got = socket.read (chunk, (int)sizeof (chunk), false);

        if (got <= 0)
            return false;

        buffer.append (chunk, (size_t)got);
        return true;
    }

    return false;
}

HttpResponse RawConnection::readResponse (int timeoutMs)
{
    HttpResponse response;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (buffer.find ("\r\n\r\n") == std::string::npos)
        if (!fill (deadline))
            return response;

    const auto end = buffer.find ("\r\n\r\n");
    const auto lines = juce::StringArray::fromLines (juce::String (buffer.substr (0, end)));
    buffer.erase (0, end + 4);

    // From "HTTP/1.1 200 OK" the text after the first space is "200 OK", which reads as 200.
    response.status = lines[0].fromFirstOccurrenceOf (" ", false, false).getIntValue();

    for (int i = 1; i < lines.size(); ++i)
        response.headers[lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase().toStdString()] =
            lines[i].fromFirstOccurrenceOf (":", false, false).trim().toStdString();

    const auto length = response.headers.find ("content-length");

    // With no length named, body stays empty and bytes that came after the head wait in buffer,
    // where readEventData finds them.
    if (length == response.headers.end())
        return response;

    const auto wanted = (size_t)std::stoul (length->second);

    while (buffer.size() < wanted)
        if (!fill (deadline))
            break;

    // If the deadline or a close ended the loop early, body holds just the part that arrived.
    response.body = buffer.substr (0, wanted);
    buffer.erase (0, std::min (wanted, buffer.size()));
    return response;
}

std::optional<std::string> RawConnection::readEventData (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    for (;;)
    {
        const auto end = buffer.find ("\n\n");

        if (end != std::string::npos)
        {
            const auto message = buffer.substr (0, end);
            buffer.erase (0, end + 2);

            // For "retry: 5\n\ndata: {}\n\n" the first pass drops the retry message and the second
            // returns "{}", the text after the six characters of "data: ".
            if (message.rfind ("data: ", 0) == 0)
                return message.substr (6);

            continue; // retry: or a comment
        }

        if (!fill (deadline))
            return std::nullopt;
    }
}

bool RawConnection::closedByServer (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        const int ready = socket.waitUntilReady (true, 50);

        if (ready < 0)
            return true;

        if (ready == 1)
        {
            char chunk[1024];

            if (socket.read (chunk, (int)sizeof (chunk), false) <= 0)
                return true;
        }
    }

    return false;
}

HttpResponse httpRequest (int port, const std::string& method, const std::string& target,
                          const std::map<std::string, std::string>& headers, const std::string& body)
{
    std::string text = method + " " + target + " HTTP/1.1\r\n";

    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";

    // A length the caller gives is sent unchanged, so a test can announce one that differs from
    // the body.
    if (method == "POST" && headers.count ("Content-Length") == 0)
        text += "Content-Length: " + std::to_string (body.size()) + "\r\n";

    text += "Connection: close\r\n\r\n" + body;

    RawConnection connection (port);

    if (!connection.isConnected() || !connection.sendText (text))
        return {};

    return connection.readResponse();
}

std::map<std::string, std::string> pageHeaders (int port, bool withJsonBody)
{
    std::map<std::string, std::string> headers{{"Host", "127.0.0.1:" + std::to_string (port)}};

    if (withJsonBody)
    {
        headers["Origin"] = "http://127.0.0.1:" + std::to_string (port);
        headers["Content-Type"] = "application/json";
    }

    return headers;
}

} // namespace quillarbet::test

/*
 * Sends a buffer in parts, waiting in short slices until the socket can take more, so that a stop
 * request or a silent peer ends the wait soon. After a false result, part of the data may already
 * have gone out.
 */
#include "SocketSend.h"

#if JUCE_WINDOWS
#include <winsock2.h>
#else
#include <cerrno>
#include <sys/socket.h>
#endif

#include <algorithm>

namespace quillarbet
{

bool sendAllBytes (juce::StreamingSocket& socket, const void* data, size_t numBytes, int timeoutMs,
                   const std::function<bool()>& shouldStop)
{
    constexpr int sliceMs = 100;
    auto* bytes = static_cast<const char*> (data);
    int waitedMs = 0;

    while (numBytes > 0)
    {
        if (shouldStop != nullptr && shouldStop())
            return false;

        const int ready = socket.waitUntilReady (false, sliceMs);

        if (ready < 0)
            return false;

        if (ready == 0)
        {
            // Counted in whole slices: with a timeoutMs of 250 the third empty slice makes 300 and
            // gives up.
            waitedMs += sliceMs;

            if (waitedMs >= timeoutMs)
                return false;

            continue;
        }

        const auto chunk = std::min<size_t> (numBytes, 1 << 16);

#if JUCE_WINDOWS
        const auto sent = ::send ((SOCKET)socket.getRawSocketHandle(), bytes, (int)chunk, 0);
#else
        const auto sent = ::send (socket.getRawSocketHandle(), bytes, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
#endif

        if (sent <= 0)
            return false;

        bytes += sent;
        numBytes -= static_cast<size_t> (sent);
        // Progress restarts the count, so the limit applies to each stall and not to the whole
        // transfer.
        waitedMs = 0;
    }

    return true;
}

} // namespace quillarbet

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

namespace quillarbet
{

/** Writes all the bytes to a connected socket, waiting at most timeoutMs for the peer
    to take each part and giving up early once shouldStop returns true (asked every
    100 ms or so). Unlike juce::StreamingSocket::write, a peer that has gone away gives
    an error here, never a SIGPIPE that would end the whole process. Returns true when
    every byte was sent. The thread that owns the socket. */
bool sendAllBytes (juce::StreamingSocket& socket, const void* data, size_t numBytes, int timeoutMs,
                   const std::function<bool()>& shouldStop);

} // namespace quillarbet

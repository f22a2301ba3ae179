#pragma once

#include <cstddef>

namespace quillarbet
{

/** Fills the buffer with bytes from the operating system's cryptographic random source
    (getrandom on Linux, BCryptGenRandom on Windows), for secrets such as access tokens;
    juce::Random is not fit for those. Returns false, leaving the buffer's contents
    undefined, when the source cannot deliver. Any thread but the audio thread. */
bool fillWithSystemRandom (void* destination, size_t numBytes);

} // namespace quillarbet

#include "SystemRandom.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>
#pragma comment(lib, "bcrypt.lib")
#else
#include <cerrno>
#include <sys/random.h>
#endif

namespace quillarbet
{

#if JUCE_WINDOWS

bool fillWithSystemRandom (void* destination, size_t numBytes)
{
    return numBytes <= ULONG_MAX && BCryptGenRandom (nullptr, static_cast<PUCHAR> (destination), (ULONG)numBytes,
                                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

#else

bool fillWithSystemRandom (void* destination, size_t numBytes)
{
    auto* bytes = static_cast<unsigned char*> (destination);

    // getrandom blocks only until the pool is first initialised; it may return fewer
    // bytes when a signal interrupts it.
    while (numBytes > 0)
    {
        const auto got = ::getrandom (bytes, numBytes, 0);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        bytes += got;
        numBytes -= static_cast<size_t> (got);
    }

    return true;
}

#endif

} // namespace quillarbet

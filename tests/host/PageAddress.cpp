/*
 * Finds the page's address by searching the process's own memory as text. The maps file gives the
 * ranges, the mem file their bytes, and each place where the address's fixed beginning occurs is
 * tried for a port and a token of the right shape. Other copies of that beginning, such as the
 * constant used for the search, fail this test and the search goes on.
 */
#include "PageAddress.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

PageAddress pageAddressInMemory()
{
    const std::string prefix = "http://127.0.0.1:";
    const auto addressAt = [] (const std::string& text, size_t at) -> PageAddress
    {
        const auto digits = at;

        while (at < text.size() && std::isdigit ((unsigned char)text[at]) && at - digits < 6)
            ++at;

        // What follows the port must be a slash, 32 digits and a slash, 34 characters in all. For
        // "8080/" `at` has moved on by 4, and the closing slash is expected at `at` + 33.
        if (at == digits || at + 34 > text.size() || text[at] != '/' || text[at + 33] != '/')
            return {};

        const auto token = text.substr (at + 1, 32);

        if (token.find_first_not_of ("0123456789abcdef") != std::string::npos)
            return {};

        return {std::stoi (text.substr (digits, at - digits)), token};
    };

    const int memory = open ("/proc/self/mem", O_RDONLY);

    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/maps").loadFileAsString()))
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");

        if (fields.size() < 2 || !fields[1].startsWithChar ('r'))
            continue;

        const auto start = (uint64_t)fields[0].upToFirstOccurrenceOf ("-", false, false).getHexValue64();
        const auto end = (uint64_t)fields[0].fromFirstOccurrenceOf ("-", false, false).getHexValue64();
        constexpr uint64_t piece = 1 << 22;
        std::string bytes;

        // In pieces that overlap by more than an address, so none is cut in two.
        for (auto at = start; at < end; at += piece)
        {
            bytes.resize ((size_t)std::min (end - at, piece + 128));
            const auto got = pread (memory, bytes.data(), bytes.size(), (off_t)at);

            // A range listed as readable can still refuse to be read; the search then moves on to
            // the next one.
            if (got <= 0)
                break;

            bytes.resize ((size_t)got);

            for (auto found = bytes.find (prefix); found != std::string::npos; found = bytes.find (prefix, found + 1))
            {
                if (const auto address = addressAt (bytes, found + prefix.size()); !address.token.empty())
                {
                    close (memory);
                    return address;
                }
            }
        }
    }

    close (memory);
    return {};
}

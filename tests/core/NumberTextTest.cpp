/*
 * Holds finiteNumberInText to a table of texts: a finite decimal number that fills the whole text
 * comes back as a double, spaces around it allowed, and the other texts give no value.
 */
#include "core/NumberText.h"

#include <gtest/gtest.h>

namespace quillarbet
{
namespace
{

    TEST (NumberText, OnlyAWholeFiniteNumberCounts)
    {
        struct Case
        {
            const char* text;
            std::optional<double> number;
        };

        // "1e999" is well formed but beyond the range of a double, so it counts as not finite.
        const Case cases[] = {
            {"0.5", 0.5},
            {" -2e3 ", -2000.0},
            {"1", 1.0},
            {"", std::nullopt},
            {"  ", std::nullopt},
            {"abc", std::nullopt},
            {"0.25abc", std::nullopt},
            {"0x10", std::nullopt},
            {"inf", std::nullopt},
            {"1.#INF", std::nullopt},
            {"1e999", std::nullopt},
            {"nan", std::nullopt},
        };

        for (const auto& c : cases)
            EXPECT_EQ (finiteNumberInText (c.text), c.number) << '"' << c.text << '"';
    }

} // namespace
} // namespace quillarbet

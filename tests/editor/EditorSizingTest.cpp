/*
 * Checks the arithmetic that sizes the editor before any window exists: a starting width is worked
 * out from the stored width and the height of the user area, and the height follows from that
 * width. Rows of one table run through both functions.
 */
#include "editor/EditorSizing.h"

#include <gtest/gtest.h>

namespace
{
using quillarbet::editorSize::heightForWidth;
using quillarbet::editorSize::startingWidth;

struct SizingCase
{
    const char* what;
    // An empty var means nothing is stored, which gives the default width of 960; text that isn't
    // a number ends at the lower bound of 533.
    juce::var storedWidth;
    // Without a value there is no main display, so no screen cap applies.
    std::optional<int> userAreaHeight;
    int width, height;
};

TEST (EditorSizing, StartingSizeFromStoredWidthAndScreen)
{
    // The rows fit a margin of 70 pixels and a ratio of 1900 to 1600, rounded down: 1040 - 70 =
    // 970, 970 / 1.1875 gives 816, and 816 * 1.1875 = 969.
    const SizingCase cases[] = {
        {"default, 1080-pixel screen less a 40-pixel bar", {}, 1040, 816, 969},
        {"default, tall screen", {}, 1400, 960, 1140},
        {"default, no main display", {}, std::nullopt, 960, 1140},
        {"too narrow", 200, 1400, 533, 632},
        {"too wide, screen tall enough", 5000, 1970, 1600, 1900},
        {"too wide, screen capped", 5000, 1969, 1599, 1898},
        {"a user area of 546 caps at the minimum", {}, 546, 400, 475},
        // Shorter screens keep the cap: the minimum size, never the default size.
        {"a user area of 545", {}, 545, 400, 475},
        {"a user area of 300", {}, 300, 400, 475},
        {"a user area shorter than the margin", {}, 40, 400, 475},
        {"not a number", "wide", 1400, 533, 632},
        {"number as text", "700", 1400, 700, 831},
        {"fractional", 700.9, 1400, 700, 831},
        {"negative", -50, std::nullopt, 533, 632},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int width = startingWidth (c.storedWidth, c.userAreaHeight);
        EXPECT_EQ (width, c.width);
        EXPECT_EQ (heightForWidth (width), c.height);
    }
}

} // namespace

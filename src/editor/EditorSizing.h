#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace quillarbet::editorSize
{

// The page's frame; the editor keeps its aspect ratio between these limits.
constexpr int frameWidth = 1600, frameHeight = 1900;
constexpr int minimumWidth = 400, minimumHeight = 475;
constexpr int defaultWidth = 960;
constexpr int smallestStoredWidth = 533;

// Room left above and below the editor on the main display (title bar, frame).
constexpr int screenMargin = 70;

/** The editor's starting width from the stored `ui_w` (void when absent; anything else
    converts as juce::var does, a non-number giving 0) and the height of the main
    display's user area in logical pixels (none without a main display). The stored
    width is clamped to 533..1600, then capped so the whole editor fits the user area
    less the margin, never below the 400-pixel minimum. Integer arithmetic throughout. */
int startingWidth (const juce::var& storedWidth, std::optional<int> userAreaHeight) noexcept;

/** The height that keeps the frame's aspect ratio at this width (truncating). */
constexpr int heightForWidth (int width) noexcept
{
    return width * frameHeight / frameWidth;
}

} // namespace quillarbet::editorSize

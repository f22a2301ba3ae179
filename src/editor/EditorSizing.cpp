#include "editor/EditorSizing.h"

namespace quillarbet::editorSize
{

int startingWidth (const juce::var& storedWidth, std::optional<int> userAreaHeight) noexcept
{
    int width = storedWidth.isVoid() ? defaultWidth : static_cast<int> (storedWidth);
    width = juce::jlimit (smallestStoredWidth, frameWidth, width);

    // The cap holds on every main display, also one too small for the minimum size:
    // there the editor opens at the minimum rather than taller than the screen.
    if (userAreaHeight.has_value())
        width = juce::jmin (width, (*userAreaHeight - screenMargin) * frameWidth / frameHeight);

    return juce::jmax (width, minimumWidth);
}

} // namespace quillarbet::editorSize

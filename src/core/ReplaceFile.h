#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** Replaces the file's content with the text as UTF-8 (no byte-order mark), creating
    its folder when missing. The text goes into a hidden temporary file beside the
    target, which is then renamed over it, so a reader finds either the old content or
    the whole new one, never a part. Returns false when anything failed; the target is
    then as it was and no temporary file is left behind. Not on the audio thread. */
bool replaceFileWithText (const juce::File& target, const juce::String& text);

} // namespace quillarbet

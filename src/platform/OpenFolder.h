#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** Shows the folder in the desktop's file manager: `xdg-open` with the folder's path as
    its one argument (juce::ChildProcess, no shell in between, so no character of the
    path has a meaning of its own). Returns whether the opener started; what it does
    then is the desktop's business. Children that have ended are reaped at the next
    call. Message thread. */
bool openFolderInFileManager (const juce::File& folder);

} // namespace quillarbet

#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** Makes sure the folder exists and only this user can enter it (mode 0700): creates it
    so when missing (its parent must exist), and takes the group's and others' rights
    away from one that this user owns already. A path that is a symbolic link, not a
    folder, or a folder of another user is refused. Returns true when the folder is
    ready. In place of a shared temporary folder, where names can be guessed and taken
    first. Any thread. */
bool makePrivateFolder (const juce::File& folder);

} // namespace quillarbet

#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** Moves a file to the desktop's trash, from where the user can restore it: the
    freedesktop.org trash in the user's data folder ($XDG_DATA_HOME/Trash, else
    ~/.local/share/Trash), whose `files` and `info` folders are created when missing.
    The `.trashinfo` record (original path and deletion time) is written first, under a
    name no other trashed file holds, then the file is moved beside it; when the move
    fails the record is taken back.

    Returns false, changing nothing, when the file is not there (a file already gone is
    not a success), is a folder, or the trash cannot be made or written. Message thread. */
bool moveFileToTrash (const juce::File& file);

/** The trash folder moveFileToTrash uses (its `files` and `info` folders below it);
    empty when the user's data folder cannot be determined. */
juce::File getTrashFolder();

} // namespace quillarbet

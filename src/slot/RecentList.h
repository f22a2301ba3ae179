#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** How many plug-ins the recent list keeps after an addition. */
inline constexpr int recentListLength = 5;

/** recent.txt is read only up to this size; a larger file counts as missing. Five ids
    are a few hundred bytes. */
inline constexpr size_t maxRecentFileBytes = 64u << 10;

/** Makes `id` the most recent entry: every entry equal to it (case-sensitive) goes, it
    goes to the front, and the list is cut to recentListLength. */
void makeMostRecent (juce::StringArray& list, const juce::String& id);

/** Replaces the file with the ids joined by CR LF, no line end after the last, UTF-8
    without a byte-order mark, through a temporary file beside it (a failure leaves the
    old file as it was). Creates the folder when missing. Returns false on failure. */
bool writeRecentList (const juce::File& file, const juce::StringArray& ids);

/** The ids a recent.txt holds: its lines (ended by CR, LF or CR LF) in file order,
    without those that are empty or hold only white space; not trimmed, not
    de-duplicated, not cut. Empty when the file is missing, unreadable or larger than
    maxRecentFileBytes. */
juce::StringArray readRecentList (const juce::File& file);

} // namespace quillarbet

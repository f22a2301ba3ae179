#pragma once

#include "editor/bridge/WebBridge.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace quillarbet
{

/** The page's files, embedded in the binary (every file of panel/), served by name.

    The name is the last element of the path ("/" alone is index.html) without its
    query; it is matched byte for byte against the embedded file names. The MIME type
    comes from the lower-cased extension (mimeTypeForName). A miss logs one "not found: "
    line with the path, made safe for the log, and returns nothing.

    Reads only constant tables: any thread, any number at once. */
std::optional<WebBridge::Resource> serveResource (const juce::String& path);

/** The MIME type served for a file name: by the part after the last "." (the whole
    name without one), lower-cased; text types and JSON get "; charset=utf-8";
    anything unknown is "application/octet-stream". */
juce::String mimeTypeForName (const juce::String& name);

} // namespace quillarbet

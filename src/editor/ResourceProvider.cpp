/*
 * Answers the page's requests from the files embedded in the binary. serveResource cuts the path
 * down to a file name, looks up its index and returns a copy of the bytes with their MIME type; a
 * path without a match is logged.
 */
#include "editor/ResourceProvider.h"

#include "core/Log.h"
#include "editor/PageText.h"

#include <BinaryData.h>

#include <cstring>

namespace quillarbet
{

namespace
{
    struct MimeType
    {
        const char* extension;
        const char* type;
    };

    constexpr MimeType mimeTypes[] = {
        {"html", "text/html"}, {"css", "text/css"},          {"js", "text/javascript"},
        {"png", "image/png"},  {"jpg", "image/jpeg"},        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},   {"json", "application/json"}, {"webp", "image/webp"},
    };

    juce::String resourceNameForPath (const juce::String& path)
    {
        if (path == "/")
            return "index.html";

        // Folders are dropped: "/img/knob.png?v=2" becomes "knob.png?v=2" here and "knob.png"
        // below.
        auto name = path.fromLastOccurrenceOf ("/", false, false);
        return name.upToFirstOccurrenceOf ("?", false, false);
    }

    // Compares original file names, since resource names are C++ identifiers without the dot. Both
    // tables share one order, so the index also fits namedResourceList.
    int indexOfFileName (const juce::String& name)
    {
        const auto* utf8 = name.toRawUTF8();

        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
            if (std::strcmp (BinaryData::originalFilenames[i], utf8) == 0)
                return i;

        return -1;
    }
} // namespace

juce::String mimeTypeForName (const juce::String& name)
{
    const auto extension = name.fromLastOccurrenceOf (".", false, false).toLowerCase();
    juce::String type = "application/octet-stream";

    for (const auto& known : mimeTypes)
        if (extension == known.extension)
            type = known.type;

    // "page.HTML" gives "text/html; charset=utf-8", while "a.png" stays "image/png".
    if (type.startsWith ("text/") || extension == "json")
        type << "; charset=utf-8";

    return type;
}

std::optional<WebBridge::Resource> serveResource (const juce::String& path)
{
    const auto name = resourceNameForPath (path);
    const int index = indexOfFileName (name);

    if (index >= 0)
    {
        int size = 0;

        if (const auto* bytes = BinaryData::getNamedResource (BinaryData::namedResourceList[index], size))
        {
            const auto* first = reinterpret_cast<const std::byte*> (bytes);
            return WebBridge::Resource{std::vector<std::byte> (first, first + size), mimeTypeForName (name)};
        }
    }

    writeLogLine ("not found: " + pageTextForLog (path));
    return std::nullopt;
}

} // namespace quillarbet

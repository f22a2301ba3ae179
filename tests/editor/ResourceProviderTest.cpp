/*
 * Checks the path from a requested address to the bytes embedded in the program. The resource
 * table is tested first, for its identifiers and its order, then the provider that picks a
 * resource by file name, gives it a MIME type and logs what it can't find. Expected bytes come
 * from the table itself or from the built font files. The tests of misses share one log file and
 * delete it before they read it.
 */
#include "editor/ResourceProvider.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using quillarbet::mimeTypeForName;
using quillarbet::serveResource;

juce::File logFile()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("QB_GUI_LOG", {}));
}

juce::String logText()
{
    return logFile().loadFileAsString();
}

// The bytes carry their own length, so the conversion doesn't look for a terminating zero.
juce::String asText (const quillarbet::WebBridge::Resource& resource)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (resource.data.data()), (int)resource.data.size());
}

// Rebuilds each identifier from its file name: dots and spaces become underscores, letters, digits
// and underscores stay, and the rest is dropped. PermanentMarker-Regular.ttf thus gives
// PermanentMarkerRegular_ttf.
TEST (ResourceTable, IdentifiersFollowFileNamesInByteOrder)
{
    ASSERT_GT (BinaryData::namedResourceListSize, 180);

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryData::originalFilenames[i]);
        SCOPED_TRACE (name);

        juce::String identifier;

        for (auto c : name)
            if (c == '.' || c == ' ')
                identifier += '_';
            else if (juce::CharacterFunctions::isLetterOrDigit (c) || c == '_')
                identifier += c;

        EXPECT_EQ (juce::String (BinaryData::namedResourceList[i]), identifier);

        if (i > 0)
        {
            // Strictly less, so a file name can't occur twice. Comparing bytes puts capitals
            // before small letters.
            EXPECT_LT (std::strcmp (BinaryData::originalFilenames[i - 1], BinaryData::originalFilenames[i]), 0);
        }
    }

    // The fonts come from the build tree, not panel/, and still take their places by name:
    // the marker font's capital first, the board font among the small names.
    EXPECT_STREQ (BinaryData::originalFilenames[0], "PermanentMarker-Regular.ttf");
}

TEST (ResourceTable, NamedResourceFindsIdentifiersOnly)
{
    int size = -1;
    const auto* plate = BinaryData::getNamedResource ("plate_jpg", size);
    ASSERT_NE (plate, nullptr);
    EXPECT_GT (size, 1000);
    EXPECT_EQ ((unsigned char)plate[0], 0xff); // JPEG start of image
    EXPECT_EQ ((unsigned char)plate[1], 0xd8);

    for (const char* wrong : {"plate.jpg", "Plate_jpg", "plate_jp", "", static_cast<const char*> (nullptr)})
    {
        // Reset to -1 each time, so the zero below must have been written by the failed lookup.
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (wrong, size), nullptr) << (wrong != nullptr ? wrong : "null");
        EXPECT_EQ (size, 0);
    }
}

// What follows the last dot decides, in either case: archive.tar.gz counts as gz. Extensions
// without a type of their own, jpeg among them, fall back to application/octet-stream.
TEST (ResourceProvider, MimeTypeByLowerCasedExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"INDEX.HTML", "text/html; charset=utf-8"},
        {"style.css", "text/css; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
        {"geometry.JSON", "application/json; charset=utf-8"},
        {"glow.png", "image/png"},
        {"plate.jpg", "image/jpeg"},
        {"photo.jpeg", "application/octet-stream"},
        {"knobs.webp", "image/webp"},
        {"silk.woff2", "font/woff2"},
        {"PermanentMarker-Regular.ttf", "font/ttf"},
        {"notes.txt", "application/octet-stream"},
        {"js", "text/javascript; charset=utf-8"}, // no dot: the whole name counts
        {"archive.tar.gz", "application/octet-stream"},
    };

    for (const auto& [name, type] : cases)
        EXPECT_EQ (mimeTypeForName (name), juce::String (type)) << name;
}

TEST (ResourceProvider, ServesByLastPathElementWithoutQuery)
{
    const auto root = serveResource ("/");
    ASSERT_TRUE (root.has_value());
    EXPECT_EQ (root->mimeType, "text/html; charset=utf-8");
    EXPECT_TRUE (asText (*root).contains ("<html"));

    int plateSize = 0;
    const auto* plateBytes = BinaryData::getNamedResource ("plate_jpg", plateSize);

    for (const char* path : {"/plate.jpg", "/plate.jpg?v=2", "/a/b/c/plate.jpg", "plate.jpg"})
    {
        SCOPED_TRACE (path);
        const auto plate = serveResource (path);
        ASSERT_TRUE (plate.has_value());
        EXPECT_EQ (plate->mimeType, "image/jpeg");
        ASSERT_EQ (plate->data.size(), (size_t)plateSize);
        EXPECT_EQ (std::memcmp (plate->data.data(), plateBytes, (size_t)plateSize), 0);
    }

    const auto knobs = serveResource ("/knobs.webp");
    ASSERT_TRUE (knobs.has_value());
    EXPECT_EQ (knobs->mimeType, "image/webp");
}

TEST (ResourceProvider, ServesTheBuiltFontsUnderTheirNames)
{
    // The folder is fixed when the test is compiled, so the embedded fonts are compared with the
    // files in that folder.
    const juce::File fontsFolder (QB_PANEL_FONTS_DIR);

    struct Font
    {
        const char* name;
        const char* identifier;
        const char* mimeType;
        // The first four bytes of the font file. One signature contains zero bytes, so it is
        // compared with memcmp and a fixed length, not as a string.
        const char* signature;
    };

    const Font fonts[] = {
        {"PermanentMarker-Regular.ttf", "PermanentMarkerRegular_ttf", "font/ttf", "\x00\x01\x00\x00"},
        {"silk.woff2", "silk_woff2", "font/woff2", "wOF2"},
    };

    for (const auto& font : fonts)
    {
        SCOPED_TRACE (font.name);
        juce::MemoryBlock built;
        ASSERT_TRUE (fontsFolder.getChildFile (font.name).loadFileAsData (built));
        // Rules out an empty or stub font, and guarantees the four bytes that the signature check
        // reads.
        ASSERT_GT (built.getSize(), 1000u);

        const auto served = serveResource (juce::String ("/") + font.name);
        ASSERT_TRUE (served.has_value());
        EXPECT_EQ (served->mimeType, font.mimeType);
        ASSERT_EQ (served->data.size(), built.getSize());
        EXPECT_EQ (std::memcmp (served->data.data(), built.getData(), built.getSize()), 0);
        EXPECT_EQ (std::memcmp (served->data.data(), font.signature, 4), 0);

        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (font.identifier, size), nullptr);
        EXPECT_EQ ((size_t)size, built.getSize());
    }
}

// File names are matched by case, unlike extensions in the MIME lookup, so /plate.JPG misses. A
// slash followed by a query misses too, though the slash alone is served. The log line shows the
// path as requested, query included.
TEST (ResourceProvider, MissesAreLoggedWithTheirPath)
{
    ASSERT_NE (logFile(), juce::File()) << "the test runs with QB_GUI_LOG set";

    for (const char* path : {"", "/?x=1", "/Index.html", "/plate.JPG", "/nothing.js"})
    {
        SCOPED_TRACE (path);
        logFile().deleteFile();
        EXPECT_FALSE (serveResource (path).has_value());
        EXPECT_TRUE (logText().endsWith ("  not found: " + juce::String (path) + "\r\n")) << logText();
    }
}

TEST (ResourceProvider, MissLogLineCannotBeForgedOrFlooded)
{
    logFile().deleteFile();

    // The line breaks try to start a log entry of their own, and the long tail tries to fill the
    // log.
    const auto forged =
        "/x\r\n1 Jan 2026 1:00:00am  editor opened at 1 x 1\n/" + juce::String::repeatedString ("z", 50000);
    EXPECT_FALSE (serveResource (forged).has_value());

    // The line end is trimmed first, so that one entry counts as one line.
    const auto lines = juce::StringArray::fromLines (logText().trimEnd());
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].contains ("not found: /x??1 Jan 2026")) << lines[0];
    // Leaves room for the time stamp and a shortened path, far below the 50000 characters sent.
    EXPECT_LT (lines[0].length(), 300);
}

} // namespace

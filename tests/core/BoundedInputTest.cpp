/*
 * Checks that JSON, XML and saved plug-in states are held to limits on size and nesting, and that
 * text over a limit is refused before JUCE's recursive parsers see it. The first tests call the
 * two scanners alone, with limits small enough to sit just under and just over. The later ones go
 * through the parse and read functions, which answer refused, malformed and unreadable input alike
 * with an empty optional or a null pointer. Accepted input is looked into as well, so refusing
 * everything would not pass.
 */
#include "core/BoundedInput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "../support/StateBytes.h"
#include "files/TempFolder.h"

#include <gtest/gtest.h>

using namespace quillarbet;

namespace
{
juce::String repeated (const char* piece, int times)
{
    return juce::String::repeatedString (piece, times);
}

juce::String nestedJson (int depth)
{
    return test::nestedText ("[", "]", depth);
}

juce::String nestedXml (int depth)
{
    return test::nestedText ("<a>", "</a>", depth);
}

// At most 1000 bytes and four open levels, both inclusive: 1000 characters pass and 1001 do not,
// depth 4 passes and depth 5 does not.
constexpr InputLimits fourDeep{1000, 4};
} // namespace

// Objects and arrays share one depth count: {"a": {"b": [[1]]}} opens two braces and two brackets,
// which makes 4 and passes; one more bracket makes 5. The scan only measures, so malformed text
// can still be within the limits.
TEST (BoundedInput, JsonNestingIsCountedOutsideStringsAndComments)
{
    const struct
    {
        juce::String text;
        bool within;
    } cases[]{
        {nestedJson (4), true},
        {nestedJson (5), false},
        {R"({"a": {"b": [[1]]}})", true},
        {R"({"a": {"b": [[[1]]]}})", false},
        {R"(["[[[[[[", "{{{{{{"])", true},        // brackets inside strings
        {R"(["\"[[[[[[", "\\", [[[1]]]])", true}, // escaped quotes and backslashes
        {R"(["\\"[[[[[[)", false},                // the string ended before the brackets
        {R"(['[[[[[[', "'"])", true},             // JUCE's parser reads single-quoted strings
        {R"(['"', [[[[1]]]], '"'])", false},      // a double quote inside one hides nothing
        {"[1, // [[[[[[\n 2]", true},
        {"[1, /* [[[[[[ */ 2]", true},
        {"[1, /* [[[[[[ ", true}, // the parser refuses it; nesting is not the question
        {"", true},
        {repeated ("x", 1000), true},
        {repeated ("x", 1001), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (isJsonWithinLimits (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8(), fourDeep), c.within)
            << c.text.substring (0, 60);
}

// Only elements left open add a level, so an empty e inside a, b, c and d still makes 4. A tag end
// inside a quoted attribute does not close the tag. Unlike the JSON scan, this one refuses
// unfinished comments and attribute values, and also entity declarations. The last two rows hold 3
// + 993 = 996 and 3 + 998 = 1001 bytes.
TEST (BoundedInput, XmlNestingIsCountedOverElementsOnly)
{
    const struct
    {
        juce::String text;
        bool within;
    } cases[]{
        {nestedXml (4), true},
        {nestedXml (5), false},
        {"<?xml version=\"1.0\"?><a><b/><b/><b><c><d/></c></b></a>", true},
        {"<a><b><c><d><e/></d></c></b></a>", true}, // an empty element opens nothing
        {"<a x=\"/>\"><b x='>'><c><d><e>t</e></d></c></b></a>", false},
        {"<a><!-- <b><c><d><e> --><![CDATA[<b><c><d><e>]]></a>", true},
        {"<a><?pi <b><c><d><e> ?></a>", true},
        {"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", false},
        {"<a><!ENTITY x \"y\"></a>", false},
        {"<a><!-- never closed <b>", false},
        {"<a x=\"never closed>", false},
        {"no markup at all", true},
        {"<a>" + repeated ("x", 993), true},
        {"<a>" + repeated ("x", 998), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (isXmlWithinLimits (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8(), fourDeep), c.within)
            << c.text.substring (0, 60);
}

TEST (BoundedInput, TextsTooDeepForJucesParsersAreRefusedBeforeParsing)
{
    // Either would overflow the stack in JUCE's recursive parsers.
    const InputLimits roomy{1u << 22, 32};
    // Depth is what refuses these texts: 100000 bracket pairs are about 200000 bytes, well below
    // the 4194304 allowed, but far deeper than 32.
    EXPECT_FALSE (parseBoundedJson (nestedJson (100000), roomy).has_value());
    // The double quote inside single quotes must not open a string for the scan. If it did, the
    // brackets after it would go uncounted and the deep text would reach the parser.
    EXPECT_FALSE (parseBoundedJson ("['\"', " + nestedJson (100000) + ", '\"']", roomy).has_value());
    EXPECT_EQ (parseBoundedXml (nestedXml (30000), roomy), nullptr);

    const auto json = parseBoundedJson (R"({"v": 1, "mods": {"ts_diodes": 2}})", roomy);
    ASSERT_TRUE (json.has_value());
    EXPECT_EQ ((int)json->getProperty ("mods", {}).getProperty ("ts_diodes", {}), 2);

    // Within both limits but cut short, so the parser's own failure has to come back as no value,
    // while an empty array is a proper result.
    EXPECT_FALSE (parseBoundedJson ("{\"v\": ", roomy).has_value());
    EXPECT_TRUE (parseBoundedJson ("[]", roomy).has_value());

    const auto xml = parseBoundedXml ("<params><PARAM id=\"out\" value=\"3\"/></params>", roomy);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("PARAM")->getStringAttribute ("id"), "out");
    EXPECT_EQ (parseBoundedXml ("<params><PARAM", roomy), nullptr);
}

TEST (BoundedInput, BinaryStatesAreReadAsJuceWritesThem)
{
    juce::XmlElement tree ("params");
    tree.createNewChildElement ("PARAM")->setAttribute ("id", "out");
    juce::MemoryBlock written;
    juce::AudioProcessor::copyXmlToBinary (tree, written);

    const auto read = parseBoundedBinaryXml (written.getData(), written.getSize(), stateInputLimits);
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->isEquivalentTo (&tree, false));

    // A length field that claims more than the bytes given reads only what is there.
    juce::MemoryBlock overclaimed (written);
    *static_cast<juce::uint32*> (juce::addBytesToPointer (overclaimed.getData(), 4)) = 0x7fffffff;
    // The length at offset 4 now claims 2147483647 bytes. The reader has to cap it at the size
    // passed in, and then still finds the complete text.
    EXPECT_NE (parseBoundedBinaryXml (overclaimed.getData(), overclaimed.getSize(), stateInputLimits), nullptr);

    const auto deepBlob = test::stateBytesOfText ("<params>" + nestedXml (30000) + "</params>");
    EXPECT_EQ (parseBoundedBinaryXml (deepBlob.getData(), deepBlob.getSize(), stateInputLimits), nullptr);

    // The rows stop at different points: no bytes at all, the eight header bytes with no text
    // after them, and XML text without a header.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } refused[]{
        {"empty", {}},
        {"header only", juce::MemoryBlock (written.getData(), 8)},
        {"no magic number", juce::MemoryBlock ("<params/>", 9)},
    };

    for (const auto& c : refused)
        EXPECT_EQ (parseBoundedBinaryXml (c.bytes.getData(), c.bytes.getSize(), stateInputLimits), nullptr) << c.name;
}

TEST (BoundedInput, FilesLargerThanTheLimitAreNotRead)
{
    const test::TempFolder temp;
    const auto file = temp.folder.getChildFile ("names.json");

    ASSERT_TRUE (file.replaceWithText (R"({"names": {}})"));
    // The text is 13 bytes long, so a limit of 13 reads it and 12 does not. A missing file and a
    // folder give no value either.
    EXPECT_EQ (readBoundedTextFile (file, 13).value_or ("none"), R"({"names": {}})");
    EXPECT_FALSE (readBoundedTextFile (file, 12).has_value());
    EXPECT_FALSE (readBoundedTextFile (temp.folder.getChildFile ("missing.json"), 100).has_value());
    EXPECT_FALSE (readBoundedTextFile (temp.folder, 100).has_value());

    ASSERT_TRUE (file.replaceWithText (nestedJson (100000)));
    EXPECT_FALSE (readBoundedJsonFile (file, settingsJsonLimits).has_value());

    ASSERT_TRUE (file.replaceWithText ("<PLUGINS><PLUGIN name=\"Amp\"/></PLUGINS>"));
    const auto xml = readBoundedXmlFile (file, listInputLimits);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("PLUGIN")->getStringAttribute ("name"), "Amp");
}

// A bundle's moduleinfo.json as the finder reads it: hand-written files with comments and
// trailing commas, instruments, broken and hostile files, all without loading any code.
#include "FinderRig.h"

#include "slot/ModuleInfo.h"
#include "slot/RelaxedJson.h"

#include <sys/stat.h>

using namespace quillarbet;

namespace
{
struct Read
{
    FoundPlugin entry;
    bool instrument = false;
};

/** readModuleInfo on a bundle named Fixture Bundle that holds the text. */
Read readBundle (const juce::String& moduleInfo)
{
    const auto folder = juce::File ("~/bundles");
    const auto bundle = makeBundle (folder, "Fixture Bundle", moduleInfo);
    Read read;
    read.entry.name = "Fixture Bundle";
    readModuleInfo (bundle, read.entry, read.instrument);
    folder.deleteRecursively();
    return read;
}
} // namespace

TEST (RelaxedJson, CommentsAndTrailingCommasGoOutsideStringsOnly)
{
    const struct
    {
        const char* text;
        const char* stripped; // nullptr: refused
    } cases[]{
        {R"({"a": 1,})", R"({"a": 1})"},
        {"[1, 2 ,\n ]", "[1, 2 \n ]"},
        {"[1, // two\n 2]", "[1,  2]"},
        {"[1 /* one */, 2]", "[1  , 2]"},
        {"[1, /* c */ ]", "[1  ]"}, // a comma before a comment and the bracket
        {"[1, // c\n]", "[1  ]"},   // the same with a line comment
        {R"(["a, ]", "b // c", "d /* e */",])", R"(["a, ]", "b // c", "d /* e */"])"},
        {R"(["\", ]",])", R"(["\", ]"])"}, // an escaped quote does not end the string
        {R"(['x, ]', "y",])", R"(['x, ]', "y"])"},
        {"[1,2]", "[1,2]"},
        {"[1,", "[1,"}, // not the scanner's to refuse: JUCE's parser will
        {R"(["open)", nullptr},
        {"[1 /* open", nullptr},
        {"[1, /* open", nullptr},
    };

    for (const auto& c : cases)
    {
        const auto stripped = stripCommentsAndTrailingCommas (c.text, std::strlen (c.text));
        ASSERT_EQ (stripped.has_value(), c.stripped != nullptr) << c.text;

        if (stripped.has_value())
        {
            EXPECT_EQ (*stripped, c.stripped) << c.text;
        }
    }
}

TEST (RelaxedJson, TextsOverTheLimitsAreRefusedBeforeParsing)
{
    const InputLimits limits{1000, 4};
    EXPECT_TRUE (parseRelaxedJson ("[[[[1,],],],] // four", limits).has_value());
    EXPECT_FALSE (parseRelaxedJson ("[[[[[1]]]]]", limits).has_value());
    EXPECT_FALSE (parseRelaxedJson ("[\"" + juce::String::repeatedString ("x", 1000) + "\"]", limits).has_value());
    EXPECT_FALSE (parseRelaxedJson ("{\"a\": }", limits).has_value());
}

TEST (ModuleInfo, DescriptionsGiveNameMakerAndInstrumentFlag)
{
    const struct
    {
        const char* fixture;
        const char* name;
        const char* maker;
        bool instrument;
    } cases[]{
        // Only audio-module classes count; the first gives name and maker.
        {"effect.json", "Crunch Box", "Fixture Audio", false},
        {"instrument.json", "Fixture Synth", "Fixture Audio", true},
        {"instrument-and-effect.json", "Pair Keys", "Fixture Audio", false},
        {"commented.json", "Comma, } and // Kept", "Block // Not A Comment", false},
        // An empty name keeps the bundle's; an empty vendor falls back to the factory's.
        {"factory-vendor.json", "Fixture Bundle", "Factory Only Audio", false},
        // Unusable descriptions change nothing: the bundle is an effect of its file name.
        {"broken.json", "Fixture Bundle", "", false},
        {"not-an-object.json", "Fixture Bundle", "", false},
        {"hidden-deep.json", "Fixture Bundle", "", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        const auto read = readBundle (moduleInfoFixture (c.fixture).loadFileAsString());
        EXPECT_EQ (read.entry.name, c.name);
        EXPECT_EQ (read.entry.maker, c.maker);
        EXPECT_EQ (read.instrument, c.instrument);
    }
}

TEST (ModuleInfo, ASubCategoryThatContainsInstrumentInAnyCaseMakesAnInstrument)
{
    const struct
    {
        const char* subCategory;
        bool instrument;
    } cases[]{
        {"Instrument", true}, {"Instrument|Synth", true}, {"instrument sampler", true}, {"Fx|INSTRUMENT", true},
        {"Fx", false},        {"Synth", false},           {"Instrumen", false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (readBundle (describeClass ("Keys", "Fixture Audio", c.subCategory)).instrument, c.instrument)
            << c.subCategory;
}

TEST (ModuleInfo, FilesThatAreTooLargeOrNotFilesAreNotRead)
{
    // Over the size limit, though valid: never read into memory.
    const auto padded = describeClass ("Too Large", "Fixture Audio") +
                        juce::String::repeatedString (" ", (int)moduleInfoLimits.maxBytes);
    const auto large = readBundle (padded);
    EXPECT_EQ (large.entry.name, "Fixture Bundle");
    EXPECT_EQ (large.entry.maker, "");

    // A pipe in the file's place would block a reader that opened it until a writer came.
    const auto folder = juce::File ("~/bundles");
    const auto bundle = makeBundle (folder, "Piped");
    const auto resources = bundle.getChildFile ("Contents/Resources");
    ASSERT_TRUE (resources.createDirectory());
    ASSERT_EQ (::mkfifo (resources.getChildFile ("moduleinfo.json").getFullPathName().toRawUTF8(), 0600), 0);

    FoundPlugin entry{"", "Piped", "", "VST3"};
    bool instrument = false;
    readModuleInfo (bundle, entry, instrument);
    EXPECT_EQ (entry.name, "Piped");
    EXPECT_FALSE (instrument);

    // A folder in the file's place.
    resources.getChildFile ("moduleinfo.json").deleteFile();
    ASSERT_TRUE (resources.getChildFile ("moduleinfo.json").createDirectory());
    readModuleInfo (bundle, entry, instrument);
    EXPECT_EQ (entry.name, "Piped");

    folder.deleteRecursively();
}

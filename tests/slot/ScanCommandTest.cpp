// The scan child's command line and its answer file, as the parent writes and reads them.
#include "SlotRig.h"

#include "core/BoundedInput.h"
#include "slot/ScanAnswer.h"
#include "slot/ScanCommand.h"

using namespace quillarbet;

namespace
{
const juce::File fixtures = juce::File (QB_SLOT_FIXTURES).getChildFile ("scan");
// The path the answers are filtered by. Descriptions written below have to carry the same one, or
// readScanAnswer drops them.
const juce::String asked = "/opt/fixture/Asked.vst3";

// Reads an answer the way the parent does, for the format VST3 and the asked file, and gives the
// names of what was accepted. A refused or missing file leaves the types empty, so it shows up as
// an empty list. The names are copied out because the descriptions die with the OwnedArray.
juce::StringArray namesIn (const juce::File& answer)
{
    juce::OwnedArray<juce::PluginDescription> types;
    readScanAnswer (answer, "VST3", asked, types);
    juce::StringArray names;

    for (const auto* type : types)
        names.add (type->name);

    return names;
}
} // namespace

TEST (ScanCommand, TheChildsCommandLineIsTheProgramTheSwitchAndThreeItems)
{
    // The path with a space stays one item without quotes, because the command is a list of
    // arguments and not a line for a shell.
    EXPECT_EQ (makeScanCommand ("/usr/bin/Quillarbet", "VST3", "/a b/Amp.vst3", "/t/types.xml"),
               juce::StringArray ({"/usr/bin/Quillarbet", "--qb-scan", "VST3", "/a b/Amp.vst3", "/t/types.xml"}));
}

TEST (ScanCommand, CountsOnlyAsTheFirstArgumentWithExactlyThreeAfterItAndAnXmlOutput)
{
    // Apart from the empty one, each refused row breaks a single rule of the accepted form, so a
    // failure points at the rule. The switch must match in case while the ending .xml need not,
    // and only the last ending counts: types.xml.sh is refused.
    const struct
    {
        juce::StringArray parameters;
        bool scan;
    } cases[]{
        {{"--qb-scan", "VST3", "/a/Amp.vst3", "/t/types.xml"}, true},
        {{"--qb-scan", "VST3", "/a/Amp.vst3", "/t/TYPES.XML"}, true},
        {{"--qb-scan", "VST3", "/a/Amp.vst3"}, false},                         // two items
        {{"--qb-scan", "VST3", "/a/Amp.vst3", "/t/types.xml", "more"}, false}, // four
        {{"-v", "--qb-scan", "VST3", "/a/Amp.vst3", "/t/types.xml"}, false},   // not first
        {{"--QB-SCAN", "VST3", "/a/Amp.vst3", "/t/types.xml"}, false},
        {{"--qb-scan", "VST3", "/a/Amp.vst3", "/home/u/.bashrc"}, false}, // would be replaced
        {{"--qb-scan", "VST3", "/a/Amp.vst3", "/t/types.xml.sh"}, false},
        {{"--qb-scan", "VST3", "/a/Amp.vst3", "types.xml"}, false}, // not a full path
        {{"--qb-scan", "", "/a/Amp.vst3", "/t/types.xml"}, false},
        {{"--qb-scan", "VST3", "", "/t/types.xml"}, false},
        {{}, false},
    };

    for (const auto& c : cases)
    {
        const auto request = readScanCommand (c.parameters);
        EXPECT_EQ (request.has_value(), c.scan) << c.parameters.joinIntoString (" ");

        // An optional without a value must not be dereferenced, so the fields are compared for
        // accepted rows only.
        if (request.has_value())
        {
            // Index 0 holds the switch, so the three items start at 1.
            EXPECT_EQ (request->formatName, c.parameters[1]);
            EXPECT_EQ (request->fileOrIdentifier, c.parameters[2]);
            EXPECT_EQ (request->outputPath, c.parameters[3]);
        }
    }
}

TEST (ScanAnswer, OnlyDescriptionsOfTheFileAndFormatAskedForAreTaken)
{
    // Another file, another format and an element that is no description are dropped; the
    // same file with a trailing slash is the same file.
    EXPECT_EQ (namesIn (fixtures.getChildFile ("answer-mixed.xml")),
               juce::StringArray ({"Asked For", "Same File Spelt Otherwise"}));

    // None of these may yield part of a list: an answer that can't be accepted as a whole gives no
    // types.
    for (const auto* name : {"answer-doctype.xml", "answer-wrong-root.xml", "answer-truncated.xml", "missing.xml"})
        EXPECT_TRUE (namesIn (fixtures.getChildFile (name)).isEmpty()) << name;
}

TEST (ScanAnswer, AnAnswerLargerThanTheListLimitIsNotRead)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("answers");
    const auto answer = folder.getChildFile ("large.xml");
    ASSERT_TRUE (folder.createDirectory());

    auto text = fixtures.getChildFile ("answer-mixed.xml").loadFileAsString();
    // The padding is an XML comment placed inside the root element, so the text stays well formed
    // and still holds the two descriptions that the mixed answer yields. Its size is then the one
    // reason to get nothing back. The padding alone has maxBytes characters, so the file as a
    // whole is over the limit.
    text = text.replace ("</PLUGINS>", "<!-- " + juce::String::repeatedString ("x", (int)listInputLimits.maxBytes) +
                                           " -->\r\n</PLUGINS>");
    ASSERT_TRUE (answer.replaceWithText (text));
    EXPECT_TRUE (namesIn (answer).isEmpty());

    folder.deleteRecursively();
}

TEST (ScanAnswer, TheChildWritesWhatTheParentReadsBack)
{
    // The folder is not created here, so writeScanAnswer has to make it.
    const auto answer =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("answer/types.xml");
    juce::OwnedArray<juce::PluginDescription> written, read;

    for (const auto* name : {"First", "Second"})
    {
        // The array owns the new description and deletes it; add returns the same pointer for
        // filling in.
        auto* type = written.add (new juce::PluginDescription());
        type->name = name;
        type->pluginFormatName = "VST3";
        type->fileOrIdentifier = asked;
        // The size is taken after the add, so the ids are 1 and 2. Both descriptions name the same
        // file, and isDuplicateOf tells them apart by this id.
        type->uniqueId = written.size();
    }

    ASSERT_TRUE (writeScanAnswer (answer, written));
    const auto text = answer.loadFileAsString();
    // The text is compared with its line ends, since the answer is written with CR LF on every
    // platform.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("\r\n<PLUGINS>\r\n  <PLUGIN name=\"First\"")) << text;

    readScanAnswer (answer, "VST3", asked, read);
    // The elements are read by index below, so a short list has to end the test here.
    ASSERT_EQ (read.size(), 2);
    EXPECT_TRUE (read[0]->isDuplicateOf (*written[0]));
    EXPECT_TRUE (read[1]->isDuplicateOf (*written[1]));

    // No types: an empty element.
    ASSERT_TRUE (writeScanAnswer (answer, {}));
    const auto empty = juce::parseXML (answer);
    // parseXML gives null for text it can't parse; an answer without types must still be a valid
    // document and not an empty file.
    ASSERT_NE (empty, nullptr);
    EXPECT_TRUE (empty->hasTagName ("PLUGINS"));
    EXPECT_EQ (empty->getNumChildElements(), 0);

    answer.getParentDirectory().deleteRecursively();
}

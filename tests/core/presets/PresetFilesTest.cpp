// The preset file: what is written, what older and foreign files load as, and what a
// damaged or hostile file does (it gives the message and changes no setting, at once).

#include "PresetFixture.h"

#include "core/BoundedInput.h"
#include "core/PresetOperations.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
using PresetFiles = PresetTest;
using StandalonePresetFiles = StandalonePresetTest;

// Gives null, with a failure recorded, when the file does not parse. EXPECT_NE does not end the
// test, so a caller must check the pointer before using it.
std::unique_ptr<juce::XmlElement> parsed (const juce::File& file)
{
    auto xml = juce::parseXML (file);
    EXPECT_NE (xml, nullptr) << file.getFullPathName();
    return xml;
}

// Keeps the order of the attributes in the file, which lets the tests check that preset_version
// comes last.
juce::StringArray attributeNames (const juce::XmlElement& xml)
{
    juce::StringArray names;

    for (int i = 0; i < xml.getNumAttributes(); ++i)
        names.add (xml.getAttributeName (i));

    return names;
}

// Text nested `levels` deep, as a hostile file would hold it.
juce::String nestedXml (int levels)
{
    // Two levels give <params><a><a></a></a></params>, three elements deep with the root. So
    // passing the depth limit itself as levels makes a document one element deeper than the limit.
    juce::String text ("<params>");

    for (int i = 0; i < levels; ++i)
        text << "<a>";

    for (int i = 0; i < levels; ++i)
        text << "</a>";

    return text + "</params>";
}
} // namespace

TEST_F (PresetFiles, AWrittenPresetHoldsTheSoundAndVersionOneOnly)
{
    setParameter ("ts_drive", 0.3f);
    setMod ("ts_tone_cap", 2);
    auto& state = processor->parameters.state;
    // The state now mixes what must travel (the sound, the mods, the knob memory) with what must
    // stay behind (bindings, page settings, the slot and the preset's own name). Each is given a
    // value, so that one written by mistake would show in the file.
    state.setProperty ("midi", "ts_on:1:1:80:0", nullptr);
    state.setProperty ("ui", "{}", nullptr);
    state.setProperty ("ui_w", 900, nullptr);
    state.setProperty ("diag", true, nullptr);
    state.setProperty ("preset_name", "old", nullptr);
    state.setProperty ("slot_state", "3.abc", nullptr);
    state.setProperty ("mem_ts_ver_1", "0.5000,0.5000,0.5000", nullptr);

    // The writers run in this order on one processor and build on each other: the second needs the
    // path that the first made current. Each returns the file it wrote, for the same checks below.
    const std::pair<const char*, std::function<juce::File()>> writers[]{
        {"save as", [this] { return save ("A"); }},
        {"save over the current preset",
         [this] { return (processor->writePreset (processor->presetPath), processor->presetPath); }},
        {"save as over another",
         [this]
         {
             // Saving B makes it the current preset, so the next line writes over A, an existing
             // preset that is not the current one.
             save ("B");
             EXPECT_EQ (processor->savePresetAs ("A", true), "");
             return processor->presetPath;
         }},
    };

    for (const auto& [name, write] : writers)
    {
        SCOPED_TRACE (name);
        const auto file = write();
        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
        // Once every CR LF is taken out, a newline that is still there must have been a lone LF.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "CR LF line ends";

        const auto xml = parsed (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "params");

        const auto names = attributeNames (*xml);
        EXPECT_EQ (names[names.size() - 1], "preset_version");
        EXPECT_EQ (xml->getStringAttribute ("preset_version"), "1");
        // The text is compared exactly: only the mod set above is listed, and its value, a double,
        // is written as 2 without decimals.
        EXPECT_EQ (xml->getStringAttribute ("mods"), R"({"v": 1, "mods": {"ts_tone_cap": 2}})");
        EXPECT_EQ (xml->getStringAttribute ("mem_ts_ver_1"), "0.5000,0.5000,0.5000") << "the knob memory travels";

        for (const auto* absent : {"midi", "ui", "ui_w", "diag", "preset", "preset_edited", "preset_name", "amp",
                                   "slot_desc", "slot_state", "slot_bypass"})
            EXPECT_FALSE (xml->hasAttribute (absent)) << absent << " in the plug-in's preset";

        EXPECT_EQ (xml->getChildByAttribute ("id", "in_volts"), nullptr) << "the interface level stays out";
        EXPECT_NE (xml->getChildByAttribute ("id", "ts_drive"), nullptr);
        // The count catches a child element that the checks by name would miss. Adding or removing
        // a saved parameter changes this number.
        EXPECT_EQ (xml->getNumChildElements(), 23);
    }
}

TEST_F (StandalonePresetFiles, TheStandalonesPresetCarriesTheAmpSlot)
{
    // Set to true so that the "1" expected below has to come from this flag.
    processor->slotBypassed = true;
    const auto xml = parsed (save ("A"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("amp"), "1");
    EXPECT_EQ (xml->getStringAttribute ("slot_bypass"), "1");
    EXPECT_FALSE (xml->hasAttribute ("slot_desc")) << "the slot is empty";
    const auto names = attributeNames (*xml);
    EXPECT_EQ (names[names.size() - 1], "preset_version");
}

TEST_F (PresetFiles, PresetsOfOlderBuildsAndOtherHandsLoad)
{
    struct Case
    {
        const char* fixture;
        float drive; // normalised ts_drive after the load
        // The mod's own value, not a normalised one, as mod() reads it.
        double toneCap;
    };

    // All of these files hold the same drive and tone cap, so the cases differ only in what
    // surrounds the sound: the root's spelling, settings that do not belong in a preset, and the
    // amp slot.
    const Case cases[]{
        {"plugin-1.1.0.xml", 0.75f, 2},          {"root-in-capitals.xml", 0.75f, 2},
        {"foreign-transients.xml", 0.75f, 2},    {"standalone-with-amp.xml", 0.75f, 2},
        {"standalone-empty-slot.xml", 0.75f, 2},
    };

    auto& state = processor->parameters.state;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        const auto file = writeFile (root.getChildFile ("User").getChildFile (c.fixture),
                                     presetFixture (c.fixture).loadFileAsString());

        // Set up again for each file, before its load. These are values a preset must not touch,
        // so whatever the load took from the file, or from an earlier pass, would show in the
        // checks below.
        setParameter ("in_volts", 0.3f);
        state.setProperty ("midi", "ts_on:1:1:80:0", nullptr);
        state.removeProperty ("ui", nullptr);
        processor->slotBypassed = false;

        EXPECT_EQ (processor->loadPreset (file), "");
        EXPECT_NEAR (parameter ("ts_drive"), c.drive, 1.0e-4f);
        EXPECT_EQ (mod ("ts_tone_cap"), c.toneCap);
        EXPECT_NEAR (parameter ("in_volts"), 0.3f, 1.0e-4f) << "the file's interface level is not taken";
        EXPECT_EQ (property ("midi").toString(), "ts_on:1:1:80:0") << "nor its bindings";
        EXPECT_FALSE (state.hasProperty ("ui")) << "nor the page's settings";
        EXPECT_EQ (property ("preset").toString(), "User/" + juce::String (c.fixture));
        EXPECT_FALSE (processor->slotBypassed.load()) << "the plug-in keeps its slot's bypass";
        EXPECT_FALSE (processor->isPresetEdited());
        EXPECT_FALSE (processor->presetEditedFlag) << "the file's preset_edited is not taken";
        EXPECT_EQ (state.getType().toString(), "params");
    }

    // The first file in the table carries this property, as the reload below shows. Finding it
    // empty here means that a later load cleared it instead of letting one preset's knob memory
    // leak into the next.
    EXPECT_EQ (property ("mem_s1_model_0").toString(), "") << "the last preset had no knob memory";
    processor->loadPreset (root.getChildFile ("User/plugin-1.1.0.xml"));
    EXPECT_EQ (property ("mem_s1_model_0").toString(), "0.8000,0.7000,0.8000,0.0000");
}

TEST_F (StandalonePresetFiles, AnAmpThatIsNotThereIsReportedAndTheRestLoads)
{
    const auto file = root.getChildFile ("User/standalone-with-amp.xml");
    writeFile (file, presetFixture ("standalone-with-amp.xml").loadFileAsString());

    // A message does not mean a refused load here: the drive, the bypass and the current path are
    // all taken from the file, and only the amp is left out.
    EXPECT_EQ (processor->loadPreset (file), "Amp isn't installed, so the amp was left as it was.");
    EXPECT_NEAR (parameter ("ts_drive"), 0.75f, 1.0e-4f);
    EXPECT_TRUE (processor->slotBypassed.load()) << "a preset with the amp brings its bypass";
    EXPECT_EQ (processor->presetPath, file) << "the preset is current, without its amp";
    EXPECT_EQ (newLogLines()[newLogLines().size() - 1],
               "preset: loaded " + file.getFullPathName() + " (Amp isn't installed, so the amp was left as it was.)");

    // The plug-in's own preset leaves the standalone program's slot and bypass alone.
    const auto plugin =
        writeFile (root.getChildFile ("User/p.xml"), presetFixture ("plugin-1.1.0.xml").loadFileAsString());
    // The load above left the bypass on. Turning it off first makes a change by the plug-in's
    // preset visible.
    processor->slotBypassed = false;
    EXPECT_EQ (processor->loadPreset (plugin), "");
    EXPECT_FALSE (processor->slotBypassed.load());

    const auto empty =
        writeFile (root.getChildFile ("User/e.xml"), presetFixture ("standalone-empty-slot.xml").loadFileAsString());
    // An empty slot names no amp to look for, so there is no message, yet the file still brings
    // its bypass, unlike the plug-in's preset above.
    EXPECT_EQ (processor->loadPreset (empty), "");
    EXPECT_TRUE (processor->slotBypassed.load());
}

// A bad file, wherever it comes from, is no preset: the message, no setting changed,
// nothing logged, and at once (a pipe is never opened).
TEST_F (PresetFiles, ABadFileIsNoPresetAndChangesNothing)
{
    const auto user = root.getChildFile ("User");
    user.createDirectory();

    // Each case is a function, so its file is made in its own turn, under its own trace, and after
    // the preset that has to stay current is saved.
    const std::pair<const char*, std::function<juce::File()>> cases[]{
        {"not XML", [] { return presetFixture ("not-xml.xml"); }},
        {"truncated", [] { return presetFixture ("truncated.xml"); }},
        {"the wrong root", [] { return presetFixture ("wrong-root.xml"); }},
        {"empty", [user] { return writeFile (user.getChildFile ("empty.xml"), ""); }},
        {"nested 10,000 levels deep", [user] { return writeFile (user.getChildFile ("deep.xml"), nestedXml (10000)); }},
        {"nested just past the limit",
         [user] { return writeFile (user.getChildFile ("deeper.xml"), nestedXml (stateInputLimits.maxDepth)); }},
        {"a document type with entities",
         [user]
         {
             // This is well formed and has the right root, so the document type with its entity is
             // what sets it apart from a plain file.
             return writeFile (user.getChildFile ("entities.xml"),
                               "<?xml version=\"1.0\"?><!DOCTYPE params [<!ENTITY a \"aaaa\">]><params x=\"&a;\"/>");
         }},
        {"larger than the limit",
         [user]
         {
             const auto file = writeFile (user.getChildFile ("large.xml"), "<params/>");
             // resize_file fills up with zero bytes to one byte past the limit, so the test need
             // not build a text of that size.
             std::filesystem::resize_file (file.getFullPathName().toStdString(), stateInputLimits.maxBytes + 1);
             return file;
         }},
        {"a pipe",
         [user]
         {
             const auto file = user.getChildFile ("pipe.xml");
             // Opening a pipe to read normally waits until something opens it to write, and
             // nothing here does. A load that opened it would hang.
             EXPECT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
             return file;
         }},
        {"a folder",
         [user]
         {
             const auto folder = user.getChildFile ("folder.xml");
             folder.createDirectory();
             return folder;
         }},
        {"missing", [user] { return user.getChildFile ("missing.xml"); }},
        {"a link to a device",
         [user]
         {
             const auto link = user.getChildFile ("zero.xml");
             // /dev/zero has no end, so a load that followed the link and read until the end of
             // the file would never return.
             EXPECT_EQ (symlink ("/dev/zero", link.getFullPathName().toRawUTF8()), 0);
             return link;
         }},
    };

    setParameter ("ts_drive", 0.123f);
    // Saving first gives the processor a current path and baseline, so a failed load that cleared
    // them would be noticed.
    const auto a = save ("A");

    for (const auto& [name, make] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = make();
        // The snapshots are taken after the case's file is made and before the load starts, so a
        // difference afterwards can only come from the load.
        const auto settings = settingsOf (*processor);
        const auto before = CurrentPreset::of (*processor);
        const int logged = newLogLines().size();

        // A pipe that blocked the load would be let go by a writer after the time-out.
        auto loading = std::async (std::launch::async, [&] { return processor->loadPreset (file); });

        // The load runs on its own thread so that this one can time it. A stuck load has to be
        // freed here, because both get() and the future's destructor wait for it to end.
        if (loading.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the load waits";
            // Opening the pipe to write wakes a reader that waits in its own open, and closing it
            // gives that reader the end of the file. With O_NONBLOCK this open fails, and does not
            // wait, when there is no reader.
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            ::close (fd);
        }

        // The message names the file with its extension, so the pipe's case expects "pipe.xml
        // isn't a Quillarbet preset."
        EXPECT_EQ (loading.get(), file.getFileName() + " isn't a Quillarbet preset.");
        EXPECT_TRUE (settingsOf (*processor) == settings);
        EXPECT_TRUE (CurrentPreset::of (*processor) == before);
        EXPECT_EQ (newLogLines().size(), logged);
    }

    // A is still current after the whole run of bad files, not just after each one.
    EXPECT_EQ (processor->presetPath, a);
}

TEST_F (PresetFiles, BadFilesAreSteppedOntoButNeverPast)
{
    // A step lands on the next file in the list; a bad one gives its message and the
    // current preset stays where it was.
    const auto a = save ("A");
    // B comes right after A in the User folder, so one step forward from A lands on it.
    writeFile (root.getChildFile ("User/B.xml"), "not a preset");

    EXPECT_EQ (stepPreset (*processor, +1), "B.xml isn't a Quillarbet preset.");
    EXPECT_EQ (processor->presetPath, a);
}

// Every preset operation on a real preset root: what it does, every message word for word,
// and that a failure changes neither the settings nor the current preset.

#include "PresetFixture.h"

#include "core/PresetOperations.h"
#include "platform/Trash.h"

#include <functional>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
using PresetOperations = PresetTest;

// Gives the absolute path that a message is expected to end with. The test root is known only at
// run time, so such messages cannot be plain literals.
juce::String rootPath (const juce::File& root, const char* relative)
{
    return root.getChildFile (relative).getFullPathName();
}
} // namespace

// One row per failure: how the root is laid out, the operation, and its message. Nothing
// changes: not the settings, not the current preset, its baseline or the counter.
TEST_F (PresetOperations, EveryFailureHasItsMessageAndChangesNothing)
{
    // One row of the table. The arrange step gets the fixture, so that it can write files and pick
    // the current preset. The operation gets just the processor and returns the message to
    // compare, where an empty string would mean success.
    struct Case
    {
        const char* name;
        std::function<void (PresetOperations&)> arrange;
        std::function<juce::String (QuillarbetProcessor&)> operation;
        // Takes the root because some messages name a full path below it; rows with a constant
        // text go through fixed and ignore it.
        std::function<juce::String (const juce::File& root)> message;
    };

    // Wraps a constant text in a callable of the shape that Case::message wants. The pointer is
    // captured, not the characters, so pass string literals.
    const auto fixed = [] (const char* text) { return [text] (const juce::File&) { return juce::String (text); }; };

    // Writes the presets; the first one named becomes current unless it is "-".
    const auto presets = [] (std::initializer_list<const char*> relatives)
    {
        // Copied into a vector because the array behind an initializer_list ends with the call,
        // while the returned lambda runs later, from the loop over the cases.
        const std::vector<const char*> files (relatives);
        return [files] (PresetOperations& t)
        {
            // A name starting with "-" is a placeholder and writes no file. {"-", "User/B.xml"}
            // therefore leaves one preset on disk and none current, which is how the "with no
            // preset" rows are laid out.
            for (const auto* relative : files)
                if (*relative != '-')
                    writeFile (t.root.getChildFile (relative), presetFixture ("plugin-1.1.0.xml").loadFileAsString());

            // The empty check has to come first, as front() on an empty vector is undefined. With
            // {"User/A.xml", "User/B.xml"} both files exist and A becomes current, so B is the
            // other preset to collide with.
            if (!files.empty() && *files.front() != '-')
                t.processor->setCurrentPreset (t.root.getChildFile (files.front()));
        };
    };
    // An empty list writes nothing and selects nothing, so the row keeps the bare state that the
    // loop has just reset.
    const auto none = presets ({});
    // Makes User/A.xml current and then deletes the file behind the processor's back. The current
    // path still names A, so rename and delete get past their checks for a user preset and fail at
    // the file itself.
    const auto gone = [presets] (PresetOperations& t)
    {
        presets ({"User/A.xml"}) (t);
        t.root.getChildFile ("User/A.xml").deleteFile();
    };

    // The rows reach different stages of each operation: first the name or the kind of preset is
    // refused, then a name already taken, then the file system. Directories and plain files placed
    // where the other kind is needed force the last sort of failure without touching permissions,
    // so they also work for a user whom permissions don't stop.
    const Case cases[]{
        {"a blank name", none, [] (auto& p) { return p.savePresetAs (" \t ", false); },
         fixed ("Give the preset a name.")},
        {"a name of nothing but forbidden characters", none, [] (auto& p) { return p.savePresetAs ("?:*/\\", true); },
         fixed ("Give the preset a name.")},
        {"a User folder that cannot be made",
         [] (auto& t) { writeFile (t.root.getChildFile ("User"), "a file, not a folder"); },
         [] (auto& p) { return p.savePresetAs ("Rock", false); },
         [] (const juce::File& root) { return "Couldn't make " + rootPath (root, "User"); }},
        {"another preset of the name", presets ({"User/A.xml", "User/B.xml"}),
         [] (auto& p) { return p.savePresetAs ("B", false); }, fixed ("exists")},
        {"a file that cannot be written", [] (auto& t) { t.root.getChildFile ("User/Rock.xml").createDirectory(); },
         [] (auto& p) { return p.savePresetAs ("Rock", true); },
         [] (const juce::File& root) { return "Couldn't write " + rootPath (root, "User/Rock.xml"); }},
        {"rename with no preset", presets ({"-", "User/B.xml"}), [] (auto& p) { return p.renamePreset ("X"); },
         fixed ("Only your own presets can be renamed.")},
        {"rename of a factory preset", presets ({"Factory/F.xml"}), [] (auto& p) { return p.renamePreset ("X"); },
         fixed ("Only your own presets can be renamed.")},
        {"rename of a preset in a factory folder of other case", presets ({"factory/F.xml"}),
         [] (auto& p) { return p.renamePreset ("X"); }, fixed ("Only your own presets can be renamed.")},
        {"rename to a blank name", presets ({"User/A.xml"}), [] (auto& p) { return p.renamePreset ("\x01 \x7f"); },
         fixed ("Give the preset a name.")},
        {"rename onto another preset", presets ({"User/A.xml", "User/B.xml"}),
         [] (auto& p) { return p.renamePreset (" B "); }, fixed ("There's already a preset called B.")},
        {"rename onto a folder",
         [presets] (auto& t)
         {
             // Order matters: A must be current before the folder appears. A directory called
             // Folder.xml takes the name just as a file would, so the rename is refused with the
             // same message.
             presets ({"User/A.xml"}) (t);
             t.root.getChildFile ("User/Folder.xml").createDirectory();
         },
         [] (auto& p) { return p.renamePreset ("Folder"); }, fixed ("There's already a preset called Folder.")},
        {"rename of a preset deleted meanwhile", gone, [] (auto& p) { return p.renamePreset ("C"); },
         fixed ("Couldn't rename A.xml")},
        {"delete with no preset", presets ({"-", "User/B.xml"}), [] (auto& p) { return p.deletePreset(); },
         fixed ("Factory presets can't be deleted.")},
        {"delete of a factory preset", presets ({"Factory/F.xml"}), [] (auto& p) { return p.deletePreset(); },
         fixed ("Factory presets can't be deleted.")},
        {"delete of a preset already gone", gone, [] (auto& p) { return p.deletePreset(); },
         fixed ("Couldn't move A.xml to the Trash.")},
        {"delete with a trash that cannot be made",
         [presets] (auto& t)
         {
             // A plain file at .local means no folder can be made below it, so the trash cannot be
             // created and the delete must leave A.xml where it is.
             writeFile (t.home.getChildFile (".local"), "a file where the data folder's parent should be");
             presets ({"User/A.xml"}) (t);
         },
         [] (auto& p) { return p.deletePreset(); }, fixed ("Couldn't move A.xml to the Trash.")},
        {"a step with no presets", none, [] (auto& p) { return stepPreset (p, +1); }, fixed ("No presets yet.")},
        {"a step backwards past files that are no presets",
         [] (auto& t)
         {
             // Neither a text file nor a directory whose name ends in .xml counts as a preset, so
             // the step finds an empty list rather than trying to load one of them.
             writeFile (t.root.getChildFile ("User/notes.txt"), "x");
             t.root.getChildFile ("User/folder.xml").createDirectory();
         },
         [] (auto& p) { return stepPreset (p, -1); }, fixed ("No presets yet.")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row starts from empty folders and no current preset. Without this, the .local file
        // or the User/B.xml of one row would decide the outcome of a later one.
        root.deleteRecursively();
        home.deleteRecursively();
        processor->setCurrentPreset ({});

        c.arrange (*this);
        // The snapshots below are taken after arrange and after this change, so a difference found
        // later can come from the operation alone.
        setParameter ("ts_drive", 0.123f);
        const auto settings = settingsOf (*processor);
        const auto before = CurrentPreset::of (*processor);
        // A recursive list of paths, folders included. It shows a file or folder that was made,
        // moved or removed, such as a half-finished rename or a User folder left behind.
        const auto files = root.findChildFiles (juce::File::findFilesAndDirectories, true);

        EXPECT_EQ (c.operation (*processor), c.message (root));
        EXPECT_TRUE (settingsOf (*processor) == settings);
        EXPECT_TRUE (CurrentPreset::of (*processor) == before);
        EXPECT_EQ (root.findChildFiles (juce::File::findFilesAndDirectories, true), files) << "no file touched";
    }
}

// With both variables empty there is no base folder and the preset root is an empty File. The save
// then has to fail, and its message shows the path without any leading folder.
TEST_F (PresetOperations, WithoutAnApplicationDataFolderNothingIsWrittenAnywhere)
{
    environment.set ("QB_PRESET_DIR", "");
    environment.set ("HOME", "");
    ASSERT_EQ (getPresetRoot(), juce::File());

    const auto before = CurrentPreset::of (*processor);
    EXPECT_EQ (processor->savePresetAs ("Rock", false), "Couldn't make Harrowgleam/Quillarbet/Presets/User");
    EXPECT_TRUE (CurrentPreset::of (*processor) == before);

    // An empty base joined to the rest with a slash would give a path at the top of the file
    // system. These are the places where such a join would have put the folders.
    for (const auto* top : {"/User", "/.config/Harrowgleam", "/Harrowgleam"})
        EXPECT_FALSE (juce::File (top).exists()) << top;
}

// Saves through the processor to see the cleaned name as a real file, as the current path and as
// the path relative to the root kept in the "preset" property.
TEST_F (PresetOperations, SaveAsCleansTheNameAndWritesIntoUser)
{
    const juce::String hundred = juce::String::repeatedString ("a", 100);
    // 81 characters: 79 b's, a space and a c. The cut to 80 drops the c and leaves the space at
    // the end, so the name has to be trimmed once more to give 79 b's.
    const juce::String spaceAt80 = juce::String::repeatedString ("b", 79) + " c";

    // Forbidden and control characters are dropped, not replaced: the tab in "Lead\t2" leaves
    // "Lead2", while the ordinary space in "My: Tone?" stays. Accented letters pass unchanged.
    const std::pair<juce::String, juce::String> cases[]{
        {"  My: Tone?  ", "My Tone.xml"},
        {"Lead\t2\r\n", "Lead2.xml"},
        {juce::String ("Clean") + juce::String::charToString (0x7f) + juce::String::charToString (0x85) + "er",
         "Cleaner.xml"},
        {"\"#@,;:<>*^|?\\/Fuzz", "Fuzz.xml"},
        {hundred, hundred.substring (0, 80) + ".xml"},
        {spaceAt80, juce::String::repeatedString ("b", 79) + ".xml"}, // trimmed again after the cut
        {juce::String::fromUTF8 ("Crème brûlée"), juce::String::fromUTF8 ("Crème brûlée.xml")},
    };

    // Every row cleans to a different file name. That is needed because the saves pass false for
    // overwriting, and a repeated name could come back as "exists" instead of an empty string.
    for (const auto& [typed, fileName] : cases)
    {
        SCOPED_TRACE (typed);
        EXPECT_EQ (processor->savePresetAs (typed, false), "");
        const auto file = root.getChildFile ("User").getChildFile (fileName);
        EXPECT_TRUE (file.existsAsFile()) << fileName;
        EXPECT_EQ (processor->presetPath, file);
        EXPECT_EQ (property ("preset").toString(), "User/" + fileName);
    }

    // The cleaning on its own. An empty result means that nothing usable was left, the kind of
    // name that the failure table shows being refused with "Give the preset a name."
    EXPECT_EQ (cleanPresetName ("  a  "), "a");
    EXPECT_EQ (cleanPresetName ("\x01\x02"), "");
}

// "exists" is a question to the caller more than an error: the same call with true goes through.
// The test has two presets with B current, so it can tell the current preset's own name from
// another one's.
TEST_F (PresetOperations, SaveAsAsksBeforeReplacingAnotherPresetOnly)
{
    setParameter ("ts_drive", 0.1f);
    const auto a = save ("A");
    setParameter ("ts_drive", 0.2f);
    const auto b = save ("B");
    ASSERT_EQ (processor->presetPath, b);

    // A third value, unlike the 0.1 in A and the 0.2 in B, so that finding 0.3 in a file proves
    // this save wrote it. The searches further down match just the start of the number, as more
    // digits may follow.
    setParameter ("ts_drive", 0.3f);
    const auto aText = a.loadFileAsString();
    EXPECT_EQ (processor->savePresetAs ("A", false), "exists");
    EXPECT_EQ (a.loadFileAsString(), aText) << "nothing written";
    EXPECT_EQ (processor->presetPath, b);

    EXPECT_EQ (processor->savePresetAs ("B", false), "") << "the current preset's own name overwrites it";
    EXPECT_NE (b.loadFileAsString().indexOf ("\"ts_drive\" value=\"0.3"), -1);

    EXPECT_EQ (processor->savePresetAs ("A", true), "");
    EXPECT_EQ (processor->presetPath, a);
    EXPECT_NE (a.loadFileAsString().indexOf ("\"ts_drive\" value=\"0.3"), -1);
}

// Rests on a platform whose file names are case-sensitive, where rock.xml and Rock.xml are two
// files. The test would not hold where they are one.
TEST_F (PresetOperations, SaveAsComparesNamesByThePlatformsRule)
{
    const auto lower = save ("rock");
    const auto lowerText = lower.loadFileAsString();
    // Changes the sound between the two saves, so a save of "Rock" that landed in rock.xml would
    // alter its text and be caught by the comparison.
    setParameter ("ts_drive", 0.9f);
    const auto upper = save ("Rock");

    EXPECT_NE (upper, lower);
    EXPECT_EQ (lower.loadFileAsString(), lowerText) << "\"Rock\" is another file here";
    EXPECT_EQ (processor->savePresetAs ("rock", false), "exists")
        << "the current Rock.xml is not rock.xml: saving over it asks first";
    EXPECT_EQ (lower.loadFileAsString(), lowerText);
}

// Checks that being edited is a comparison with the saved sound, not a flag raised by each change:
// putting a value back makes the preset count as unedited again.
TEST_F (PresetOperations, EditedFollowsTheSoundNotTheInterfaceOrTheBindings)
{
    setParameter ("ts_drive", 0.4f);
    save ("A");
    EXPECT_FALSE (processor->isPresetEdited()) << "just saved";

    struct Change
    {
        const char* what;
        // Where edits is true, back has to restore the saved value exactly, or the next row would
        // start edited. Where it is false, back may do nothing, since the change doesn't count and
        // can stay.
        std::function<void()> change, back;
        bool edits;
    };

    // The first rows are part of the sound and the later ones are not. For the knob memory, back
    // removes the property instead of giving it another value, because no such property was set
    // when the preset was saved.
    const Change changes[]{
        {"a knob", [this] { setParameter ("ts_drive", 0.6f); }, [this] { setParameter ("ts_drive", 0.4f); }, true},
        {"a switch", [this] { setParameter ("ts_on", 1.0f); }, [this] { setParameter ("ts_on", 0.0f); }, true},
        {"a mod", [this] { setMod ("ts_tone_cap", 2); }, [this] { setMod ("ts_tone_cap", 0); }, true},
        {"the knob memory", [this] { processor->parameters.state.setProperty ("mem_ts_ver_1", "0.5", nullptr); },
         [this] { processor->parameters.state.removeProperty ("mem_ts_ver_1", nullptr); }, true},
        {"the interface level", [this] { setParameter ("in_volts", 0.9f); }, [] {}, false},
        {"the bindings", [this] { processor->parameters.state.setProperty ("midi", "ts_on:1:1:80:0", nullptr); }, [] {},
         false},
        {"the page's settings", [this] { processor->parameters.state.setProperty ("ui", "{\"a\":1}", nullptr); }, [] {},
         false},
        {"the diagnostics switch", [this] { processor->parameters.state.setProperty ("diag", true, nullptr); }, [] {},
         false},
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        c.change();
        EXPECT_EQ (processor->isPresetEdited(), c.edits);
        c.back();
        EXPECT_FALSE (processor->isPresetEdited()) << "back where it was saved";
    }

    // With no current preset there is nothing to differ from, so even a moved knob leaves the
    // processor unedited.
    processor->setCurrentPreset ({});
    setParameter ("ts_drive", 0.9f);
    EXPECT_FALSE (processor->isPresetEdited()) << "no preset, nothing edited";
}

// Saves one sound, changes it together with settings that are not part of it, then loads. The
// drive must go from 0.75 back to 0.25, while in_volts stays at the 0.7 set after the save.
TEST_F (PresetOperations, LoadBringsTheSoundBackAndKeepsTheRest)
{
    setParameter ("ts_drive", 0.25f);
    setParameter ("kat_on", 1.0f);
    setMod ("ts_tone_cap", 1);
    const auto a = save ("A");

    setParameter ("ts_drive", 0.75f);
    setParameter ("kat_on", 0.0f);
    setMod ("ts_tone_cap", 2);
    // Set after the save, so A holds no value for it. It must still return to 0 on load, or a mod
    // from the previous sound would leak into the loaded one.
    setMod ("fuzz_vcc", 1);
    setParameter ("in_volts", 0.7f);
    auto& state = processor->parameters.state;
    state.setProperty ("midi", "ts_on:1:1:80:0", nullptr);
    state.setProperty ("ui", "{\"zoom\":1}", nullptr);
    state.setProperty ("diag", true, nullptr);
    processor->slotBypassed = true;

    // Read just before the load, as the changes above may have raised the counters too.
    const int mods = processor->modsChangeCount.load(), count = processor->presetChangeCount.load();
    EXPECT_EQ (processor->loadPreset (a), "");

    EXPECT_NEAR (parameter ("ts_drive"), 0.25f, 1.0e-4f);
    EXPECT_EQ (parameter ("kat_on"), 1.0f);
    EXPECT_EQ (mod ("ts_tone_cap"), 1.0);
    EXPECT_EQ (mod ("fuzz_vcc"), 0.0) << "a mod the preset does not name goes to its default";
    EXPECT_NEAR (parameter ("in_volts"), 0.7f, 1.0e-4f);
    EXPECT_EQ (property ("midi").toString(), "ts_on:1:1:80:0");
    EXPECT_EQ (property ("ui").toString(), "{\"zoom\":1}");
    EXPECT_TRUE ((bool)property ("diag"));
    EXPECT_TRUE (processor->slotBypassed.load()) << "a preset without an amp leaves the bypass";
    EXPECT_EQ (property ("preset").toString(), "User/A.xml");
    EXPECT_EQ (processor->presetPath, a);
    EXPECT_FALSE (processor->isPresetEdited());
    EXPECT_GT (processor->modsChangeCount.load(), mods);
    EXPECT_GT (processor->presetChangeCount.load(), count);
    EXPECT_EQ (newLogLines()[newLogLines().size() - 1], "preset: loaded " + a.getFullPathName());
}

// The files are written in a jumbled order on purpose. The expected walk is Factory/F, User/A,
// User/B, Extra/E: Factory first, then User, then other folders, so Extra comes last although it
// is first by alphabet.
TEST_F (PresetOperations, StepsWrapAtBothEnds)
{
    for (const auto* name : {"User/B.xml", "Factory/F.xml", "User/A.xml", "Extra/E.xml"})
        writeFile (root.getChildFile (name), presetFixture ("plugin-1.1.0.xml").loadFileAsString());

    struct Step
    {
        const char* from; // empty: no preset
        int direction;
        const char* to;
    };

    // From Extra/E, the last, +1 wraps to Factory/F, and from there -1 wraps back to Extra/E. A
    // current path that isn't in the list, as Gone/G.xml, acts like no preset: forward gives the
    // first and backward the last.
    const Step steps[]{
        {"", +1, "Factory/F.xml"},
        {"", -1, "Extra/E.xml"},
        {"Factory/F.xml", +1, "User/A.xml"},
        {"User/A.xml", +1, "User/B.xml"},
        {"Extra/E.xml", +1, "Factory/F.xml"},
        {"Factory/F.xml", -1, "Extra/E.xml"},
        {"Gone/G.xml", +1, "Factory/F.xml"},
        {"Gone/G.xml", -1, "Extra/E.xml"},
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.from) + " " + juce::String (s.direction));
        // The starting point is set afresh for each row, so no row depends on where the one before
        // it ended.
        processor->setCurrentPreset (*s.from == 0 ? juce::File() : root.getChildFile (s.from));
        EXPECT_EQ (stepPreset (*processor, s.direction), "");
        EXPECT_EQ (processor->presetPath, root.getChildFile (s.to));
    }
}

// A rename changes where the preset lives, not what it sounds like. The baseline must stay the
// same, or unsaved changes would suddenly look saved.
TEST_F (PresetOperations, RenameMovesTheFileAndKeepsItsEditedState)
{
    const auto a = save ("A");
    setParameter ("ts_drive", 0.9f);
    ASSERT_TRUE (processor->isPresetEdited());
    const auto baseline = processor->presetBaseline;
    // The later checks count from here: the rename makes it count + 1, the explicit
    // setCurrentPreset count + 2, and renaming to its own name leaves it there.
    const int count = processor->presetChangeCount.load();
    const int logged = newLogLines().size();

    EXPECT_EQ (processor->renamePreset ("  Lead: Solo "), "");
    const auto renamed = root.getChildFile ("User/Lead Solo.xml");
    EXPECT_FALSE (a.exists());
    EXPECT_TRUE (renamed.existsAsFile());
    EXPECT_EQ (processor->presetPath, renamed);
    EXPECT_EQ (property ("preset").toString(), "User/Lead Solo.xml");
    EXPECT_EQ (processor->presetBaseline, baseline);
    EXPECT_EQ (processor->presetChangeCount.load(), count + 1);
    EXPECT_EQ (newLogLines().size(), logged) << "nothing logged";

    // The drive was moved to 0.9 after the save, so the preset is still edited under its new name.
    // Setting it current again takes the present sound as the new baseline, which clears that
    // state; the rename itself must not do so.
    EXPECT_TRUE (processor->isPresetEdited());
    processor->setCurrentPreset (renamed);
    EXPECT_FALSE (processor->isPresetEdited());

    EXPECT_EQ (processor->renamePreset ("Lead Solo"), "") << "its own name: nothing to do";
    EXPECT_EQ (processor->presetChangeCount.load(), count + 2);

    EXPECT_EQ (processor->renamePreset ("lead solo"), "") << "another file name by the platform's rule";
    EXPECT_TRUE (root.getChildFile ("User/lead solo.xml").existsAsFile());
    EXPECT_FALSE (renamed.exists());
}

TEST_F (PresetOperations, RenameStaysInThePresetsFolder)
{
    // Nested one level below User, so the test can tell staying in the preset's own folder from
    // falling back to User. Dropping the slashes from "../../Out" leaves "....Out", a plain file
    // name that cannot climb.
    const auto nested = writeFile (root.getChildFile ("User/Rock/r.xml"), "<params/>");
    processor->setCurrentPreset (nested);
    EXPECT_EQ (processor->renamePreset ("../../Out"), "");
    EXPECT_EQ (processor->presetPath, root.getChildFile ("User/Rock/....Out.xml"))
        << "separators are no part of a name";
}

// The text is read before the delete so that the copy in the trash can be compared with it. The
// trash holds the file under files and its record under info, and both must be there.
TEST_F (PresetOperations, DeleteMovesTheFileToTheTrash)
{
    const auto a = save ("A");
    const auto text = a.loadFileAsString();

    EXPECT_EQ (processor->deletePreset(), "");
    EXPECT_FALSE (a.exists());
    EXPECT_EQ (processor->presetPath, juce::File());
    EXPECT_EQ (property ("preset").toString(), "");
    EXPECT_EQ (getTrashFolder().getChildFile ("files/A.xml").loadFileAsString(), text);
    EXPECT_TRUE (getTrashFolder().getChildFile ("info/A.xml.trashinfo").existsAsFile());
    EXPECT_EQ (newLogLines()[newLogLines().size() - 1], "preset: deleted " + a.getFullPathName());

    // A was the sole preset. Once it is in the trash the step must find none, which also shows
    // that the trash is not searched for presets.
    EXPECT_EQ (stepPreset (*processor, +1), "No presets yet.");
}

// Changes something of each kind first: parameters, mods, knob memory, bindings and the bypass.
// The sound must go back to its defaults, while in_volts, the bindings and the bypass stay as set.
TEST_F (PresetOperations, StartFromScratchForgetsTheSoundButNotTheSetUp)
{
    const auto a = save ("A");
    setParameter ("ts_drive", 0.9f);
    setParameter ("ts_on", 1.0f);
    setParameter ("in_volts", 0.3f);
    setMod ("ts_tone_cap", 2);
    setMod ("kat_drain2", 11.25);
    auto& state = processor->parameters.state;
    state.setProperty ("mem_ts_ver_1", "0.5000,0.5000,0.5000", nullptr);
    state.setProperty ("mem_s1_model_2", "0.1000,0.2000,0.3000,0.0000", nullptr);
    state.setProperty ("midi", "ts_on:1:1:80:0", nullptr);
    processor->slotBypassed = true;
    // The tick comes before the counter is read, so whatever it raises is already in the starting
    // value, and mods + 1 below counts startFromScratch alone.
    processor->timerCallback();
    const int mods = processor->modsChangeCount.load();

    processor->startFromScratch();

    // Goes through the processor's own parameter list, so a parameter added later is checked
    // without a change here. One that should survive a fresh start needs its own exception, like
    // in_volts.
    for (auto* p : processor->getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID;

        if (id == "in_volts")
            EXPECT_NEAR (p->getValue(), 0.3f, 1.0e-4f);
        else
            EXPECT_EQ (p->getValue(), p->getDefaultValue()) << id;
    }

    for (const auto& row : modInfoTable)
        EXPECT_EQ (mod (row.id), getModDefault (row)) << row.id;

    // Scans by name prefix, so memory entries are caught whichever knob they belong to, not just
    // the two set above.
    for (int i = 0; i < state.getNumProperties(); ++i)
        EXPECT_FALSE (state.getPropertyName (i).toString().startsWith ("mem_")) << state.getPropertyName (i).toString();

    EXPECT_EQ (processor->modsChangeCount.load(), mods + 1);
    EXPECT_EQ (property ("midi").toString(), "ts_on:1:1:80:0");
    EXPECT_TRUE (processor->slotBypassed.load());
    EXPECT_EQ (processor->presetPath, juce::File());
    // Starting over lets go of the current preset but must not delete its file.
    EXPECT_TRUE (a.existsAsFile());
    EXPECT_EQ (newLogLines()[newLogLines().size() - 1], "preset: started from scratch");
}

TEST_F (PresetOperations, EveryOperationThatSetsThePresetRaisesTheCounterOnce)
{
    const auto a = save ("A");

    // The rows run in order and build on each other: B is saved and written again, A is loaded,
    // the step goes from A to B, B is renamed to C, and C is deleted. Moving or dropping a row can
    // make a later one fail.
    const std::pair<const char*, std::function<juce::String()>> cases[]{
        {"save as", [this] { return processor->savePresetAs ("B", false); }},
        {"write", [this] { return processor->writePreset (processor->presetPath); }},
        {"load", [this, a] { return processor->loadPreset (a); }},
        {"step", [this] { return stepPreset (*processor, +1); }},
        {"rename", [this] { return processor->renamePreset ("C"); }},
        {"delete", [this] { return processor->deletePreset(); }},
        {"start from scratch", [this] { return (processor->startFromScratch(), juce::String()); }},
    };

    for (const auto& [name, operation] : cases)
    {
        SCOPED_TRACE (name);
        // Read anew for each row. Exactly one more is expected, even for an operation built on
        // others, such as a step, which loads a preset.
        const int before = processor->presetChangeCount.load();
        EXPECT_EQ (operation(), "");
        EXPECT_EQ (processor->presetChangeCount.load(), before + 1);
    }
}

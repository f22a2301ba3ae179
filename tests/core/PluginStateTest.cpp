/*
 * Saves and loads the plugin's state and checks what a load may change, from a full round trip to
 * old, damaged and foreign bytes. States come from fixture files, from XML written in the tests or
 * from another processor's save. They go in through setStateInformation, and the result is read
 * from the parameters, the mods, the bindings and the live tree. The processor's timer is stopped,
 * so the tests call timerCallback themselves wherever the memory of each circuit's knobs matters.
 * Change counters are compared before and after a load.
 */
#include "core/Mods.h"
#include "core/PluginProcessor.h"

#include "../support/ProcessorSettings.h"
#include "../support/StateBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <vector>

namespace
{
// Old, damaged and foreign states, as files.
const juce::File fixtures{QB_STATE_FIXTURES};

using Values = std::map<juce::String, float>; // parameter id, value
using Mods = std::map<juce::String, double>;  // mod id, value

// Packs XML text the way a host stores it, with JUCE's binary header. Text that does not parse
// gives an empty blob, so this only serves for well-formed states.
juce::MemoryBlock blobOfXml (const juce::String& text)
{
    juce::MemoryBlock blob;

    if (const auto xml = juce::parseXML (text))
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);

    return blob;
}

using quillarbet::test::stateBytesOfText;
const auto nested = quillarbet::test::nestedText;

// An .xml fixture is readable text and gets its binary header here; other files are loaded byte
// for byte as a host would have kept them. A missing file fails the test but still returns a blob.
juce::MemoryBlock fixture (const juce::String& name)
{
    const auto file = fixtures.getChildFile (name);
    EXPECT_TRUE (file.existsAsFile()) << name;

    if (file.hasFileExtension ("xml"))
        return blobOfXml (file.loadFileAsString());

    juce::MemoryBlock blob;
    file.loadFileAsData (blob);
    return blob;
}

juce::MemoryBlock save (QuillarbetProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// Reads the save back through JUCE's own decoder. The result is null if that fails, so callers
// check it before use.
std::unique_ptr<juce::XmlElement> saveAsXml (QuillarbetProcessor& processor)
{
    const auto blob = save (processor);
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
    EXPECT_NE (xml, nullptr);
    return xml;
}

void load (QuillarbetProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int)blob.getSize());
}

// Takes values from 0 to 1, as a host sends them, whereas realValue returns real units: 0.75 set
// on "out" reads back as -24 + 0.75 * 48 = 12.
void setNormalised (QuillarbetProcessor& processor, const Values& values)
{
    for (const auto& [id, value] : values)
        processor.parameters.getParameter (id)->setValueNotifyingHost (value);
}

float realValue (QuillarbetProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// The id has to name an existing mod, because the index found is used without a check.
double modValue (const QuillarbetProcessor& processor, const juce::String& id)
{
    return processor.modValues[(size_t)findModIndex (id)].load();
}

// Walks the whole mod table, so a mod that is missing from the map must stand at exactly its
// default. An empty map therefore means that no mod is changed.
void expectMods (const QuillarbetProcessor& processor, const Mods& changed)
{
    for (const auto& row : modInfoTable)
    {
        const auto it = changed.find (row.id);
        EXPECT_EQ (modValue (processor, row.id), it != changed.end() ? it->second : getModDefault (row)) << row.id;
    }
}

using quillarbet::test::Settings;
using quillarbet::test::settingsOf;

// A processor as a session leaves it: knobs turned, circuits switched (so the knob memory
// has entries), mods changed, a binding learned and the page's settings stored.
void changeEverything (QuillarbetProcessor& processor)
{
    // The first tick notes which circuits are selected. Without it the tick further down would
    // have no earlier circuit to compare with and would store no knob memory.
    processor.timerCallback();
    setNormalised (processor,
                   {{"logo_on", 1.0f},     {"logo_drive", 0.25f}, {"logo_sustain", 0.125f}, {"logo_bias", 0.5f},
                    {"logo_tone", 0.75f},  {"logo_vol", 0.3f},    {"s1_on", 1.0f},          {"s1_a", 0.111f},
                    {"s1_gain", 0.222f},   {"s1_tone", 0.333f},   {"s1_phat", 1.0f},        {"kat_on", 1.0f},
                    {"kat_level", 0.444f}, {"kat_boost", 1.0f},   {"ts_on", 1.0f},          {"ts_drive", 0.555f},
                    {"ts_tone", 0.666f},   {"ts_vol", 0.777f},    {"ts_pre", 0.0f},         {"kb_pre", 0.0f},
                    {"in_volts", 0.8f},    {"out", 0.3f}});
    // The selectors move after the knobs, so the values just set still belong to the first
    // circuits. The next tick stores them as mem_s1_model_0 and mem_ts_ver_0.
    setNormalised (processor, {{"s1_model", 0.5f}, {"ts_ver", 1.0f}});
    processor.timerCallback();
    // Turned after the tick, so the live knobs differ from what the memory holds, and a load that
    // mixes up the two would show.
    setNormalised (processor, {{"s1_gain", 0.9f}, {"ts_tone", 0.05f}});

    processor.setModValue (findModIndex ("ts_diodes"), 4);
    processor.setModValue (findModIndex ("kat_drain2"), 11.25);
    processor.setModValue (findModIndex ("fuzz_vcc"), 1);
    processor.setModValue (findModIndex ("fuzz_sag"), 0.6);

    // As a learned binding is kept: in the list, on the audio side and in the tree.
    processor.midiBindings = parseBindings ("kat_on:2:3:60:1");
    processor.midiLearn.publishBindings (processor.midiBindings);
    auto& state = processor.parameters.state;
    state.setProperty ("midi", bindingsToText (processor.midiBindings), nullptr);
    state.setProperty ("ui", R"({"open":"gut","zoom":0.9})", nullptr);
    state.setProperty ("ui_w", 1180, nullptr);
    state.setProperty ("diag", true, nullptr);
}

class PluginState : public ::testing::Test
{
  protected:
    // The ticks are driven by hand.
    void SetUp() override { processor.stopTimer(); }

    QuillarbetProcessor processor;
};

// A snapshot of the processor's change counters. They only make sense as differences between two
// snapshots, since setting up a test can raise them too.
struct Counters
{
    int mods, midi, preset;

    static Counters of (const QuillarbetProcessor& p)
    {
        return {p.modsChangeCount.load(), p.midiChangeCount.load(), p.presetChangeCount.load()};
    }
};
} // namespace

TEST_F (PluginState, ARestoredInstanceHasEverySettingAndSavesTheSameBytes)
{
    changeEverything (processor);
    const auto saved = save (processor);
    const auto before = settingsOf (processor);

    QuillarbetProcessor restored;
    restored.stopTimer();
    // The fresh instance must differ beforehand, or the comparisons after the load would pass
    // without anything having been restored.
    ASSERT_FALSE (settingsOf (restored) == before);
    load (restored, saved);

    const auto after = settingsOf (restored);
    EXPECT_EQ (after.parameters, before.parameters);
    EXPECT_EQ (after.mods, before.mods);

    // The two memory entries exist because changeEverything switched both selectors away from
    // index 0 between its ticks.
    for (const auto& name : {"mem_s1_model_0", "mem_ts_ver_0", "ui", "ui_w", "diag", "midi"})
    {
        ASSERT_TRUE (before.properties.contains (name)) << name;
        EXPECT_EQ (after.properties[name].toString(), before.properties[name].toString()) << name;
    }

    ASSERT_EQ (restored.midiBindings.size(), 1u);
    EXPECT_EQ (bindingsToText (restored.midiBindings), "kat_on:2:3:60:1");
    EXPECT_EQ (restored.parameters.state.getType().toString(), "params");

    // Compares bytes rather than settings, so the order of attributes and the way numbers are
    // written have to survive the load as well.
    const auto again = save (restored);
    EXPECT_EQ (again, saved) << again.toString() << "\n" << saved.toString();
}

TEST_F (PluginState, TwoSavesInARowAreIdentical)
{
    // The cases run in this order on one processor, so each starts from what the one before it
    // left.
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"fresh", [] {}},
        {"changed", [this] { changeEverything (processor); }},
        {"loaded", [this] { load (processor, fixture ("saved-1.1.0.bin")); }},
    };

    for (const auto& [name, prepare] : cases)
    {
        SCOPED_TRACE (name);
        prepare();
        EXPECT_EQ (save (processor), save (processor));
    }
}

TEST_F (PluginState, TheSavedCopyEndsWithBypassModsAndEditedFlag)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "fresh" : "after a load, which leaves them in the live tree");
        const auto xml = saveAsXml (processor);
        ASSERT_NE (xml, nullptr);
        const int n = xml->getNumAttributes();
        ASSERT_GE (n, 3);
        // The position counts as well as the value: whatever else the tree holds, these three
        // attributes come last.
        EXPECT_EQ (xml->getAttributeName (n - 3), "slot_bypass");
        EXPECT_EQ (xml->getAttributeName (n - 2), "mods");
        EXPECT_EQ (xml->getAttributeName (n - 1), "preset_edited");
        EXPECT_EQ (xml->getStringAttribute ("slot_bypass"), "0");
        // Mods at their defaults are not written, which leaves the inner object empty.
        EXPECT_EQ (xml->getStringAttribute ("mods"), R"({"v": 1, "mods": {}})");
        EXPECT_EQ (xml->getStringAttribute ("preset_edited"), "0");
        EXPECT_NE (xml->getChildByName ("PARAM"), nullptr);

        // Gives the next round one more property in the tree, which must not end up behind the
        // three.
        processor.parameters.state.setProperty ("ui_w", 900, nullptr);
        load (processor, save (processor));
    }
}

TEST_F (PluginState, AStateSavedByVersion110Loads)
{
    load (processor, fixture ("saved-1.1.0.bin"));

    // Real units: a selector is given by its index, so 2 is the third circuit of "s1_model", and
    // "out" is in its own range from -24 to 24.
    const Values expected{{"logo_on", 1.0f}, {"logo_drive", 0.25f}, {"s1_on", 1.0f},   {"s1_model", 2.0f},
                          {"s1_gain", 0.4f}, {"ts_ver", 1.0f},      {"ts_vol", 0.39f}, {"kat_level", 0.6f},
                          {"kb_pre", 0.0f},  {"in_volts", 10.25f},  {"out", -4.8f}};

    for (const auto& [id, value] : expected)
        EXPECT_NEAR (realValue (processor, id), value, 1.0e-4) << id;

    expectMods (processor, {{"ts_diodes", 3.0}, {"kat_drain1", 6.5}, {"fuzz_sag", 0.25}});
    // A memory entry is four numbers with four decimals, for the "s1" circuit in the order s1_a,
    // s1_gain, s1_tone, s1_phat.
    EXPECT_EQ (processor.parameters.state.getProperty ("mem_s1_model_0").toString(), "0.8000,0.3330,0.8000,0.0000");
    EXPECT_EQ (processor.parameters.state.getProperty ("ui_w").toString(), "1320");
    EXPECT_EQ (bindingsToText (processor.midiBindings), "ts_on:1:1:80:0;s1_model:3:0:4:0");
}

TEST_F (PluginState, DamagedAndOldStatesLoadWhatTheyCan)
{
    // One fixture with what must hold after it is loaded. Parameters that are not listed are not
    // checked, but mods that are not listed must be at their defaults.
    struct Case
    {
        const char* file;
        int modsRise;    // modsChangeCount: once per mod the mods text sets, and once more
        Values before;   // normalised, set before the load
        Values expected; // real units after the load
        Mods mods;       // the mods away from their defaults after the load
        std::function<void (QuillarbetProcessor&, const juce::XmlElement& savedAgain)> check;
    };

    // Collects the ids of the saved PARAM elements, including those that belong to no parameter of
    // this plugin.
    const auto savedIds = [] (const juce::XmlElement& xml)
    {
        juce::StringArray ids;

        for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
            ids.add (child->getStringAttribute ("id"));

        return ids;
    };

    // Examples of modsRise: "legacy-v18-with-mods.xml" sets two mods and so raises the counter by
    // 2 + 1 = 3, while "mods-not-json.xml" sets none and raises it by 1. In "non-finite.xml" the
    // parameters set beforehand are expected unchanged, so an unusable number keeps the current
    // value: "in_volts" at 0.5 stays 0.5 + 0.5 * 19.5 = 10.25. "ts_tone" in the same file still
    // loads.
    const std::vector<Case> cases{
        {"legacy-v18.xml",
         1,
         {},
         {{"logo_on", 1.0f}, {"logo_drive", 0.75f}, {"s1_on", 1.0f}},
         {{"fuzz_vcc", 1.0}},
         [&] (QuillarbetProcessor&, const juce::XmlElement& saved)
         {
             for (const auto* id : {"v18_fuzz", "v18_bd", "v18_klon"})
                 EXPECT_TRUE (savedIds (saved).contains (id)) << id;
         }},
        {"legacy-v18-with-mods.xml", 3, {}, {{"ts_drive", 0.3f}}, {{"bd_vcc", 1.0}, {"ts_diodes", 3.0}}, {}},
        {"non-finite.xml",
         1,
         {{"s1_gain", 0.3f},
          {"ts_drive", 0.9f},
          {"out", 0.75f},
          {"logo_drive", 0.2f},
          {"in_volts", 0.5f},
          {"kat_level", 0.4f}},
         {{"s1_gain", 0.3f},
          {"ts_drive", 0.9f},
          {"out", 12.0f},
          {"logo_drive", 0.2f},
          {"in_volts", 10.25f},
          {"kat_level", 0.4f},
          {"ts_tone", 0.25f}},
         {},
         [] (QuillarbetProcessor& p, const juce::XmlElement& saved)
         {
             // The saved numbers must be plain decimals: the allowed characters leave out
             // exponents as well as "nan" and "inf".
             for (auto* child : saved.getChildWithTagNameIterator ("PARAM"))
                 EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value")) &&
                              child->getStringAttribute ("value").containsOnly ("-0123456789."))
                     << child->getStringAttribute ("id") << " " << child->getStringAttribute ("value");

             // The live tree itself must hold the kept value too, not just the parameter, since
             // saves are made from the tree.
             const auto live = p.parameters.state.getChildWithProperty ("id", "s1_gain");
             EXPECT_NEAR ((double)live.getProperty ("value"), 0.3, 1.0e-6);
         }},
        {"unknown-ids.xml",
         1,
         {},
         {{"ts_vol", 0.2f}},
         {},
         [&] (QuillarbetProcessor&, const juce::XmlElement& saved)
         {
             // An element with an unknown or empty id is kept and saved again, although no
             // parameter uses it.
             EXPECT_TRUE (savedIds (saved).contains ("wah_depth"));
             EXPECT_TRUE (savedIds (saved).contains (""));
         }},
        {"root-case.xml",
         2,
         {},
         {{"kat_level", 0.9f}},
         {{"bb_hard", 1.0}},
         [] (QuillarbetProcessor&, const juce::XmlElement& saved) { EXPECT_EQ (saved.getTagName(), "params"); }},
        {"mods-not-json.xml", 1, {}, {{"kat_level", 0.9f}}, {}, {}},
        {"mods-unknown.xml", 3, {}, {{"kat_level", 0.9f}}, {{"ts_diodes", 2.0}, {"kat_drain2", 7.5}}, {}},
        {"from-standalone-with-amp.xml",
         1,
         {},
         {{"kat_level", 0.9f}},
         {},
         [] (QuillarbetProcessor& p, const juce::XmlElement& saved)
         {
             // The state describes a plugin for the slot, but none is loaded here. The description
             // stays in the live tree and is left out of the save, while the bypass is kept.
             EXPECT_EQ (p.slotPlugin, nullptr);
             EXPECT_TRUE (p.slotBypassed.load());
             EXPECT_TRUE (p.parameters.state.hasProperty ("slot_desc"));
             EXPECT_FALSE (saved.hasAttribute ("slot_desc"));
             EXPECT_FALSE (saved.hasAttribute ("slot_state"));
             EXPECT_EQ (saved.getStringAttribute ("slot_bypass"), "1");
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        QuillarbetProcessor p;
        p.stopTimer();
        // Makes the processor track its current circuits, so that the -1 expected after the load
        // is a real reset.
        p.timerCallback();
        setNormalised (p, c.before);
        // Mods the state does not name go back to their defaults.
        p.setModValue (findModIndex ("ts_diodes"), 4);
        // The fixtures name neither this mod nor, in most cases, the one above, so leftovers of 4
        // or 3 would fail expectMods.
        p.setModValue (findModIndex ("kat_drain1"), 3);
        // Taken after the setup, so that the changes made above do not count towards the rise.
        const auto counters = Counters::of (p);

        load (p, fixture (c.file));

        EXPECT_EQ (p.parameters.state.getType().toString(), "params");

        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (realValue (p, id), value, 1.0e-4) << id;

        expectMods (p, c.mods);

        const auto now = Counters::of (p);
        // The bindings and the preset count one change per load, however much of the state was
        // usable.
        EXPECT_EQ (now.mods - counters.mods, c.modsRise);
        EXPECT_EQ (now.midi - counters.midi, 1);
        EXPECT_EQ (now.preset - counters.preset, 1);
        // -1 means that no circuit is tracked. The next tick then adopts the loaded one instead of
        // treating it as a switch.
        EXPECT_EQ (p.modelMemory[0].lastModel, -1);
        EXPECT_EQ (p.modelMemory[1].lastModel, -1);

        // Cases without an extra check leave the function empty, and calling an empty
        // std::function would throw.
        if (c.check)
            if (const auto saved = saveAsXml (p))
                c.check (p, *saved);
    }
}

TEST_F (PluginState, UnreadableAndForeignStatesLeaveEverySettingAsItWas)
{
    // A valid state, so the shortened copies below fail for their length and not for their
    // content.
    const auto good = fixture ("saved-1.1.0.bin");
    const auto cut = [&good] (size_t size) { return juce::MemoryBlock (good.getData(), size); };
    const auto bytes = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };

    juce::MemoryBlock garbageBehindTheMagic;
    // The first 8 bytes are the binary header, so this blob gets past the header and fails at the
    // text behind it.
    garbageBehindTheMagic.append (good.getData(), 8);
    garbageBehindTheMagic.append ("\x01\xff not xml at all \xfe", 19);

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        bool isXml; // a well-formed tree of the wrong kind still resets the knob memory
    };

    // The nesting cases sit on both sides of what a reader could bear: 20 levels are refused as
    // well as 30,000, while the test of the live tree further down loads 12 levels inside another
    // element. The oversized state has a single attribute of 33 << 20 = 34,603,008 characters.
    const std::vector<Case> cases{
        {"empty", {}, false},
        {"text that is no state", bytes ("Quillarbet state, honestly"), false},
        {"plain XML without the binary header", bytes ("<params><PARAM id=\"out\" value=\"3\"/></params>"), false},
        {"garbage behind the header", garbageBehindTheMagic, false},
        {"header only", cut (8), false},
        {"cut in the declaration", cut (20), false},
        {"cut in half", cut (good.getSize() / 2), false},
        {"cut in the last element", cut (good.getSize() - 12), false},
        {"cut before the closing tag", cut (good.getSize() - 10), false},
        {"wrong root tag", fixture ("wrong-root.xml"), true},
        // JUCE's XML reader recurses once a level: this overflowed the stack.
        {"nested 30,000 levels", stateBytesOfText ("<params>" + nested ("<a>", "</a>", 30000) + "</params>"), false},
        {"nested 20 levels", stateBytesOfText ("<params>" + nested ("<a>", "</a>", 20) + "</params>"), false},
        {"a document type", stateBytesOfText (R"(<!DOCTYPE params [<!ENTITY e "x">]><params out="&e;"/>)"), false},
        {"larger than a state may be",
         stateBytesOfText ("<params ui=\"" + juce::String::repeatedString ("x", 33 << 20) + "\"/>"), false},
    };

    // Every setting is moved off its default first, so a load that resets something cannot go
    // unnoticed.
    changeEverything (processor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The wrong root tag leaves no circuit tracked, so each round ticks first to adopt the
        // current one again. The settings are read after the tick, because a tick may write to the
        // tree.
        processor.timerCallback();
        const auto before = settingsOf (processor);
        const auto counters = Counters::of (processor);

        load (processor, c.blob);

        EXPECT_TRUE (settingsOf (processor) == before);
        EXPECT_EQ (bindingsToText (processor.midiBindings), "kat_on:2:3:60:1");
        EXPECT_EQ (processor.modsChangeCount.load(), counters.mods);
        // A readable tree of the wrong kind still counts as a change of the bindings, although the
        // bindings themselves stay the same.
        EXPECT_EQ (processor.midiChangeCount.load(), counters.midi + (c.isXml ? 1 : 0));
        // This counter rises even when the bytes were refused.
        EXPECT_EQ (processor.presetChangeCount.load(), counters.preset + 1);
        // changeEverything set "s1_model" to 0.5, which is index 1. That stays tracked unless a
        // tree was read, which resets it to -1.
        EXPECT_EQ (processor.modelMemory[0].lastModel, c.isXml ? -1 : 1);
    }
}

TEST_F (PluginState, OnlyTheStatesOwnPropertiesAndParametersReachTheLiveTree)
{
    // Loading every foreign part into the live tree made it, and every later save, grow
    // with whatever a state carried.
    juce::String text = "<params foreign=\"1\" ui=\"" + juce::String::repeatedString ("x", 70000) +
                        "\" ui_w=\"900\" mem_s1_model_0=\"0.1000,0.2000,0.3000,0.0000\" mem_s1_model_x=\"1\""
                        " mem_other_0=\"1\">";
    // A known parameter with a foreign attribute and a child element: its value has to load, and
    // both extras have to go.
    text << "<PARAM id=\"kat_level\" value=\"0.9\" colour=\"red\"><inside deep=\"1\"/></PARAM>";
    text << "<junk>" << nested ("<a>", "</a>", 12) << "</junk>";

    // Far more unknown parameters than a load may keep, so the limit is reached.
    for (int i = 0; i < 300; ++i)
        text << "<PARAM id=\"future_" << i << "\" value=\"1\"/>";

    text << "</params>";
    load (processor, stateBytesOfText (text));

    const auto& live = processor.parameters.state;
    EXPECT_NEAR (realValue (processor, "kat_level"), 0.9f, 1.0e-4);
    EXPECT_EQ (live.getProperty ("ui_w").toString(), "900");
    EXPECT_EQ (live.getProperty ("mem_s1_model_0").toString(), "0.1000,0.2000,0.3000,0.0000");

    // The memory entries with a wrong suffix or an unknown selector are dropped, and so is the
    // "ui" text of 70000 characters, while the short "ui_w" stays.
    for (const auto* name : {"foreign", "ui", "mem_s1_model_x", "mem_other_0"})
        EXPECT_FALSE (live.hasProperty (name)) << name;

    int future = 0;

    for (const auto& child : live)
    {
        // Only PARAM elements may be left, without children, so the junk element and its nesting
        // are gone.
        EXPECT_EQ (child.getType().toString(), "PARAM");
        EXPECT_EQ (child.getNumChildren(), 0);
        EXPECT_FALSE (child.hasProperty ("colour"));
        future += child.getProperty ("id").toString().startsWith ("future_") ? 1 : 0;
    }

    // The first of them, up to the parameters' own count many times over.
    EXPECT_GT (future, 0);
    // At most 152 children: the 24 parameters of the layout and up to 128 unknown ones out of the
    // 300.
    EXPECT_LT (live.getNumChildren(), 24 + 128 + 1);
    // Well below the 70000 characters of the "ui" text alone, so the dropped parts do not return
    // through a save either.
    EXPECT_LT (save (processor).getSize(), 20000u);
}

TEST_F (PluginState, AModsTextTooDeepToParseLeavesTheModsAtTheirDefaults)
{
    processor.setModValue (findModIndex ("ts_diodes"), 4);
    const auto counters = Counters::of (processor);

    // The brackets are inside an attribute, so the XML itself is shallow and loads. Only the mods
    // text is too deep, and the parameter next to it must still arrive.
    load (processor, blobOfXml ("<params mods=\"" + nested ("[", "]", 100000) +
                                "\"><PARAM id=\"kat_level\" value=\"0.9\"/></params>"));

    expectMods (processor, {});
    EXPECT_NEAR (realValue (processor, "kat_level"), 0.9f, 1.0e-4);
    // No mod was set from the text, which leaves the single rise that every load of a tree brings.
    EXPECT_EQ (processor.modsChangeCount.load(), counters.mods + 1);
}

TEST_F (PluginState, AfterALoadTheFirstTickAdoptsTheLoadedCircuitsWithoutSaving)
{
    // The state: Blues Courier with its own knobs, and a memory of the Blues Buster.
    QuillarbetProcessor source;
    source.stopTimer();
    setNormalised (source, {{"s1_model", 0.5f}, {"s1_a", 0.21f}, {"s1_gain", 0.32f}, {"s1_tone", 0.43f}});
    // Written by hand, since the source never ticks and so stores no memory of its own. The fourth
    // number, 1, is the switch that is recalled at the end.
    source.parameters.state.setProperty ("mem_s1_model_0", "0.6100,0.6200,0.6300,1.0000", nullptr);
    const auto saved = save (source);

    // Before the load this instance tracks the Blues Buster with other knob values.
    processor.timerCallback();
    // Values that occur nowhere in the loaded state: a 0.9 in a knob or in the memory afterwards
    // would come from before the load.
    setNormalised (processor, {{"s1_a", 0.9f}, {"s1_gain", 0.9f}, {"s1_tone", 0.9f}});
    ASSERT_EQ (processor.modelMemory[0].lastModel, 0);

    load (processor, saved);
    // The tracked circuit was index 0 and the loaded one is index 1. Taken for a switch, this tick
    // would overwrite mem_s1_model_0 and might change the loaded knobs.
    processor.timerCallback();

    const Values loaded{{"s1_a", 0.21f}, {"s1_gain", 0.32f}, {"s1_tone", 0.43f}};

    for (const auto& [id, value] : loaded)
        EXPECT_NEAR (processor.parameters.getParameter (id)->getValue(), value, 1.0e-6) << id;

    EXPECT_EQ (processor.parameters.state.getProperty ("mem_s1_model_0").toString(), "0.6100,0.6200,0.6300,1.0000");
    // No entry for index 1 either, because that circuit has not been left yet.
    EXPECT_FALSE (processor.parameters.state.hasProperty ("mem_s1_model_1"));
    EXPECT_EQ (processor.modelMemory[0].lastModel, 1);

    // Only a real change afterwards saves and recalls.
    setNormalised (processor, {{"s1_model", 0.0f}});
    processor.timerCallback();
    EXPECT_EQ (processor.parameters.state.getProperty ("mem_s1_model_1").toString(), "0.2100,0.3200,0.4300,0.0000");
    EXPECT_NEAR (processor.parameters.getParameter ("s1_phat")->getValue(), 1.0f, 1.0e-6);
}

TEST_F (PluginState, TheStatesBindingsReachTheAudioSide)
{
    const auto state = [] (const char* midi) { return blobOfXml (juce::String ("<params midi=\"") + midi + "\"/>"); };

    // Four entries separated by semicolons. The one without fields and the one with 4 in its
    // second field are dropped, and the good ones around them are kept in order.
    load (processor, state ("ts_on:1:1:80:0;nonsense;s1_on:4:1:81:0;drawer:3:0:5:0"));
    EXPECT_EQ (bindingsToText (processor.midiBindings), "ts_on:1:1:80:0;drawer:3:0:5:0");

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 80, 127), 0);
    // The program change comes on channel 9, while the "drawer" entry has 0 in its channel field,
    // so that entry is not tied to one channel.
    midi.addEvent (juce::MidiMessage::programChange (9, 5), 1);
    processor.midiLearn.processMidi (midi);

    juce::StringArray events;
    MidiLearnEvent event;

    // Popping until the queue is empty also makes sure that the check after the second load sees
    // no older event.
    while (processor.midiLearn.popEvent (event))
        events.add (juce::String (midiLearnTargets[(size_t)event.target]) + (event.pressed ? " pressed" : ""));

    EXPECT_EQ (events.joinIntoString (", "), "ts_on pressed, drawer pressed");

    // A state without bindings takes the earlier ones away, on the audio side too.
    load (processor, state (""));
    EXPECT_TRUE (processor.midiBindings.empty());
    processor.midiLearn.processMidi (midi);
    EXPECT_FALSE (processor.midiLearn.popEvent (event));
}

TEST_F (PluginState, TheEditedFlagComesFromTheLoadedTree)
{
    const struct
    {
        const char* xml;
        bool flag;
    } cases[]{
        {"<params preset_edited=\"1\"/>", true},
        {"<params preset_edited=\"0\"/>", false},
        {"<params/>", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        // Starts from the opposite value, so the load has to write the flag in every case, also
        // when the attribute is absent.
        processor.presetEditedFlag = !c.flag;
        load (processor, blobOfXml (c.xml));
        EXPECT_EQ (processor.presetEditedFlag, c.flag);
    }

    // Bytes without a tree read the flag from the tree as it stands.
    processor.presetEditedFlag = true;
    // The last tree loaded was the one without the attribute, so the flag becomes false although
    // nothing in these bytes says so.
    load (processor, juce::MemoryBlock ("nothing", 7));
    EXPECT_FALSE (processor.presetEditedFlag);
}

TEST_F (PluginState, TheAudioThreadNeverWaitsForTheStateLock)
{
    // The processor is prepared before the lock is taken, so only processBlock is tested against
    // it.
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    const juce::ScopedLock heldByAStateSave (processor.stateLock);

    // The blocks have to run on another thread: a JUCE critical section can be entered again by
    // the thread that holds it, so calling processBlock here would pass even if it took the lock.
    auto block = std::async (std::launch::async,
                             [this]
                             {
                                 juce::AudioBuffer<float> buffer (2, 256);
                                 buffer.clear();
                                 juce::MidiBuffer midi;
                                 // A MIDI message goes along, so the handling of bindings runs
                                 // while the lock is held too.
                                 midi.addEvent (juce::MidiMessage::controllerEvent (1, 80, 127), 0);

                                 for (int i = 0; i < 20; ++i)
                                     processor.processBlock (buffer, midi);
                             });

    // Generous: a blocked audio thread never finishes at all.
    EXPECT_EQ (block.wait_for (std::chrono::seconds (60)), std::future_status::ready);
}

#include "LoadedPlugin.h"

#include "../support/StateBytes.h"

#include <gtest/gtest.h>

TEST (State, ARestoredInstanceHasTheSavedValues)
{
    const struct
    {
        const char* id;
        float normalised;
    } changes[]{
        {"logo_on", 1.0f}, {"logo_drive", 0.25f}, {"s1_model", 1.0f}, {"s1_gain", 0.123f}, {"ts_ver", 0.5f},
        {"ts_pre", 0.0f},  {"kb_pre", 0.0f},      {"in_volts", 0.8f}, {"out", 0.3f},
    };

    juce::MemoryBlock saved;
    std::vector<float> before;

    {
        const LoadedPlugin original;

        for (const auto& c : changes)
            original.set (c.id, c.normalised);

        original->getStateInformation (saved);

        for (auto* p : original->getParameters())
            before.push_back (p->getValue());
    }

    const LoadedPlugin restored;

    for (const auto& c : changes)
        EXPECT_NE (restored.parameter (c.id).getValue(), c.normalised) << c.id << " starts elsewhere";

    restored->setStateInformation (saved.getData(), (int)saved.getSize());
    const auto& params = restored->getParameters();
    ASSERT_EQ ((size_t)params.size(), before.size());

    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR (params[i]->getValue(), before[(size_t)i], 1e-6) << params[i]->getName (64);

    for (const auto& c : changes)
        EXPECT_NEAR (restored.parameter (c.id).getValue(), c.normalised, 1e-3) << c.id;
}

namespace
{
// Whether the plug-in's tree has a property whose name begins with `prefix`.
bool hasProperty (const LoadedPlugin& plugin, const juce::String& prefix)
{
    const auto xml = plugin.componentXml();

    for (int i = 0; xml != nullptr && i < xml->getNumAttributes(); ++i)
        if (xml->getAttributeName (i).startsWith (prefix))
            return true;

    return false;
}

// The plug-in's timer adopts a selector's first value (after construction or a load)
// without saving, and when it first ticks is not seen from here: the selector goes back
// and forth between a and b until the timer has saved a memory named like `memory`.
void switchUntilSaved (const LoadedPlugin& plugin, const char* selector, float a, float b, const char* memory)
{
    bool toA = false;
    EXPECT_TRUE (plugin.dispatchUntil (
        [&]
        {
            plugin.set (selector, (toA = !toA) ? a : b);
            return hasProperty (plugin, memory);
        }))
        << memory;
}

juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

juce::MemoryBlock hostState (const LoadedPlugin& plugin)
{
    juce::MemoryBlock blob;
    plugin->getStateInformation (blob);
    return blob;
}

// The properties of the plug-in's tree beside its parameters.
const char* const treeProperties[]{"mem_s1_model_0", "mem_ts_ver_0", "mods", "midi", "ui", "ui_w", "diag"};
} // namespace

TEST (State, EverySettingSurvivesTheBundleAndTwoSavesAreIdentical)
{
    juce::MemoryBlock saved;
    std::unique_ptr<juce::XmlElement> originalTree;
    std::vector<float> originalValues;

    {
        const LoadedPlugin original;
        // The plug-in's own timer keeps the knobs of the circuits left.
        switchUntilSaved (original, "s1_model", 0.5f, 0.0f, "mem_s1_model_0");
        switchUntilSaved (original, "ts_ver", 1.0f, 0.0f, "mem_ts_ver_0");
        original.set ("s1_gain", 0.2f);
        original.set ("ts_drive", 0.9f);

        // What only the page and the inside view set: added to the plug-in's own state.
        auto tree = original.componentXml();
        ASSERT_NE (tree, nullptr);
        tree->setAttribute ("mods", R"({"v": 1, "mods": {"ts_diodes": 2, "kat_drain1": 4.5}})");
        tree->setAttribute ("midi", "ts_on:1:1:80:0;kat_on:2:3:60:1");
        tree->setAttribute ("ui", R"({"open":"gut"})");
        tree->setAttribute ("ui_w", 1180);
        tree->setAttribute ("diag", 1);
        original.loadComponentState (blobOf (*tree));

        saved = hostState (original);
        EXPECT_EQ (hostState (original), saved);
        originalTree = original.componentXml();
        originalValues = parameterValues (original);
    }

    ASSERT_NE (originalTree, nullptr);
    EXPECT_EQ (originalTree->getStringAttribute ("mods"), R"({"v": 1, "mods": {"ts_diodes": 2, "kat_drain1": 4.5}})");

    const LoadedPlugin restored;
    restored->setStateInformation (saved.getData(), (int)saved.getSize());
    const auto restoredTree = restored.componentXml();
    ASSERT_NE (restoredTree, nullptr);

    expectSameValues (parameterValues (restored), originalValues);

    for (const auto* name : treeProperties)
    {
        EXPECT_TRUE (originalTree->hasAttribute (name)) << name;
        EXPECT_EQ (restoredTree->getStringAttribute (name), originalTree->getStringAttribute (name)) << name;
    }

    EXPECT_TRUE (restoredTree->isEquivalentTo (originalTree.get(), false));
    EXPECT_EQ (hostState (restored), hostState (restored));
}

TEST (State, AfterALoadTheTimerAdoptsTheLoadedCircuitWithoutSaving)
{
    const LoadedPlugin plugin;

    // Before the load the timer tracks a circuit other than the one loaded.
    switchUntilSaved (plugin, "s1_model", 1.0f, 0.0f, "mem_s1_model_");

    // The state: the Blues Courier with its own knobs and a memory of the Blues Buster.
    const auto loaded = juce::parseXML (R"(<params mem_s1_model_0="0.6100,0.6200,0.6300,1.0000">
        <PARAM id="s1_model" value="1"/><PARAM id="s1_a" value="0.21"/><PARAM id="s1_gain" value="0.32"/>
        <PARAM id="s1_tone" value="0.43"/><PARAM id="s1_phat" value="0"/><PARAM id="ts_ver" value="0"/></params>)");
    ASSERT_NE (loaded, nullptr);
    plugin.loadComponentState (blobOf (*loaded));

    // Once the other selector's memory is saved, the timer has ticked since the load.
    switchUntilSaved (plugin, "ts_ver", 0.5f, 0.0f, "mem_ts_ver_");
    EXPECT_EQ (plugin.componentXml()->getStringAttribute ("mem_s1_model_0"), "0.6100,0.6200,0.6300,1.0000");

    // Switching to the Blues Buster afterwards keeps the loaded knobs for the Courier
    // and brings back the loaded memory.
    plugin.set ("s1_model", 0.0f);
    ASSERT_TRUE (plugin.dispatchUntil (
        [&]
        {
            const auto xml = plugin.componentXml();
            return xml != nullptr && xml->hasAttribute ("mem_s1_model_1");
        }));

    const auto xml = plugin.componentXml();
    EXPECT_EQ (xml->getStringAttribute ("mem_s1_model_1"), "0.2100,0.3200,0.4300,0.0000");
    EXPECT_FALSE (xml->hasAttribute ("mem_s1_model_2"));

    const struct
    {
        const char* id;
        float value;
    } recalled[]{{"s1_a", 0.61f}, {"s1_gain", 0.62f}, {"s1_tone", 0.63f}, {"s1_phat", 1.0f}};

    for (const auto& r : recalled)
        EXPECT_NEAR (plugin.parameter (r.id).getValue(), r.value, 1.0e-4) << r.id;
}

TEST (State, StatesTheBundleCannotReadChangeNothing)
{
    // Knobs only: a circuit selector would let the timer's knob memory change the state
    // whenever its tick comes.
    const LoadedPlugin plugin;
    plugin.set ("kat_level", 0.7f);
    plugin.set ("ts_drive", 0.3f);
    const auto good = plugin.componentState();
    const auto valuesBefore = parameterValues (plugin);

    const auto wrongRoot = juce::parseXML (R"(<Preset><PARAM id="kat_level" value="0.1"/></Preset>)");
    ASSERT_NE (wrongRoot, nullptr);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[]{
        {"not XML", juce::MemoryBlock ("\x13\x37 no state here", 16)},
        {"cut in half", juce::MemoryBlock (good.getData(), good.getSize() / 2)},
        {"wrong root tag", blobOf (*wrongRoot)},
        // JUCE's XML reader recursed once a level: 30,000 overflowed the host's stack,
        // and 10,000 were carried into the live tree and every later save.
        {"nested 30,000 levels", quillarbet::test::stateBytesOfText (
                                     "<params>" + quillarbet::test::nestedText ("<a>", "</a>", 30000) + "</params>")},
        {"nested 10,000 levels", quillarbet::test::stateBytesOfText (
                                     "<params>" + quillarbet::test::nestedText ("<a>", "</a>", 10000) + "</params>")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plugin.loadComponentState (c.bytes);
        expectSameValues (parameterValues (plugin), valuesBefore);
        EXPECT_EQ (plugin.componentState(), good);
    }
}

TEST (State, AModsTextNestedTooDeepLoadsTheRestWithStockMods)
{
    // 100,000 brackets overflowed the stack in JUCE's JSON parser.
    const LoadedPlugin plugin;
    juce::XmlElement tree ("params");
    tree.setAttribute ("mods", quillarbet::test::nestedText ("[", "]", 100000));
    auto* level = tree.createNewChildElement ("PARAM");
    level->setAttribute ("id", "kat_level");
    level->setAttribute ("value", 0.25);

    plugin.loadComponentState (blobOf (tree));

    EXPECT_NEAR (plugin.parameter ("kat_level").getValue(), 0.25f, 1.0e-3);
    const auto saved = plugin.componentXml();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("mods"), R"({"v": 1, "mods": {}})");
}

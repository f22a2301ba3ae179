/*
 * Drives the processor's timer tick by hand to check how knob positions are kept per circuit when
 * a selector moves. A tick compares each selector with the lastModel noted for it. If they differ,
 * it saves the knobs of the circuit being left as text in the state tree, then applies the new
 * circuit's saved text or, without a usable one, fixed start values. A lastModel of -1 makes the
 * tick note the selector and do nothing more. The tests therefore move selectors and knobs, tick,
 * and then read the knobs, the mem_ properties and the events sent to the host.
 */
#include "AllocationCounter.h"
#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace
{
// Records every gesture and host notification the processor sends, in order.
struct HostEvents : juce::AudioProcessorListener
{
    // Entries carry the parameter's index, not its id, so a test that expects events has to look
    // the index up first.
    juce::StringArray events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.add ("set " + juce::String (index));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + juce::String (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + juce::String (index));
    }
};

using Knobs = std::map<juce::String, float>; // parameter id, normalised value

// Cases that run in a loop on this processor inherit the knobs, selectors and memories of the case
// before. Setting lastModel to -1 and ticking starts such a case without saving anything.
class KnobMemory : public ::testing::Test
{
  protected:
    // The ticks are driven by hand; the running timer would add ticks of its own.
    void SetUp() override { processor.stopTimer(); }

    // host is declared after processor and so destroyed before it; taking it off the list here
    // keeps the processor from holding a dangling listener. Tests that never called listen() are
    // fine too, since JUCE ignores a listener it does not know.
    void TearDown() override { processor.removeListener (&host); }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // Values are normalised, and the map applies them in the order of the ids, not in the order
    // they are written.
    void set (const Knobs& knobs)
    {
        for (const auto& [id, value] : knobs)
            parameter (id).setValueNotifyingHost (value);
    }

    // The selectors have three choices: index 0, 1, 2 lie at 0, 0.5, 1.
    void select (const juce::String& selector, int model) { set ({{selector, (float)model / 2.0f}}); }

    void expectKnobs (const Knobs& knobs)
    {
        for (const auto& [id, value] : knobs)
            EXPECT_NEAR (parameter (id).getValue(), value, 1.0e-6) << id;
    }

    Knobs current (const juce::StringArray& ids)
    {
        Knobs knobs;

        for (const auto& id : ids)
            knobs[id] = parameter (id).getValue();

        return knobs;
    }

    // A missing property gives nullopt, which keeps a circuit that was never saved apart from one
    // that has some text.
    std::optional<juce::String> memory (const juce::String& name) const
    {
        const auto& state = processor.parameters.state;

        if (!state.hasProperty (name))
            return std::nullopt;

        return state.getProperty (name).toString();
    }

    void listen() { processor.addListener (&host); }

    QuillarbetProcessor processor;
    HostEvents host;
};

// The order is that of the values in the saved text: "0.1230,0.4560,0.7890,1.0000" is s1_a,
// s1_gain, s1_tone, s1_phat.
const juce::StringArray s1Knobs{"s1_a", "s1_gain", "s1_tone", "s1_phat"};
const juce::StringArray tsKnobs{"ts_vol", "ts_drive", "ts_tone"};
const juce::StringArray allKnobs{"s1_a", "s1_gain", "s1_tone", "s1_phat", "ts_vol", "ts_drive", "ts_tone"};

// A name is mem_, the selector's id and the index of the choice, so each of the three choices has
// a memory of its own.
const juce::StringArray memoryNames{"mem_s1_model_0", "mem_s1_model_1", "mem_s1_model_2",
                                    "mem_ts_ver_0",   "mem_ts_ver_1",   "mem_ts_ver_2"};
} // namespace

// The first tick has no earlier circuit to compare with. Treating the selector as moved would
// overwrite the knobs that a loaded state has just set, so it may only note the current choice.
TEST_F (KnobMemory, FirstTickAdoptsWithoutSavingOrRecalling)
{
    struct Case
    {
        int s1Model, tsVer;
        Knobs knobs; // as a state or the constructor left them
    };

    const std::vector<Case> cases{
        {0, 0, {}},
        {1, 2, {{"s1_a", 0.123f}, {"s1_phat", 1.0f}, {"ts_vol", 0.9f}}},
        {2, 1, {{"s1_gain", 0.05f}, {"ts_drive", 0.0f}, {"ts_tone", 1.0f}}},
    };

    for (const auto& c : cases)
    {
        // Adoption happens on a processor's first tick, so each case needs a new one rather than
        // the fixture's.
        QuillarbetProcessor fresh;
        fresh.stopTimer();
        fresh.parameters.getParameter ("s1_model")->setValueNotifyingHost ((float)c.s1Model / 2.0f);
        fresh.parameters.getParameter ("ts_ver")->setValueNotifyingHost ((float)c.tsVer / 2.0f);

        for (const auto& [id, value] : c.knobs)
            fresh.parameters.getParameter (id)->setValueNotifyingHost (value);

        std::vector<float> before;

        for (const auto& id : allKnobs)
            before.push_back (fresh.parameters.getParameter (id)->getValue());

        HostEvents events;
        // Added only after the setup, so that what it records comes from the tick alone, and
        // removed again before events goes out of scope.
        fresh.addListener (&events);
        fresh.timerCallback();
        fresh.removeListener (&events);

        SCOPED_TRACE (juce::String (c.s1Model) + "/" + juce::String (c.tsVer));
        EXPECT_TRUE (events.events.isEmpty()) << events.events.joinIntoString (", ");
        EXPECT_EQ (fresh.modelMemory[0].lastModel, c.s1Model);
        EXPECT_EQ (fresh.modelMemory[1].lastModel, c.tsVer);

        // Compared exactly, not within a tolerance: a knob that is not written keeps its very
        // value, whereas one saved and recalled would be rounded to four decimals.
        for (int i = 0; i < allKnobs.size(); ++i)
            EXPECT_EQ (fresh.parameters.getParameter (allKnobs[i])->getValue(), before[(size_t)i]) << allKnobs[i];

        for (const auto& name : memoryNames)
            EXPECT_FALSE (fresh.parameters.state.hasProperty (name)) << name;
    }
}

// Leaving choice 0 writes its knobs with four decimals each, so 0.001 becomes 0.0010. Choice 1 has
// no memory yet and gets its starts: 0.5 for s1_gain and s1_tone, 0.41 for s1_a.
TEST_F (KnobMemory, SwitchingSavesTheCircuitLeftAndAppliesTheStartsOfTheNewOne)
{
    struct Case
    {
        Knobs before;
        const char* saved; // s1_a, s1_gain, s1_tone, s1_phat
    };

    const std::vector<Case> cases{
        {{}, "0.8000,0.7000,0.8000,0.0000"}, // the parameters' defaults
        {{{"s1_a", 0.123f}, {"s1_gain", 0.456f}, {"s1_tone", 0.789f}, {"s1_phat", 1.0f}},
         "0.1230,0.4560,0.7890,1.0000"},
        {{{"s1_a", 0.0f}, {"s1_gain", 1.0f}, {"s1_tone", 0.001f}}, "0.0000,1.0000,0.0010,0.0000"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saved);
        select ("s1_model", 0);
        // The case before left lastModel at 1. Without the reset this tick would count as a switch
        // from 1 to 0, save a memory for choice 1 and break the nullopt check below.
        processor.modelMemory[0].lastModel = -1;
        processor.timerCallback();

        set ({{"s1_a", 0.8f}, {"s1_gain", 0.7f}, {"s1_tone", 0.8f}, {"s1_phat", 0.0f}});
        set (c.before);
        // s1_phat has no start value, so the switch must leave it where it was, at 1 in the second
        // case and 0 in the others.
        const float phat = parameter ("s1_phat").getValue();

        select ("s1_model", 1);
        processor.timerCallback();

        EXPECT_EQ (memory ("mem_s1_model_0"), juce::String (c.saved));
        EXPECT_EQ (memory ("mem_s1_model_1"), std::nullopt);
        expectKnobs ({{"s1_gain", 0.5f}, {"s1_tone", 0.5f}, {"s1_a", 0.41f}, {"s1_phat", phat}});
        EXPECT_EQ (processor.modelMemory[0].lastModel, 1);

        // Removed so that the next case can find this property only if its own switch has written
        // it.
        processor.parameters.state.removeProperty ("mem_s1_model_0", nullptr);
    }
}

TEST_F (KnobMemory, SwitchingBackRestoresToFourDecimalsAndSavesTheOtherCircuit)
{
    struct Case
    {
        juce::String selector;
        juce::StringArray knobs;
        int home, away;
        Knobs atHome, changesAway;
        const char* savedAway;
    };

    const std::vector<Case> cases{
        {"s1_model",
         s1Knobs,
         0,
         1,
         {{"s1_a", 0.123f}, {"s1_gain", 0.456f}, {"s1_tone", 0.789f}, {"s1_phat", 1.0f}},
         {{"s1_gain", 0.25f}},
         "0.4100,0.2500,0.5000,1.0000"},
        {"ts_ver",
         tsKnobs,
         2,
         0,
         {{"ts_vol", 0.011f}, {"ts_drive", 0.999f}, {"ts_tone", 0.333f}},
         {{"ts_tone", 0.75f}, {"ts_vol", 1.0f}},
         "1.0000,0.5700,0.7500"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selector);
        select (c.selector, c.home);
        processor.timerCallback();
        set (c.atHome);
        // Read back from the parameters rather than taken from atHome, so the comparison uses the
        // values the parameters really hold.
        const auto home = current (c.knobs);

        select (c.selector, c.away);
        processor.timerCallback();
        set (c.changesAway);
        select (c.selector, c.home);
        processor.timerCallback();

        EXPECT_EQ (memory ("mem_" + c.selector + "_" + juce::String (c.away)), juce::String (c.savedAway));

        // The memory is text with four decimals, so a restored knob can differ from the original
        // beyond the fourth; both sides are rounded the same way.
        for (const auto& [id, value] : home)
            EXPECT_EQ (juce::String (parameter (id).getValue(), 4), juce::String (value, 4)) << id;
    }
}

// The number of values decides first: two or four of them for three knobs, and the whole text is
// passed over for the starts. With three, each is read alone and held to 0..1, so 1.5 gives 1 and
// -2 gives 0. A value that is not wholly a number gives 0, as abc, 0.3x and the gap between two
// commas do.
TEST_F (KnobMemory, RecallTakesAMemoryOnlyWithOneValuePerKnob)
{
    struct Case
    {
        const char* text; // for ts_ver 1: ts_vol, ts_drive, ts_tone
        Knobs expected;
    };

    const Knobs version1Starts{{"ts_drive", 0.5f}, {"ts_tone", 0.5f}, {"ts_vol", 0.39f}};

    const std::vector<Case> cases{
        {"0.1000,0.2000", version1Starts},
        {"0.1000,0.2000,0.3000,0.4000", version1Starts},
        {"", version1Starts},
        {"0.1000,0.2000,0.3000", {{"ts_vol", 0.1f}, {"ts_drive", 0.2f}, {"ts_tone", 0.3f}}},
        {"abc,1.5,-2", {{"ts_vol", 0.0f}, {"ts_drive", 1.0f}, {"ts_tone", 0.0f}}},
        {"0.3x,,0.25", {{"ts_vol", 0.0f}, {"ts_drive", 0.0f}, {"ts_tone", 0.25f}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        select ("ts_ver", 0);
        processor.modelMemory[1].lastModel = -1;
        processor.timerCallback();
        // 0.9 is in none of the expected sets, so a knob that the tick failed to write shows up.
        set ({{"ts_vol", 0.9f}, {"ts_drive", 0.9f}, {"ts_tone", 0.9f}});
        processor.parameters.state.setProperty ("mem_ts_ver_1", c.text, nullptr);

        select ("ts_ver", 1);
        processor.timerCallback();

        expectKnobs (c.expected);
    }
}

// A recalled value that the knob already has must not reach the host, where it would look like a
// user's edit. The margin is 0.00001: with the knob at 0.41, a stored 0.410005 is 0.000005 away
// and sends nothing, while 0.51 against 0.5 does.
TEST_F (KnobMemory, OnlyKnobsAwayFromTheRecalledValueGetAGestureAndANotification)
{
    struct Case
    {
        const char* name;
        std::optional<juce::String> memoryOfModel1; // s1_a, s1_gain, s1_tone, s1_phat
        juce::StringArray changed;                  // knobs expected to move, in apply order
    };

    const std::vector<Case> cases{
        {"starts already set", std::nullopt, {}},
        {"memory already set", juce::String ("0.4100,0.5000,0.5000,0.0000"), {}},
        {"within 0.00001", juce::String ("0.410005,0.499995,0.5,0"), {}},
        {"one knob away", juce::String ("0.4100,0.5000,0.6000,0.0000"), {"s1_tone"}},
        {"two knobs away", juce::String ("0.4100,0.5100,0.5000,1.0000"), {"s1_gain", "s1_phat"}},
    };

    listen();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        select ("s1_model", 0);
        processor.modelMemory[0].lastModel = -1;
        processor.timerCallback();

        if (c.memoryOfModel1.has_value())
            processor.parameters.state.setProperty ("mem_s1_model_1", *c.memoryOfModel1, nullptr);
        else
            processor.parameters.state.removeProperty ("mem_s1_model_1", nullptr);

        // These are the starts of choice 1, set while choice 0 is still selected. The switch
        // itself then has nothing to move unless the planted memory differs.
        set ({{"s1_a", 0.41f}, {"s1_gain", 0.5f}, {"s1_tone", 0.5f}, {"s1_phat", 0.0f}});
        select ("s1_model", 1);
        // Drops the events caused by the setup and the selector, leaving those of the tick.
        host.events.clear();
        processor.timerCallback();

        juce::StringArray expected;

        for (const auto& id : c.changed)
        {
            // A knob that moves yields three events in this order, so two knobs away make six, the
            // first knob's gesture ending before the second begins.
            const auto index = juce::String (parameter (id).getParameterIndex());
            expected.addArray (juce::StringArray{"begin " + index, "set " + index, "end " + index});
        }

        EXPECT_EQ (host.events.joinIntoString (", "), expected.joinIntoString (", "));
    }
}

// The tick sees only where the selector stands, not the way there. It goes from 0 straight to 2:
// the knobs are saved for 0, choice 1 is neither saved nor applied, and the starts of 2 follow.
TEST_F (KnobMemory, TwoChangesWithinOneTickAreOneChange)
{
    processor.timerCallback();
    set ({{"s1_a", 0.2f}, {"s1_gain", 0.3f}, {"s1_tone", 0.4f}});

    select ("s1_model", 1);
    select ("s1_model", 2);
    processor.timerCallback();

    EXPECT_EQ (memory ("mem_s1_model_0"), juce::String ("0.2000,0.3000,0.4000,0.0000"));
    EXPECT_EQ (memory ("mem_s1_model_1"), std::nullopt);
    expectKnobs ({{"s1_gain", 0.4f}, {"s1_tone", 0.6f}, {"s1_a", 0.4f}});
    EXPECT_EQ (processor.modelMemory[0].lastModel, 2);
}

TEST_F (KnobMemory, NoLastModelAdoptsAgainWithoutSaving)
{
    processor.timerCallback();
    select ("s1_model", 1);
    select ("ts_ver", 1);
    processor.timerCallback();
    // Kept to show later that the adopting tick leaves memories from earlier switches as they
    // were.
    const auto s1Memory = memory ("mem_s1_model_0");
    const auto tsMemory = memory ("mem_ts_ver_0");

    // What a state load does: new selectors and knobs, then no last model.
    select ("s1_model", 2);
    select ("ts_ver", 0);
    const Knobs loaded{{"s1_a", 0.15f}, {"s1_gain", 0.25f}, {"s1_tone", 0.35f}, {"ts_vol", 0.45f}, {"ts_tone", 0.55f}};
    set (loaded);
    // Both selectors have moved since the last tick. Without this reset the next tick would save
    // the loaded knobs under choice 1, the circuit that was replaced, and then write over them.
    for (auto& m : processor.modelMemory)
        m.lastModel = -1;

    listen();
    processor.timerCallback();

    EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (", ");
    // ts_ver is back at 0, which has a memory from the first switch. The loaded knobs must stand
    // all the same, since adopting does not recall.
    expectKnobs (loaded);
    EXPECT_EQ (memory ("mem_s1_model_1"), std::nullopt);
    EXPECT_EQ (memory ("mem_ts_ver_1"), std::nullopt);
    EXPECT_EQ (memory ("mem_s1_model_0"), s1Memory);
    EXPECT_EQ (memory ("mem_ts_ver_0"), tsMemory);
    EXPECT_EQ (processor.modelMemory[0].lastModel, 2);
    EXPECT_EQ (processor.modelMemory[1].lastModel, 0);
}

TEST_F (KnobMemory, ATickWithNoCircuitChangeBuildsNothing)
{
    // The timer runs every 10 ms while the program idles: with no selector moved it only
    // compares, and takes no memory.
    processor.timerCallback();
    // Moved knobs alone are no reason to save. The text is written when the selector leaves the
    // circuit, so no memory exists at the end.
    set ({{"s1_a", 0.2f}, {"ts_drive", 0.7f}});

    long allocations = 0;

    for (int i = 0; i < 100; ++i)
    {
        // Counts one tick at a time and adds up, so a single allocation in the hundred ticks fails
        // the test. The tick that adopts the selectors has already run outside the count.
        ScopedAllocationCount count;
        processor.timerCallback();
        allocations += count.count();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (memory ("mem_s1_model_0"), std::nullopt);
}

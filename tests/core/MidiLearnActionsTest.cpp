/*
 * Plays MIDI into the processor and checks learning, matching and the actions that follow.
 * processBlock compares messages with the audio side's copy of the bindings and queues what
 * matches; timerCallback then carries out the queued events, so nothing shows before a tick has
 * followed the block. Changes to the bindings are made on the message side, written to the state
 * as text and published to the audio side. A binding reads target:kind:channel:number:mode, with
 * kind 1 for controllers, 2 for notes and 3 for program changes, channel 0 for any channel, and
 * mode 0 to toggle or 1 to follow the control.
 */
#include "MidiLearnProbe.h"

#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace
{
// Every gesture and host notification, as "begin ts_on", "set ts_on 1", "end ts_on".
struct HostEars : juce::AudioProcessorListener
{
    juce::StringArray heard;

    // Falls back to the index for a parameter without an id, so that its events are still
    // recorded.
    static juce::String idOf (juce::AudioProcessor* processor, int index)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor->getParameters()[index]);
        return withId != nullptr ? withId->paramID : juce::String (index);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float value) override
    {
        heard.add ("set " + idOf (processor, index) + " " + juce::String (value, 2));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index) override
    {
        heard.add ("begin " + idOf (processor, index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index) override
    {
        heard.add ("end " + idOf (processor, index));
    }
};

// The processor lives through all the cases of a test, so parameter values and counters carry
// over. Tests therefore set the values they start from, or compare a counter with an earlier
// reading.
class MidiLearnActions : public ::testing::Test
{
  protected:
    // The timer is ticked by hand, after each block, as the message thread would.
    void SetUp() override { processor.stopTimer(); }
    // ears is destroyed before processor, being declared after it, so it has to come off the
    // listener list first.
    void TearDown() override { processor.removeListener (&ears); }

    /** One block carrying these messages, then one timer tick. */
    void play (const std::vector<juce::MidiMessage>& messages)
    {
        juce::AudioBuffer<float> audio (2, 64);
        audio.clear();
        juce::MidiBuffer midi;

        // Positions wrap to stay inside the 64 samples of the block: in a list of 70, messages 64
        // to 69 land on samples 0 to 5.
        for (size_t i = 0; i < messages.size(); ++i)
            midi.addEvent (messages[i], (int)i % 64);

        processor.processBlock (audio, midi);
        processor.timerCallback();
    }

    // Takes the same way as a saved state, through the midi attribute, so the list, the stored
    // text and the audio side's copy are all replaced. Text without entries clears them.
    void loadBindings (const juce::String& text)
    {
        juce::XmlElement xml ("params");
        xml.setAttribute ("midi", text);
        processor.applyStateTree (xml, false);
    }

    float value (const char* id) { return processor.parameters.getParameter (id)->getValue(); }
    void set (const char* id, float v) { processor.parameters.getParameter (id)->setValueNotifyingHost (v); }
    // The list the processor works with, written as text; stored() is the text kept in the state.
    // Tests compare both, since a change that reached only one would be lost or undone at the next
    // save and load.
    juce::String bindings() const { return bindingsToText (processor.midiBindings); }
    juce::String stored() const { return processor.parameters.state.getProperty ("midi").toString(); }

    QuillarbetProcessor processor;
    HostEars ears;
};

// A value of 64 or more is a press and anything below is a release; the cases below use 64 and 63
// to pin down that edge.
juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}
} // namespace

// Any press will do, even a note of velocity 1, and a program change, which has no release. Arming
// and learning publish once each, hence changes + 1 and then changes + 2. Learning also disarms,
// which leaves learnTarget at -1.
TEST_F (MidiLearnActions, AnArmedTargetLearnsThePressAndNothingElseHappens)
{
    const struct
    {
        juce::MidiMessage press;
        const char* text;
    } cases[]{
        {cc (1, 80, 127), "ts_on:1:1:80:0"},
        {juce::MidiMessage::noteOn (16, 60, (juce::uint8)1), "ts_on:2:16:60:0"},
        {juce::MidiMessage::programChange (5, 0), "ts_on:3:5:0:0"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        loadBindings ("");
        // Read after loadBindings, because loading a state moves this counter as well.
        const int changes = processor.midiChangeCount.load();
        processor.armMidiLearn (findMidiTarget ("ts_on"));
        EXPECT_EQ (processor.midiChangeCount.load(), changes + 1);

        // A release neither learns nor disarms.
        play ({cc (1, 80, 0), juce::MidiMessage::noteOff (16, 60), c.press});
        EXPECT_EQ (bindings(), c.text);
        EXPECT_EQ (stored(), c.text);
        EXPECT_EQ (processor.midiLearn.learnTarget.load(), -1);
        EXPECT_EQ (processor.midiChangeCount.load(), changes + 2);
        EXPECT_EQ (value ("ts_on"), 0.0f) << "the learned press is not an action";
    }
}

// Of the six links, both of ts_on go because the target is learned anew, and those of kat_on and
// drawer go because they used controller 80 on channel 1. s1_on stays as it is on channel 2, and
// logo_on stays as its 80 is a note, not a controller.
TEST_F (MidiLearnActions, RelearningMovesTheControlAndReplacesTheTargetsLink)
{
    loadBindings ("kat_on:1:1:80:0;ts_on:1:2:81:1;ts_on:2:0:60:0;s1_on:1:2:80:0;drawer:1:1:80:0;logo_on:2:1:80:0");
    processor.armMidiLearn (findMidiTarget ("ts_on"));
    play ({cc (1, 80, 100)});

    // Only the same control on the same channel is taken over; the new link starts as a
    // toggle and goes to the end.
    EXPECT_EQ (bindings(), "s1_on:1:2:80:0;logo_on:2:1:80:0;ts_on:1:1:80:0");

    play ({cc (1, 80, 127)});
    EXPECT_EQ (value ("ts_on"), 1.0f);
    EXPECT_EQ (value ("kat_on"), 0.0f);
    EXPECT_EQ (processor.drawerRequestCount.load(), 0);
}

// Switches follow the mode: toggle flips on a press and ignores releases, follow takes the state
// of the control. If a target has several links, the mode of its last one holds for all of them,
// so a release of controller 80 can switch off ts_pre though that link says toggle. Selectors
// ignore both mode and releases; each press steps 0, 0.5, 1 and back to 0, so three presses from
// 0.5 end at 0.5.
TEST_F (MidiLearnActions, MatchedPressesAndReleasesDoWhatTheirTargetAsks)
{
    const struct
    {
        const char* what;
        const char* bindings;
        // Normalised values. Each row names the values its outcome depends on, since the rows
        // before have left theirs behind.
        std::map<const char*, float> before;
        std::vector<juce::MidiMessage> messages;
        std::map<const char*, float> after;
    } cases[]{
        {"a toggle press switches on", "ts_on:1:1:80:0", {{"ts_on", 0}}, {cc (1, 80, 64)}, {{"ts_on", 1}}},
        {"a toggle press switches off", "kb_pre:1:0:80:0", {{"kb_pre", 1}}, {cc (7, 80, 127)}, {{"kb_pre", 0}}},
        {"a toggle release changes nothing", "kat_on:1:1:80:0", {{"kat_on", 1}}, {cc (1, 80, 63)}, {{"kat_on", 1}}},
        {"a follow press switches on", "s1_phat:1:1:80:1", {{"s1_phat", 0}}, {cc (1, 80, 127)}, {{"s1_phat", 1}}},
        {"a follow press keeps on", "s1_phat:1:1:80:1", {{"s1_phat", 1}}, {cc (1, 80, 127)}, {{"s1_phat", 1}}},
        {"a follow release switches off",
         "logo_on:2:1:60:1",
         {{"logo_on", 1}},
         {juce::MidiMessage::noteOff (1, 60)},
         {{"logo_on", 0}}},
        {"note on with velocity 0 releases",
         "logo_on:2:1:60:1",
         {{"logo_on", 1}},
         {juce::MidiMessage::noteOn (1, 60, (juce::uint8)0)},
         {{"logo_on", 0}}},
        {"the last binding's mode counts",
         "ts_pre:1:1:80:0;ts_pre:1:1:81:1",
         {{"ts_pre", 1}},
         {cc (1, 80, 0)},
         {{"ts_pre", 0}}},
        {"the last binding's mode counts, toggle",
         "ts_pre:1:1:80:1;ts_pre:1:1:81:0",
         {{"ts_pre", 1}},
         {cc (1, 81, 0)},
         {{"ts_pre", 1}}},
        {"a press steps a selector", "s1_model:1:1:80:0", {{"s1_model", 0}}, {cc (1, 80, 127)}, {{"s1_model", 0.5f}}},
        {"Goldrush Driver steps to Blues Buster",
         "s1_model:2:1:60:1",
         {{"s1_model", 1}},
         {juce::MidiMessage::noteOn (1, 60, (juce::uint8)90)},
         {{"s1_model", 0}}},
        {"three presses go round",
         "ts_ver:3:0:4:0",
         {{"ts_ver", 0.5f}},
         {juce::MidiMessage::programChange (1, 4), juce::MidiMessage::programChange (2, 4),
          juce::MidiMessage::programChange (3, 4)},
         {{"ts_ver", 0.5f}}},
        {"a selector ignores releases", "ts_ver:1:1:80:1", {{"ts_ver", 0}}, {cc (1, 80, 0)}, {{"ts_ver", 0}}},
        {"one control drives every target bound to it",
         "ts_on:1:0:80:0;kat_on:1:1:80:1;s1_model:1:1:80:0",
         {{"ts_on", 0}, {"kat_on", 0}, {"s1_model", 0.5f}},
         {cc (1, 80, 127)},
         {{"ts_on", 1}, {"kat_on", 1}, {"s1_model", 1}}},
        {"another channel is another control", "ts_on:1:5:80:0", {{"ts_on", 0}}, {cc (6, 80, 127)}, {{"ts_on", 0}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        loadBindings (c.bindings);

        for (const auto& [id, v] : c.before)
            set (id, v);

        play (c.messages);

        for (const auto& [id, v] : c.after)
            EXPECT_EQ (value (id), v) << id;
    }
}

// The first press finds ts_on already at 1 and still sends begin, set and end, so a host that
// records automation sees the press. The release of controller 82 belongs to a toggle and sends
// nothing at all.
TEST_F (MidiLearnActions, EveryChangeIsOneWholeGestureAlsoWhenTheValueStays)
{
    loadBindings ("ts_on:1:1:80:1;s1_model:1:1:81:0;kat_on:1:1:82:0");
    set ("ts_on", 1.0f);
    // Added after ts_on has been set, so the setup does not appear among the events.
    processor.addListener (&ears);

    play ({cc (1, 80, 127), cc (1, 81, 127), cc (1, 82, 0), cc (1, 80, 0)});
    EXPECT_EQ (ears.heard.joinIntoString (", "), "begin ts_on, set ts_on 1.00, end ts_on, "
                                                 "begin s1_model, set s1_model 0.50, end s1_model, "
                                                 "begin ts_on, set ts_on 0.00, end ts_on");
}

// The drawer is no parameter; its presses only raise a counter, and releases do not count. The 70
// presses add 63 to the 1 already there, which gives 64, and the last press shows that the queue
// takes events again once a tick has emptied it.
TEST_F (MidiLearnActions, DrawerPressesAreCountedUpTo63InOneBlock)
{
    loadBindings ("drawer:1:0:9:0");
    play ({cc (1, 9, 127), cc (1, 9, 0)});
    EXPECT_EQ (processor.drawerRequestCount.load(), 1);

    // The queue holds 63 events between two ticks; the rest of the block is dropped.
    play (std::vector<juce::MidiMessage> (70, cc (2, 9, 127)));
    EXPECT_EQ (processor.drawerRequestCount.load(), 64);

    play ({cc (3, 9, 127)});
    EXPECT_EQ (processor.drawerRequestCount.load(), 65);
}

// The steps build on one another, each starting from the list the one before left. Both actions
// reach every link of the target. A step that finds nothing to change, such as a mode for the
// unbound s1_on or forgetting an unknown name, still raises the count by one.
TEST_F (MidiLearnActions, ForgetAndModeAlwaysPublish)
{
    loadBindings ("ts_on:1:1:80:0;kat_on:1:1:81:0;ts_on:1:1:82:0");
    const auto publishes = [this] { return processor.midiChangeCount.load(); };
    // Taken after the load, so that each step can be held to exactly one more.
    int count = publishes();

    const struct
    {
        const char* action;
        const char* target;
        int mode;
        const char* after;
    } steps[]{
        {"mode", "ts_on", 1, "ts_on:1:1:80:1;kat_on:1:1:81:0;ts_on:1:1:82:1"},
        {"mode", "ts_on", 7, "ts_on:1:1:80:1;kat_on:1:1:81:0;ts_on:1:1:82:1"},
        {"mode", "s1_on", 1, "ts_on:1:1:80:1;kat_on:1:1:81:0;ts_on:1:1:82:1"},
        {"mode", "ts_on", 0, "ts_on:1:1:80:0;kat_on:1:1:81:0;ts_on:1:1:82:0"},
        {"forget", "nothing", 0, "ts_on:1:1:80:0;kat_on:1:1:81:0;ts_on:1:1:82:0"},
        {"forget", "ts_on", 0, "kat_on:1:1:81:0"},
        {"forget", "kat_on", 0, ""},
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.action) + " " + s.target + " " + juce::String (s.mode));

        if (juce::String (s.action) == "mode")
            processor.setMidiBindingMode (s.target, s.mode);
        else
            processor.forgetMidiBinding (s.target);

        EXPECT_EQ (bindings(), s.after);
        EXPECT_EQ (stored(), s.after);
        // Checked inside the loop, so a step that publishes twice or not at all is named by its
        // trace.
        EXPECT_EQ (publishes(), ++count);
    }

    // What was forgotten is forgotten on the audio side too.
    play ({cc (1, 80, 127), cc (1, 81, 127)});
    EXPECT_EQ (value ("ts_on"), 0.0f);
    EXPECT_EQ (value ("kat_on"), 0.0f);
}

// Labels are meant for reading, not for matching: note 60 is shown as C3, and program 0 as PC 1,
// counted from one, while controller numbers stay as they are. A target with two links appears
// twice, in list order.
TEST_F (MidiLearnActions, ThePagesStateNamesTheArmedTargetAndEveryBindingInOrder)
{
    loadBindings ("s1_model:2:2:60:0;ts_on:1:1:80:1;ts_on:3:16:0:0");
    processor.armMidiLearn (findMidiTarget ("drawer"));

    const auto state = juce::JSON::toString (processor.getMidiLearnState(), true);
    EXPECT_EQ (state, "{\"learning\": \"drawer\", \"bindings\": [{\"target\": \"s1_model\", \"label\": \"C3 ch 2\", "
                      "\"mode\": 0}, {\"target\": \"ts_on\", \"label\": \"CC 80 ch 1\", \"mode\": 1}, "
                      "{\"target\": \"ts_on\", \"label\": \"PC 1 ch 16\", \"mode\": 0}]}");

    // These indices name no target. The first of them arrives while drawer is armed, so it also
    // shows that an unknown index disarms rather than leaving the old target waiting.
    for (const int unknown : {-1, 13, 1000})
    {
        processor.armMidiLearn (unknown);
        EXPECT_EQ (processor.getMidiLearnState()["learning"].toString(), "");
        EXPECT_EQ (processor.midiLearn.learnTarget.load(), -1);
    }

    // Being armed is not being bound: drawer was armed above, but no press followed.
    EXPECT_TRUE (processor.hasMidiBinding ("ts_on"));
    EXPECT_FALSE (processor.hasMidiBinding ("drawer"));
    EXPECT_FALSE (processor.hasMidiBinding ("nothing"));
}

// The audio side takes the first 32 links, while the list and its text keep all 40. Controller 31
// is the 32nd entry and counts; controller 32 is the 33rd and finds no match, so the drawer is
// asked for once.
TEST_F (MidiLearnActions, ListsLongerThan32KeepTheRestInTheText)
{
    juce::StringArray entries;

    for (int cc = 0; cc < 40; ++cc)
        entries.add ("drawer:1:1:" + juce::String (cc) + ":0");

    loadBindings (entries.joinIntoString (";"));
    // ts_on has no link here, so the list stays the same but its text is written out again. That
    // would show if entries past the 32nd had been dropped.
    processor.forgetMidiBinding ("ts_on");
    EXPECT_EQ (stored(), entries.joinIntoString (";"));

    play ({cc (1, 31, 127), cc (1, 32, 127)});
    EXPECT_EQ (processor.drawerRequestCount.load(), 1);
}

TEST_F (MidiLearnActions, AListTheAudioSideCouldNotTakeIsHandedOverOnTheNextTick)
{
    loadBindings ("ts_on:1:1:80:0");

    // The audio thread stalls in a match: the first publish fills the other buffer,
    // the second would rewrite the one being read and is put off.
    MidiLearnProbe::beginRead (processor.midiLearn);
    processor.forgetMidiBinding ("ts_on");
    loadBindings ("kat_on:1:1:80:0");
    // The message side already has the new list, although its publish was put off; only the audio
    // side lags behind.
    EXPECT_EQ (bindings(), "kat_on:1:1:80:0");
    MidiLearnProbe::endRead (processor.midiLearn);

    // The block matches what the audio side has: the empty list of the first publish.
    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (cc (1, 80, 127), 0);
    processor.processBlock (audio, midi);
    // This tick hands over the list that was put off. The press in the block before it had nothing
    // to match, so kat_on is still off, and the same press works in the next block.
    processor.timerCallback();
    EXPECT_EQ (value ("kat_on"), 0.0f);

    play ({cc (1, 80, 127)});
    EXPECT_EQ (value ("kat_on"), 1.0f);
}

TEST_F (MidiLearnActions, LearnedBindingsTravelWithTheState)
{
    processor.armMidiLearn (findMidiTarget ("s1_on"));
    play ({juce::MidiMessage::noteOn (3, 61, (juce::uint8)90)});
    // Follows the learning, because a newly learned link starts as a toggle; the 1 at the end of
    // the restored entry shows that the changed mode is saved too.
    processor.setMidiBindingMode ("s1_on", 1);
    processor.armMidiLearn (findMidiTarget ("preset_next"));
    play ({cc (4, 20, 127)});

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    QuillarbetProcessor restored;
    restored.stopTimer();
    const int changes = restored.midiChangeCount.load();
    restored.setStateInformation (saved.getData(), (int)saved.getSize());
    EXPECT_EQ (bindingsToText (restored.midiBindings), "s1_on:2:3:61:1;preset_next:1:4:20:0");
    // Loading a whole state publishes the bindings once, however many there are.
    EXPECT_EQ (restored.midiChangeCount.load(), changes + 1);

    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 61, (juce::uint8)90), 0);
    // Goes past the text and the list: the restored links must have reached the audio side as well
    // for this note to switch s1_on on.
    restored.processBlock (audio, midi);
    restored.timerCallback();
    EXPECT_EQ (restored.parameters.getParameter ("s1_on")->getValue(), 1.0f);
}

TEST (MidiSelfTest, RunsOnlyInTheStandaloneProgram)
{
    // Set only while the constructor runs and cleared right after, so later tests in the same
    // process do not see it.
    setenv ("QB_MIDI_TEST", "1", 1);
    QuillarbetProcessor processor; // built outside any wrapper, as the plug-in's tests are
    unsetenv ("QB_MIDI_TEST");
    processor.stopTimer();
    EXPECT_FALSE (processor.midiTestActive.load());

    // Sixty ticks would cover two steps of the self-test, which takes one every 30, so a test that
    // had started after all would leave a binding or an armed target behind.
    for (int i = 0; i < 60; ++i)
        processor.timerCallback();

    EXPECT_TRUE (processor.midiBindings.empty());
    EXPECT_EQ (processor.midiLearn.learnTarget.load(), -1);
}

// Runs the self-test to its end from a state with a switch on, a selector at its last choice and
// one binding, so that there is something to put back.
TEST (MidiSelfTest, PassesEveryCheckAndPutsTheStartStateBack)
{
    QuillarbetProcessor processor;
    processor.stopTimer();
    processor.parameters.getParameter ("ts_on")->setValueNotifyingHost (1.0f);
    processor.parameters.getParameter ("s1_model")->setValueNotifyingHost (1.0f);
    processor.parameters.state.setProperty ("midi", "kat_on:1:2:7:1", nullptr);
    // The property is set directly here and not through applyStateTree, so the list has to be
    // filled to agree with the text.
    processor.midiBindings = parseBindings ("kat_on:1:2:7:1");

    juce::MemoryBlock before;
    processor.getStateInformation (before);

    // Started by hand, since a processor built outside the standalone program does not start the
    // test itself.
    processor.midiTestActive = true;
    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;
    int ticks = 0;

    // Blocks and ticks alternate because the test's messages pass through both. The bound of 1000
    // ends the loop if the test never finishes.
    for (; processor.midiTestActive.load() && ticks < 1000; ++ticks)
    {
        processor.processBlock (audio, midi);
        processor.timerCallback();
    }

    // The first step comes on tick 30 and twelve more follow: 30 + 12 * 30 = 390.
    EXPECT_EQ (ticks, 390) << "twelve steps after the first, one every 30 ticks";
    EXPECT_EQ (processor.midiTestFailures, 0);

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (after.toString(), before.toString());
    EXPECT_EQ (bindingsToText (processor.midiBindings), "kat_on:1:2:7:1");
}

/*
 * Exercises MIDI learn at three points: matching and learning from messages, handing the binding
 * list between threads, and the text form of bindings with target names and labels. The matching
 * tests publish a list, run messages through processMidi and then read the event queue, all on one
 * thread, so the outcome is fixed. The concurrency tests hold a read open by hand or run a second
 * thread against the publisher. A target is an index into midiLearnTargets, so expected numbers
 * depend on the order of that list. The text tests call free functions and need no MidiLearn
 * object.
 */
#include "MidiLearnProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Builds a binding from a target name, so a test does not depend on the target's index. Type 1 is
// a controller, 2 a note and 3 a program change; channel 0 stands for any channel. A misspelt name
// gives target -1 rather than an error.
MidiBinding binding (const char* target, int type, int channel, int number, int mode = 0)
{
    return {findMidiTarget (target), type, channel, number, mode};
}

// Empties the queue, so that the next call sees only events made after this one. It ends at the
// first popEvent that returns false, which is final here because the same thread also does the
// matching.
std::vector<MidiLearnEvent> drain (MidiLearn& learn)
{
    std::vector<MidiLearnEvent> events;
    MidiLearnEvent e;

    while (learn.popEvent (e))
        events.push_back (e);

    return events;
}

// Runs the messages through processMidi as one block and returns what they caused. Rising sample
// positions keep them in the order given. Bindings and an armed target must be set before the
// call.
std::vector<MidiLearnEvent> feed (MidiLearn& learn, std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    int position = 0;

    for (const auto& m : messages)
        buffer.addEvent (m, position++);

    learn.processMidi (buffer);
    return drain (learn);
}
} // namespace

TEST (MidiLearnMatching, MessagesAreClassifiedAsPressesAndReleases)
{
    // Rows with matched false leave type and number at 0, as neither is compared. A controller is
    // pressed from 64 up, so 64 is a press and 63 a release, and both yield an event. A program
    // change has no release: even program 0 is a press.
    const struct
    {
        const char* what;
        juce::MidiMessage message;
        int type, number;
        bool matched, pressed;
    } cases[]{
        {"CC value 64", juce::MidiMessage::controllerEvent (3, 80, 64), 1, 80, true, true},
        {"CC value 127", juce::MidiMessage::controllerEvent (3, 80, 127), 1, 80, true, true},
        {"CC value 63", juce::MidiMessage::controllerEvent (3, 80, 63), 1, 80, true, false},
        {"CC value 0", juce::MidiMessage::controllerEvent (3, 80, 0), 1, 80, true, false},
        {"note on", juce::MidiMessage::noteOn (3, 60, (juce::uint8)1), 2, 60, true, true},
        {"note on, velocity 0", juce::MidiMessage::noteOn (3, 60, (juce::uint8)0), 2, 60, true, false},
        {"note off with velocity", juce::MidiMessage::noteOff (3, 60, (juce::uint8)100), 2, 60, true, false},
        {"program change", juce::MidiMessage::programChange (3, 5), 3, 5, true, true},
        {"program change 0", juce::MidiMessage::programChange (3, 0), 3, 0, true, true},
        {"pitch bend", juce::MidiMessage::pitchWheel (3, 80), 0, 0, false, false},
        {"channel pressure", juce::MidiMessage::channelPressureChange (3, 80), 0, 0, false, false},
        {"poly aftertouch", juce::MidiMessage::aftertouchChange (3, 60, 100), 0, 0, false, false},
        {"system exclusive", juce::MidiMessage::createSysExMessage ("\x0b\x50\x7f\x01\x02\x03\x04\x05\x06\x07", 10), 0,
         0, false, false},
        // Data bytes of 128 and more are no MIDI.
        {"CC number 0x85", juce::MidiMessage (0xb2, 0x85, 0x7f), 0, 0, false, false},
        {"CC value 0x90", juce::MidiMessage (0xb2, 80, 0x90), 0, 0, false, false},
        {"note 0xbc", juce::MidiMessage (0x92, 0xbc, 0x40), 0, 0, false, false},
        {"program 0xc5", juce::MidiMessage (0xc2, 0x85), 0, 0, false, false},
    };

    MidiLearn learn;
    // The numbers bound here are those the unmatched rows also carry, so an event would show if a
    // check were too loose. Channel pressure 80 must not pass for controller 80, nor aftertouch on
    // note 60 for the note. If the top bit were merely dropped, note 0xbc would become 60 and
    // program 0x85 would become 5, both bound.
    learn.publishBindings ({binding ("ts_on", 1, 0, 80), binding ("kat_on", 2, 0, 60), binding ("drawer", 3, 0, 5),
                            binding ("preset_next", 3, 0, 0)});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto events = feed (learn, {c.message});

        if (!c.matched)
        {
            EXPECT_TRUE (events.empty());
            continue;
        }

        // This has to stop the test on a wrong count, because the lines below index events[0].
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].type, c.type);
        EXPECT_EQ (events[0].number, c.number);
        // The event reports the channel the message came in on, not the 0 of the binding it
        // matched.
        EXPECT_EQ (events[0].channel, 3);
        EXPECT_EQ (events[0].pressed, c.pressed);
        EXPECT_FALSE (events[0].learned);
    }
}

TEST (MidiLearnMatching, ChannelZeroMeansAnyChannel)
{
    MidiLearn learn;
    // The first binding answers on any channel, the second on channel 5 alone. They use different
    // controllers so that each can be probed without setting off the other.
    learn.publishBindings ({binding ("ts_on", 1, 0, 20), binding ("kat_on", 1, 5, 21)});

    for (int channel = 1; channel <= 16; ++channel)
    {
        const auto anyChannel = feed (learn, {juce::MidiMessage::controllerEvent (channel, 20, 127)});
        ASSERT_EQ (anyChannel.size(), 1u) << channel;
        EXPECT_EQ (anyChannel[0].target, findMidiTarget ("ts_on"));
        EXPECT_EQ (anyChannel[0].channel, channel);

        const auto fixedChannel = feed (learn, {juce::MidiMessage::controllerEvent (channel, 21, 127)});
        EXPECT_EQ (fixedChannel.size(), channel == 5 ? 1u : 0u) << channel;
    }
}

TEST (MidiLearnMatching, EveryBindingOfAControlFiresInListOrder)
{
    MidiLearn learn;
    // Four bindings share number 7, but kat_on is bound to a note and stays silent for a
    // controller. The other three fire although one has channel 0 and one has mode 1, since
    // neither takes a binding out of the running or changes its place.
    learn.publishBindings ({binding ("ts_on", 1, 1, 7), binding ("drawer", 1, 0, 7), binding ("kat_on", 2, 1, 7),
                            binding ("s1_on", 1, 1, 7, 1)});

    const auto events = feed (learn, {juce::MidiMessage::controllerEvent (1, 7, 100)});
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].target, findMidiTarget ("ts_on"));
    EXPECT_EQ (events[1].target, findMidiTarget ("drawer"));
    EXPECT_EQ (events[2].target, findMidiTarget ("s1_on"));
}

TEST (MidiLearnMatching, OnlyTheFirst32BindingsReachTheAudioSide)
{
    std::vector<MidiBinding> list;

    for (int cc = 0; cc < 40; ++cc)
        list.push_back (binding ("ts_on", 1, 0, cc));

    MidiLearn learn;
    learn.publishBindings (list);

    // Controller 31 belongs to the 32nd binding and is the last to give an event; controller 32
    // gives none. Extra bindings are left out without an error.
    for (int cc = 0; cc < 40; ++cc)
        EXPECT_EQ (feed (learn, {juce::MidiMessage::controllerEvent (1, cc, 127)}).size(), cc < 32 ? 1u : 0u) << cc;

    // The limit holds for matching alone: the text form carries all 40 entries both ways.
    EXPECT_EQ (parseBindings (bindingsToText (list)).size(), 40u);
}

TEST (MidiLearnMatching, APublishReplacesTheWholeList)
{
    MidiLearn learn;
    learn.publishBindings ({binding ("ts_on", 1, 0, 1)});
    learn.publishBindings ({binding ("kat_on", 1, 0, 2)});
    // Publishing alternates between two buffers, so this third list lands in the one that held the
    // first. Controller 1 would still fire if anything of that old list were left behind.
    learn.publishBindings ({binding ("s1_on", 1, 0, 3)});

    EXPECT_TRUE (feed (learn, {juce::MidiMessage::controllerEvent (1, 1, 127)}).empty());
    EXPECT_TRUE (feed (learn, {juce::MidiMessage::controllerEvent (1, 2, 127)}).empty());
    EXPECT_EQ (feed (learn, {juce::MidiMessage::controllerEvent (1, 3, 127)}).size(), 1u);

    // An empty list is a valid publish and unbinds everything.
    learn.publishBindings ({});
    EXPECT_TRUE (feed (learn, {juce::MidiMessage::controllerEvent (1, 3, 127)}).empty());
}

TEST (MidiLearnArming, OnlyAPressIsLearnedAndItIsNotMatched)
{
    MidiLearn learn;
    learn.publishBindings ({binding ("kat_on", 1, 0, 80)});
    // Storing a target's index arms learning; -1 means that nothing is armed. Controller 80 is
    // bound as well, so each event below shows whether its message was learned or matched.
    learn.learnTarget.store (findMidiTarget ("ts_on"));

    // Nor is what is no MIDI: a data byte of 128 or more.
    EXPECT_TRUE (feed (learn, {juce::MidiMessage (0xb1, 0x85, 0x7f), juce::MidiMessage (0x91, 0xbc, 0x40),
                               juce::MidiMessage (0xc1, 0x85)})
                     .empty());
    EXPECT_EQ (learn.learnTarget.load(), findMidiTarget ("ts_on"));

    // Value 10 is below 64 and so a release. It goes to the bindings as usual and leaves the
    // target armed, so letting go of a control cannot end the learning.
    const auto release = feed (learn, {juce::MidiMessage::controllerEvent (2, 80, 10)});
    ASSERT_EQ (release.size(), 1u);
    EXPECT_FALSE (release[0].learned);
    EXPECT_EQ (release[0].target, findMidiTarget ("kat_on"));
    EXPECT_EQ (learn.learnTarget.load(), findMidiTarget ("ts_on"));

    // Both presses travel in one block, which shows that the target is disarmed between two
    // messages and not just at the end of the block.
    const auto press = feed (
        learn, {juce::MidiMessage::controllerEvent (2, 80, 127), juce::MidiMessage::controllerEvent (2, 80, 127)});
    ASSERT_EQ (press.size(), 2u);
    EXPECT_TRUE (press[0].learned);
    EXPECT_EQ (press[0].target, findMidiTarget ("ts_on"));
    EXPECT_EQ (press[0].type, 1);
    EXPECT_EQ (press[0].channel, 2);
    EXPECT_EQ (press[0].number, 80);
    EXPECT_TRUE (press[0].pressed);
    EXPECT_EQ (learn.learnTarget.load(), -1);

    // The second press finds nothing armed and goes to the bindings.
    EXPECT_FALSE (press[1].learned);
    EXPECT_EQ (press[1].target, findMidiTarget ("kat_on"));
}

TEST (MidiLearnQueue, HoldsAtMost63EventsAndKeepsTheirOrder)
{
    MidiLearn learn;
    // Channel 0 lets one binding match all 70 messages, whatever channel they use.
    learn.publishBindings ({binding ("ts_on", 1, 0, 9)});

    juce::MidiBuffer block;

    // The channel serves as a running mark for the order check: message 0 has channel 1, message
    // 15 has channel 16 and message 16 has channel 1 again.
    for (int i = 0; i < 70; ++i)
        block.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, 9, 127), i);

    learn.processMidi (block);
    const auto events = drain (learn);
    // Nothing is popped while the block is processed, so 70 events meet room for 63 and seven are
    // lost.
    ASSERT_EQ (events.size(), 63u);

    // The events lost are the newest. If the oldest had been overwritten instead, the first one
    // left would be message 7 with channel 8, not channel 1.
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ (events[i].channel, 1 + (int)i % 16);

    // Once drained, the queue takes events again.
    EXPECT_EQ (feed (learn, {juce::MidiMessage::controllerEvent (1, 9, 127)}).size(), 1u);
}

TEST (MidiLearnConcurrency, APublishWaitsOnlyForAMatchInTheBufferItRewrites)
{
    MidiLearn learn;
    learn.publishBindings ({binding ("ts_on", 1, 0, 1)});
    // Names the target that controller 1 reaches at the moment, which tells which list is in
    // force. An empty string means that there was not exactly one event.
    const auto matched = [&learn]
    {
        const auto events = feed (learn, {juce::MidiMessage::controllerEvent (1, 1, 127)});
        return events.size() == 1 ? juce::String (midiLearnTargets[(size_t)events[0].target]) : juce::String();
    };

    // A match reads the active buffer; the publish fills the other one at once.
    MidiLearnProbe::beginRead (learn);
    // A wait of 0 still succeeds, because no reader is in the buffer being filled.
    EXPECT_TRUE (learn.publishBindings ({binding ("kat_on", 1, 0, 1)}, 0));

    // The next publish would rewrite the buffer that match still reads: it gives up
    // after its wait, writing nothing.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (learn.publishBindings ({binding ("s1_on", 1, 0, 1)}, 50));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - before, 50.0);
    MidiLearnProbe::endRead (learn);
    // The refused list left no trace: the one published during the match is in force.
    EXPECT_EQ (matched(), "kat_on");

    // Once that match is over the publish goes through.
    EXPECT_TRUE (learn.publishBindings ({binding ("s1_on", 1, 0, 1)}, 0));
    EXPECT_EQ (matched(), "s1_on");

    // A match that began after the last switch reads the active buffer: a publish
    // rewrites the other one without waiting, the one after it waits for the match.
    MidiLearnProbe::beginRead (learn);
    EXPECT_TRUE (learn.publishBindings ({binding ("logo_on", 1, 0, 1)}, 0));
    EXPECT_FALSE (learn.publishBindings ({binding ("kb_pre", 1, 0, 1)}, 0));
    MidiLearnProbe::endRead (learn);
    EXPECT_TRUE (learn.publishBindings ({binding ("kb_pre", 1, 0, 1)}, 0));
    EXPECT_EQ (matched(), "kb_pre");
}

TEST (MidiLearnConcurrency, AMessageIsMatchedAgainstOneWholeListAndPublishesGoOn)
{
    // Two lists bind the same control 32 times each, to different targets, and are
    // published in turn as fast as possible while another thread matches without a
    // pause: a message matched in a list that is being rewritten would mix the two, and
    // a publisher that waited for a pause between matches would hardly ever get in.
    const std::vector<MidiBinding> lists[]{std::vector<MidiBinding> (32, binding ("ts_on", 1, 0, 1)),
                                           std::vector<MidiBinding> (32, binding ("kat_on", 1, 0, 1))};
    MidiLearn learn;
    learn.publishBindings (lists[0]);

    constexpr int messages = 300000;
    std::atomic<bool> done{false};
    // This needs no atomic: the matching thread alone changes it, and the main thread reads it
    // after join, which orders the two.
    int faults = 0;

    std::thread audio (
        [&]
        {
            const auto cc = juce::MidiMessage::controllerEvent (1, 1, 127);

            for (int m = 0; m < messages; ++m)
            {
                // One message matches all 32 bindings of the active list. Its events are popped
                // before the next message, so they stay within the queue's 63 places and none is
                // lost for lack of room.
                learn.processMessage (cc.getRawData(), cc.getRawDataSize());
                MidiLearnEvent events[32];
                int n = 0;

                while (n < 32 && learn.popEvent (events[n]))
                    ++n;

                // A count other than 32 is a fault too, since it means that a list was seen half
                // written or that events of two messages ran together. With the full count, all
                // targets must equal the first.
                bool mixed = n != 32;

                for (int i = 1; i < n; ++i)
                    mixed = mixed || events[i].target != events[0].target;

                faults += mixed ? 1 : 0;
            }

            done.store (true);
        });

    // The loop below picks one of these two counters by the result of each publish, and swaps the
    // lists by i % 2 so that each attempt offers the other target.
    int published = 0, refused = 0;

    // A long wait: on a loaded machine the matching thread can be off its core for
    // longer than the default, which is a refusal by design, not a fault.
    for (int i = 0; !done.load(); ++i)
        (learn.publishBindings (lists[i % 2], 2000) ? published : refused)++;

    // The join has to come before faults is read, and before the locals that the thread holds by
    // reference go out of scope.
    audio.join();
    EXPECT_EQ (faults, 0);
    EXPECT_EQ (refused, 0);
    // Guards against an empty success: with few publishes the two threads would hardly have met,
    // and no faults would prove little.
    EXPECT_GT (published, 1000);
}

TEST (MidiBindingsText, ParsingKeepsOnlyWellFormedEntries)
{
    // Expected targets are plain indices: 0 is ts_on, 1 kat_on, 2 s1_on, 10 drawer and 12
    // preset_next. A bad entry is dropped alone, so ts_on and drawer survive around "nonsense" and
    // a type of 4. The huge numbers are chosen to look valid if they wrapped: 18446744073709551617
    // is 2^64 + 1 and would become 1, 4294967297 is 2^32 + 1 and would also become 1, and
    // -4294967296 would become 0.
    const struct
    {
        const char* text;
        std::vector<MidiBinding> expected;
    } cases[]{
        {"", {}},
        {"ts_on:1:1:80:0", {{0, 1, 1, 80, 0}}},
        {"ts_on:1:1:80:0;nonsense;drawer:3:0:5:0;s1_on:4:1:1:0", {{0, 1, 1, 80, 0}, {10, 3, 0, 5, 0}}},
        {"ts_on:1:1:80", {}},
        {"ts_on:1:1:80:0:", {}},
        {"ts_on:1:1:80:0:0:0", {}},
        {"TS_ON:1:1:80:0", {}},
        {" ts_on:1:1:80:0", {}},
        {"ts_on:0:1:80:0", {}},
        {"ts_on:abc:1:80:0", {}},
        // atol's reading: blanks and a sign before, anything after the digits ignored,
        // no digits at all give 0.
        {"ts_on: 2:+3:61x:\t1", {{0, 2, 3, 61, 1}}},
        {"kat_on:1:abc:7: ", {{1, 1, 0, 7, 0}}},
        {"kat_on:1:-0:+0:-0", {{1, 1, 0, 0, 0}}},
        {";;preset_next:3:16:0:1;", {{12, 3, 16, 0, 1}}},
        // The edges of each range, then one past them: those entries are dropped.
        {"s1_on:1:0:0:0;s1_on:3:16:127:1", {{2, 1, 0, 0, 0}, {2, 3, 16, 127, 1}}},
        {"s1_on:1:17:1:0", {}},
        {"s1_on:1:-1:1:0", {}},
        {"s1_on:1:1:128:0", {}},
        {"s1_on:1:1:-1:0", {}},
        {"s1_on:1:1:1:2", {}},
        {"s1_on:1:1:1:-1", {}},
        {"kb_pre:1:99:300:7", {}},
        // Numbers too large for any integer type do not wrap into range.
        {"s1_on:1:1:18446744073709551617:0", {}},
        {"s1_on:4294967297:1:1:0", {}},
        {"s1_on:1:1:1:99999999999999999999999999999999999999999999999999999999999", {}},
        {"s1_on:1:1:1:-4294967296", {}},
        {"s1_on:1:00000000000000000000000000000000000000000000000000000000000001:1:0", {{2, 1, 1, 1, 0}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = parseBindings (c.text);
        ASSERT_EQ (parsed.size(), c.expected.size());

        for (size_t i = 0; i < parsed.size(); ++i)
        {
            EXPECT_EQ (parsed[i].target, c.expected[i].target);
            EXPECT_EQ (parsed[i].type, c.expected[i].type);
            EXPECT_EQ (parsed[i].channel, c.expected[i].channel);
            EXPECT_EQ (parsed[i].number, c.expected[i].number);
            EXPECT_EQ (parsed[i].mode, c.expected[i].mode);
        }
    }
}

TEST (MidiBindingsText, AnyAmountOfTextIsReadWhole)
{
    // 100,000 entries (about 1.6 MB) around one run of 200,000 colons and one of a
    // million digits: every good entry is kept, in order, and the others are dropped.
    juce::String text;
    juce::MemoryOutputStream out;

    for (int i = 0; i < 100000; ++i)
    {
        if (i == 500)
            out << juce::String::repeatedString (":", 200000) << ";";

        // The entry has five fields and a known target, so its number alone, far above 127, gets
        // it dropped.
        if (i == 700)
            out << "ts_on:1:1:" << juce::String::repeatedString ("9", 1000000) << ":0;";

        // The fields repeat with different periods, so an entry's content tells its place. Entry
        // 997 is target 9, type 2, channel 11, number 101, mode 1.
        out << midiLearnTargets[(size_t)(i % 13)] << ":" << 1 + i % 3 << ":" << i % 17 << ":" << i % 128 << ":" << i % 2
            << ";";
    }

    text = out.toString();
    const auto parsed = parseBindings (text);
    ASSERT_EQ (parsed.size(), 100000u);

    // The step of 997 shares no factor with those periods, so the samples keep changing in every
    // field, and most of them lie behind the two bad runs.
    for (int i = 0; i < 100000; i += 997)
    {
        const auto& b = parsed[(size_t)i];
        EXPECT_EQ (b.target, i % 13);
        EXPECT_EQ (b.type, 1 + i % 3);
        EXPECT_EQ (b.channel, i % 17);
        EXPECT_EQ (b.number, i % 128);
        EXPECT_EQ (b.mode, i % 2);
    }
}

TEST (MidiBindingsText, WritingJoinsFiveFieldsPerBinding)
{
    EXPECT_EQ (bindingsToText ({}), "");
    EXPECT_EQ (bindingsToText ({binding ("ts_on", 1, 1, 80)}), "ts_on:1:1:80:0");
    // Target 13 is one past the last name. Such a binding is left out whole, without a stray
    // semicolon.
    EXPECT_EQ (bindingsToText ({binding ("ts_on", 1, 1, 80), binding ("preset_prev", 2, 0, 61, 1), {13, 1, 1, 1, 0}}),
               "ts_on:1:1:80:0;preset_prev:2:0:61:1");

    // The round trip gives back the same text because this text is already in written form. An
    // entry with "+3" would parse but come back as "3".
    const juce::String text = "s1_model:3:16:127:0;logo_on:2:0:0:1;ts_pre:1:9:64:0";
    EXPECT_EQ (bindingsToText (parseBindings (text)), text);
}

// The order matters as much as the names, since bindings and events hold a target as its index.
TEST (MidiTargets, ListAndLookUp)
{
    const char* expected[]{"ts_on",   "kat_on", "s1_on",    "logo_on", "kat_boost",   "ts_pre",     "kb_pre",
                           "s1_phat", "ts_ver", "s1_model", "drawer",  "preset_prev", "preset_next"};
    ASSERT_EQ (midiLearnTargets.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
        EXPECT_EQ (findMidiTarget (expected[i]), (int)i);

    // The look-up is exact: a capital letter or a trailing blank is enough to miss.
    for (const char* unknown : {"", "Ts_on", "ts_drive", "drawer "})
        EXPECT_EQ (findMidiTarget (unknown), -1) << unknown;
}

TEST (MidiControlLabels, NamesControllersNotesAndPrograms)
{
    // Note 60 is C3, so the octave is number / 12 - 2: 127 / 12 is 10 with 7 left over, which
    // gives G8. Programs are shown counting from 1, so 0 reads "PC 1". A note outside 0 to 127 or
    // a type of 0 leaves the name empty but still prints the channel.
    const struct
    {
        MidiBinding binding;
        const char* label;
    } cases[]{
        {{0, 1, 1, 80, 0}, "CC 80 ch 1"}, {{0, 2, 2, 60, 0}, "C3 ch 2"},    {{0, 2, 0, 0, 0}, "C-2 ch 0"},
        {{0, 2, 3, 61, 0}, "C#3 ch 3"},   {{0, 2, 4, 127, 0}, "G8 ch 4"},   {{0, 2, 4, 128, 0}, " ch 4"},
        {{0, 2, 4, -1, 0}, " ch 4"},      {{0, 3, 16, 0, 0}, "PC 1 ch 16"}, {{0, 3, 1, 127, 0}, "PC 128 ch 1"},
        {{0, 0, 1, 5, 0}, " ch 1"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (describeMidiControl (c.binding), c.label);
}

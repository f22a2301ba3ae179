// MIDI learn through the built bundle: the page's `midi` calls reach the editor's bridge
// as the page sends them, the controller's messages come in the host's blocks, and the
// plug-in's own timer (on this thread) turns them into bindings and parameter changes.

#include "LoadedPlugin.h"
#include "PageAddress.h"

#include "../editor/bridge/BridgeClient.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace
{
using quillarbet::test::httpRequest;
using quillarbet::test::pageHeaders;

/** Hears the hosted plug-in's own 24 parameters as a host does: "begin ts_on",
    "set ts_on 1.0", "end ts_on" (the wrapper's parameters after them carry the
    controllers' values to the plug-in). */
struct HostEars : juce::AudioProcessorListener
{
    explicit HostEars (const LoadedPlugin& p) : plugin (p) { plugin->addListener (this); }
    ~HostEars() override { plugin->removeListener (this); }

    juce::String idOf (int index) const
    {
        for (const auto& id : named)
            if (plugin.parameter (id.toRawUTF8()).getParameterIndex() == index)
                return id;

        return "parameter " + juce::String (index);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (index < 24)
            heard.add ("set " + idOf (index) + " " + juce::String (value, 1));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index < 24)
            heard.add ("begin " + idOf (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index < 24)
            heard.add ("end " + idOf (index));
    }

    juce::String take() { return std::exchange (heard, {}).joinIntoString (", "); }

    const LoadedPlugin& plugin;
    juce::StringArray heard;
    const juce::StringArray named{"ts_on", "kat_on", "s1_on", "logo_on", "s1_model", "ts_ver"};
};

/** The plug-in with its editor open (no window needed): its page's native functions are
    called over the editor's bridge, as the page calls them. */
class HostedMidiLearn : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        plugin.prepare (48000.0, 512);
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        address = pageAddressInMemory();
        ASSERT_EQ (address.token.size(), 32u) << "no page address in memory";

        const auto init = request ("GET", "__juce__/init", {});
        session = juce::JSON::parse (juce::String (init.body))["session"].toString().toStdString();
        ASSERT_FALSE (session.empty()) << init.status << " " << init.body;
    }

    void TearDown() override { editor.reset(); }

    /** A request to the bridge from another thread, while this one runs the plug-in's
        message loop (where the bridge's handlers and the plug-in's timer run). */
    quillarbet::test::HttpResponse request (const std::string& method, const std::string& path, const std::string& body)
    {
        auto answer = std::async (std::launch::async,
                                  [&]
                                  {
                                      return httpRequest (address.port, method, address.root() + path,
                                                          pageHeaders (address.port, method == "POST"), body);
                                  });
        plugin.dispatchUntil ([&] { return answer.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                              20000);
        return answer.get();
    }

    /** The page's `midi` native function; its answer, the MIDI state. */
    juce::var midi (const juce::Array<juce::var>& params)
    {
        auto* call = new juce::DynamicObject();
        call->setProperty ("name", "midi");
        call->setProperty ("params", params);
        const auto path = "__juce__/call/" + session + "/" + std::to_string (calls++);
        const auto answer = request ("POST", path, juce::JSON::toString (juce::var (call), true).toStdString());
        EXPECT_EQ (answer.status, 200) << answer.body;
        return juce::JSON::parse (juce::String (answer.body))["result"];
    }

    /** One block carrying the messages, then the plug-in's timer has its turn. */
    void play (const std::vector<juce::MidiMessage>& messages)
    {
        juce::AudioBuffer<float> audio (2, 512);
        audio.clear();
        juce::MidiBuffer block;

        for (size_t i = 0; i < messages.size(); ++i)
            block.addEvent (messages[i], 10 * (int)i);

        plugin->processBlock (audio, block);
        dispatchFor (60);
    }

    void dispatchFor (int ms) const
    {
        plugin.dispatchUntil ([] { return false; }, ms);
    }

    juce::String stored() const
    {
        const auto xml = plugin.componentXml();
        return xml != nullptr ? xml->getStringAttribute ("midi") : juce::String ("(no state)");
    }

    /** Waits until the stored bindings are `text`, running the plug-in's timer. */
    bool storedBecomes (const juce::String& text) const
    {
        return plugin.dispatchUntil ([&] { return stored() == text; });
    }

    float value (const char* id) const { return plugin.parameter (id).getValue(); }

    LoadedPlugin plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    PageAddress address;
    std::string session;
    int calls = 0;
};

juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}
} // namespace

TEST_F (HostedMidiLearn, AControllerPressLearnedInABlockThenTogglesOrFollows)
{
    HostEars ears (plugin);

    const auto armed = midi ({"learn", "ts_on"});
    EXPECT_EQ (armed["learning"].toString(), "ts_on");
    EXPECT_EQ (armed["bindings"].size(), 0);

    // A release is not learned. (JUCE's hosting hands the plug-in a controller as the
    // value of a parameter of the wrapper's: of two values of one controller in a block
    // only the last arrives, so each block here carries one.)
    play ({cc (1, 80, 0)});
    EXPECT_EQ (midi ({"state"})["learning"].toString(), "ts_on");
    play ({cc (1, 80, 127)});
    ASSERT_TRUE (storedBecomes ("ts_on:1:1:80:0")) << stored();
    EXPECT_EQ (value ("ts_on"), 0.0f) << "the learned press is no action";
    const auto learned = midi ({"state"});
    EXPECT_EQ (learned["learning"].toString(), "");
    EXPECT_EQ (juce::JSON::toString (learned["bindings"], true),
               "[{\"target\": \"ts_on\", \"label\": \"CC 80 ch 1\", \"mode\": 0}]");
    EXPECT_EQ (ears.take(), "");

    // Toggle: each press switches, releases do nothing; the host sees whole gestures.
    play ({cc (1, 80, 127)});
    EXPECT_EQ (value ("ts_on"), 1.0f);
    play ({cc (1, 80, 0)});
    EXPECT_EQ (value ("ts_on"), 1.0f);
    play ({cc (1, 80, 64)});
    EXPECT_EQ (value ("ts_on"), 0.0f);
    EXPECT_EQ (ears.take(), "begin ts_on, set ts_on 1.0, end ts_on, begin ts_on, set ts_on 0.0, end ts_on");

    // Follow: the switch is on while the button is down.
    midi ({"mode", "ts_on", 1});
    ASSERT_TRUE (storedBecomes ("ts_on:1:1:80:1")) << stored();
    play ({cc (1, 80, 127)});
    EXPECT_EQ (value ("ts_on"), 1.0f);
    play ({cc (1, 80, 63)});
    EXPECT_EQ (value ("ts_on"), 0.0f);
    play ({cc (2, 80, 127)});
    EXPECT_EQ (value ("ts_on"), 0.0f) << "another channel";
    EXPECT_EQ (ears.take(), "begin ts_on, set ts_on 1.0, end ts_on, begin ts_on, set ts_on 0.0, end ts_on");

    midi ({"forget", "ts_on"});
    ASSERT_TRUE (storedBecomes ("")) << stored();
    play ({cc (1, 80, 127)});
    EXPECT_EQ (value ("ts_on"), 0.0f);
}

TEST_F (HostedMidiLearn, NotesProgramChangesAndAnyChannel)
{
    HostEars ears (plugin);

    midi ({"learn", "s1_model"});
    play ({juce::MidiMessage::noteOn (2, 60, (juce::uint8)100)});
    ASSERT_TRUE (storedBecomes ("s1_model:2:2:60:0")) << stored();

    // A note on steps the circuit; its note off, or a note on at velocity 0, does not.
    play ({juce::MidiMessage::noteOff (2, 60), juce::MidiMessage::noteOn (2, 60, (juce::uint8)1),
           juce::MidiMessage::noteOn (2, 60, (juce::uint8)0)});
    EXPECT_EQ (value ("s1_model"), 0.5f);
    play ({juce::MidiMessage::noteOn (2, 60, (juce::uint8)127)});
    play ({juce::MidiMessage::noteOn (2, 60, (juce::uint8)127)});
    EXPECT_EQ (value ("s1_model"), 0.0f) << "Goldrush Driver steps back to Blues Buster";

    // Program changes only ever press, on one channel or, from a saved state, on any.
    midi ({"learn", "kat_on"});
    play ({juce::MidiMessage::programChange (3, 9)});
    ASSERT_TRUE (storedBecomes ("s1_model:2:2:60:0;kat_on:3:3:9:0")) << stored();
    play ({juce::MidiMessage::programChange (3, 9)});
    EXPECT_EQ (value ("kat_on"), 1.0f);
    play ({juce::MidiMessage::programChange (4, 9)});
    EXPECT_EQ (value ("kat_on"), 1.0f) << "another channel";

    auto xml = plugin.componentXml();
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("midi", "kat_on:3:0:9:0;logo_on:1:0:20:1");
    juce::MemoryBlock anyChannel;
    juce::AudioProcessor::copyXmlToBinary (*xml, anyChannel);
    auto heard = ears.heard; // the values of the state the host loads itself come without gestures
    plugin.loadComponentState (anyChannel);
    dispatchFor (60);
    ears.heard.clear();

    for (const int channel : {1, 9, 16})
    {
        play ({juce::MidiMessage::programChange (channel, 9)});
        EXPECT_EQ (value ("kat_on"), channel == 9 ? 1.0f : 0.0f) << channel;
        play ({cc (channel, 20, 100)});
        EXPECT_EQ (value ("logo_on"), 1.0f) << channel;
        play ({cc (channel, 20, 10)});
        EXPECT_EQ (value ("logo_on"), 0.0f) << channel;
    }

    // Every change the plug-in made itself came as a whole gesture.
    heard.addArray (ears.heard);
    ASSERT_EQ (heard.size() % 3, 0) << heard.joinIntoString (", ");

    for (int i = 0; i < heard.size(); i += 3)
    {
        const auto id = heard[i].fromFirstOccurrenceOf ("begin ", false, false);
        EXPECT_FALSE (id.isEmpty()) << heard[i];
        EXPECT_TRUE (heard[i + 1].startsWith ("set " + id + " ")) << heard[i + 1];
        EXPECT_EQ (heard[i + 2], "end " + id);
    }
}

TEST_F (HostedMidiLearn, LearnedBindingsSurviveTheProjectsStateRoundTrip)
{
    midi ({"learn", "logo_on"});
    play ({cc (5, 33, 127)});
    midi ({"learn", "drawer"});
    play ({juce::MidiMessage::programChange (5, 2)});
    ASSERT_TRUE (storedBecomes ("logo_on:1:5:33:0;drawer:3:5:2:0")) << stored();

    juce::MemoryBlock project;
    plugin->getStateInformation (project);
    editor.reset();

    const LoadedPlugin reopened;
    reopened.prepare (48000.0, 512);
    reopened->setStateInformation (project.getData(), (int)project.getSize());
    const auto xml = reopened.componentXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("midi"), "logo_on:1:5:33:0;drawer:3:5:2:0");

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer block;
    block.addEvent (cc (5, 33, 127), 0);
    reopened->processBlock (audio, block);
    EXPECT_TRUE (reopened.dispatchUntil ([&] { return reopened.parameter ("logo_on").getValue() == 1.0f; }));
}

// The audio actions and state of the page's "Audio and MIDI" sheet on a real
// juce::AudioDeviceManager, whose devices are the tests' own (TestAudioDevices.h): every
// action's effect on the device setup, the state the page draws from, and the log lines.
#include "TestAudioDevices.h"
#include "TestLog.h"

#include "core/StandaloneValues.h"
#include "standalone/AudioSettings.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{

juce::StringArray channels (const char* prefix, int count)
{
    juce::StringArray names;

    for (int i = 1; i <= count; ++i)
        names.add (prefix + juce::String (i));

    return names;
}

TestDeviceSpec device (const char* name, int inputs, int outputs)
{
    TestDeviceSpec spec;
    spec.name = name;
    spec.inputs = channels ("in ", inputs);
    spec.outputs = channels ("out ", outputs);
    return spec;
}

std::vector<TestDeviceSpec> standardDevices()
{
    auto four = device ("Four", 4, 6);
    // With the 64 samples set on the processor in the state test, 256 each way makes 576 samples,
    // which is 12 ms at 48 kHz.
    four.inputLatency = 256;
    four.outputLatency = 256;
    four.rates = {44100.0, 48000.0, 96000.0};
    // 100 is no power of two and 4096 is above 2048, so the state lists the first only while it is
    // in use and leaves out the second.
    four.buffers = {64, 100, 128, 4096};

    auto one = device ("One", 1, 3);
    auto two = device ("Two", 2, 2);
    auto panel = device ("Panel", 2, 2);
    panel.panel = true;
    panel.panelChangesSettings = true;
    auto refusing = device ("Refusing", 2, 2);
    // The text with which opening this device fails; the refusal test looks for it in the state,
    // in lastAudioError and in the log.
    refusing.refusal = "the device is busy";
    auto bluetooth = device ("my bluetooth speaker", 0, 2);
    auto microphone = device ("MacBook Microphone", 1, 0);
    auto speakers = device ("MacBook Speakers", 0, 2);
    return {four, one, two, panel, refusing, bluetooth, microphone, speakers};
}

juce::Array<int> bits (const juce::BigInteger& set)
{
    juce::Array<int> indices;

    // findNextSetBit returns -1 past the last set bit, which ends the loop and gives an empty
    // array for an empty set.
    for (int i = set.findNextSetBit (0); i >= 0; i = set.findNextSetBit (i + 1))
        indices.add (i);

    return indices;
}

juce::String logPath()
{
    // An unset variable gives an empty string, which is not an absolute path, so the check in
    // SetUp stops the test before the log is touched.
    return juce::SystemStats::getEnvironmentVariable ("QB_GUI_LOG", {});
}

struct AudioSettings : ::testing::Test
{
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorGraph processor; // for the latency it reports
    int moreOptions = 0;
    AudioSetupTarget target{deviceManager, &processor, [this] { ++moreOptions; }};

    void SetUp() override
    {
        ASSERT_TRUE (juce::File::isAbsolutePath (logPath())) << "QB_GUI_LOG must name the tests' log";
        logFile().deleteFile();
        // This and the beep count are shared by the whole process, so an error or a beep left by
        // an earlier test would show up in this one.
        lastAudioError.clear();
        beepCountdown.store (0);

        // Both types go in before initialise, since JUCE adds the system's own types when it finds
        // none. Their order is the order of the state's types, and the first is the one in use at
        // the start.
        deviceManager.addAudioDeviceType (std::make_unique<TestDeviceType> ("Test", standardDevices()));
        deviceManager.addAudioDeviceType (
            std::make_unique<TestDeviceType> ("Other", std::vector<TestDeviceSpec>{device ("Elsewhere", 2, 2)}));
        ASSERT_EQ (deviceManager.initialise (2, 2, nullptr, false, "Four"), "");
        use ("Four", "Four");
    }

    void TearDown() override { deviceManager.closeAudioDevice(); }

    // Changes the manager's setup directly, without applyAudioAction, so it writes no action line
    // and does not go through the guitar or output choice that an action makes.
    void use (const juce::String& input, const juce::String& output)
    {
        auto setup = deviceManager.getAudioDeviceSetup();
        setup.inputDeviceName = input;
        setup.outputDeviceName = output;
        ASSERT_EQ (deviceManager.setAudioDeviceSetup (setup, true), "");
    }

    // Returns the state as it is after the action, so a test can check the effect and the report
    // from a single call. A value left out is a void var.
    juce::var act (const juce::String& key, const juce::var& value = {}, const juce::var& second = {})
    {
        return applyAudioAction (target, key, value, second);
    }

    // Needs an open device: the current device is used without a check for null.
    juce::Array<int> activeInputs() { return bits (deviceManager.getCurrentAudioDevice()->getActiveInputChannels()); }
    juce::Array<int> activeOutputs() { return bits (deviceManager.getCurrentAudioDevice()->getActiveOutputChannels()); }
};

TEST_F (AudioSettings, TheGuitarSpecPicksOneInputOrAnAdjacentPair)
{
    struct Case
    {
        const char* device;
        const char* spec;
        juce::Array<int> inputs;
        const char* reported;
    };

    // The number is the first input's index from 0. p:3 would need index 4, but Four ends at 3, so
    // it falls back to s:3. A number too long for an int still ends at the last input, and text
    // after the digits is ignored, so p:2x is p:2.
    const Case cases[] = {
        {"Four", "s:0", {0}, "s:0"},
        {"Four", "s:2", {2}, "s:2"},
        {"Four", "p:0", {0, 1}, "p:0"},
        {"Four", "p:1", {1, 2}, "p:1"},
        {"Four", "p:3", {3}, "s:3"},  // no input 4 beside it
        {"One", "p:0", {0}, "s:0"},   // one input only
        {"Two", "s:9", {1}, "s:1"},   // clamped to the last input
        {"Two", "s:-1", {0}, "s:0"},  // no digits after the colon
        {"Two", "none", {0}, "s:0"},  // no colon: input 1
        {"Two", "other", {0}, "s:0"}, //
        {"Four", "s:99999999999999999999", {3}, "s:3"},
        {"Four", "p:2x", {2, 3}, "p:2"},
    };

    for (const auto& c : cases)
    {
        use (c.device, c.device);
        const auto state = act ("guitar", c.spec);
        EXPECT_EQ (activeInputs(), c.inputs) << c.device << " " << c.spec;
        EXPECT_EQ (state["guitar"].toString(), c.reported) << c.device << " " << c.spec;
        // With the default flag set, JUCE would put its own first channels over the choice.
        EXPECT_FALSE (deviceManager.getAudioDeviceSetup().useDefaultInputChannels);
    }
}

TEST_F (AudioSettings, TheReportedSpecNamesTheActiveInputs)
{
    // One set bit n gives s:n and two neighbours from n give p:n; a gap, as in 0 and 2, or a third
    // input has no spec of its own and gives other.
    const std::pair<juce::Array<int>, const char*> cases[] = {
        {{}, "none"}, {{0}, "s:0"}, {{3}, "s:3"}, {{1, 2}, "p:1"}, {{0, 2}, "other"}, {{0, 1, 2}, "other"},
    };

    for (const auto& [inputs, spec] : cases)
    {
        juce::BigInteger set;

        for (const int index : inputs)
            set.setBit (index);

        EXPECT_EQ (guitarSpecOf (set), spec);
    }
}

TEST_F (AudioSettings, AnInputlessDeviceKeepsItsSetup)
{
    use ("", "Four");
    auto setup = deviceManager.getAudioDeviceSetup();
    const auto before = setup.inputChannels;
    pickGuitarInput (setup, deviceManager.getCurrentAudioDevice(), "s:1");
    EXPECT_EQ (setup.inputChannels, before);
    pickGuitarInput (setup, nullptr, "p:0");
    EXPECT_EQ (setup.inputChannels, before);
}

TEST_F (AudioSettings, OutputsAreAPairFromTheEvenChannelOrTheLastAlone)
{
    // Four has outputs 0 to 5, so 5 has no neighbour and stands alone, and 99 is brought down to
    // it. -3 is brought up to 0, and 2.7 loses its fraction and gives 2 and 3.
    const std::pair<juce::var, juce::Array<int>> cases[] = {
        {4, {4, 5}}, {5, {5}}, {0, {0, 1}}, {99, {5}}, {-3, {0, 1}}, {"2", {2, 3}}, {2.7, {2, 3}},
    };

    for (const auto& [value, outputs] : cases)
    {
        const auto state = act ("outputs", value);
        EXPECT_EQ (activeOutputs(), outputs) << value.toString();
        EXPECT_EQ ((int)state["outPair"], outputs[0]);
    }

    // No number: nothing changes.
    act ("outputs", "left");
    act ("outputs", {});
    // 2 and 3 are what the last case of the loop, 2.7, selected.
    EXPECT_EQ (activeOutputs(), (juce::Array<int>{2, 3}));

    use ("One", "One"); // three outputs
    // Index 2 is the last of three, so there is no 3 to pair it with.
    act ("outputs", 2);
    EXPECT_EQ (activeOutputs(), (juce::Array<int>{2}));
}

TEST_F (AudioSettings, ANewDeviceStartsWithTheGuitarOnItsFirstInput)
{
    act ("guitar", "p:2");
    ASSERT_EQ (activeInputs(), (juce::Array<int>{2, 3}));

    auto state = act ("input", "Two");
    EXPECT_EQ (state["input"].toString(), "Two");
    EXPECT_EQ (state["output"].toString(), "Four");
    EXPECT_EQ (state["guitar"].toString(), "s:0");
    EXPECT_EQ (activeInputs(), (juce::Array<int>{0}));

    // Moved off the first input, so that the reset by the output change can be seen.
    act ("guitar", "s:1");
    state = act ("output", "Two");
    EXPECT_EQ (state["output"].toString(), "Two");
    EXPECT_EQ (activeInputs(), (juce::Array<int>{0}));
    EXPECT_EQ (activeOutputs(), (juce::Array<int>{0, 1})); // the default outputs again

    // No input device at all.
    state = act ("input", "");
    EXPECT_EQ (state["input"].toString(), "");
    EXPECT_EQ (state["inChannels"].size(), 0);
    EXPECT_EQ (state["guitar"].toString(), "none");
}

TEST_F (AudioSettings, NamesTheDriverDoesNotListChangeNothing)
{
    // Index 2 is not what a newly chosen device starts with, so a reopening that reset the guitar
    // would show in the checks below.
    act ("guitar", "s:2");

    // The last two names exist, but in the other direction: the speaker has no inputs and the
    // microphone no outputs. An empty output is turned down as well, while an empty input is a
    // valid choice for no device.
    for (const auto& [key, name] : {std::pair{"input", "Nowhere"},
                                    {"output", "Nowhere"},
                                    {"output", ""},
                                    {"input", "my bluetooth speaker"},
                                    {"output", "MacBook Microphone"}})
    {
        const auto state = act (key, name);
        EXPECT_EQ (state["input"].toString(), "Four") << key << " " << name;
        EXPECT_EQ (state["output"].toString(), "Four") << key << " " << name;
        EXPECT_EQ (activeInputs(), (juce::Array<int>{2}));
    }

    act ("type", "Nowhere");
    EXPECT_EQ (deviceManager.getCurrentAudioDeviceType(), "Test");
    EXPECT_EQ (activeInputs(), (juce::Array<int>{2}));

    act ("midi", "no such input", true);
    EXPECT_FALSE (deviceManager.isMidiInputDeviceEnabled ("no such input"));
}

TEST_F (AudioSettings, ADriverChangeOpensItsDeviceWithTheFirstInput)
{
    auto state = act ("type", "Other");
    EXPECT_EQ (state["type"].toString(), "Other");
    EXPECT_EQ (state["types"], juce::var (juce::Array<juce::var>{"Test", "Other"}));
    EXPECT_EQ (state["inputs"], juce::var (juce::Array<juce::var>{"Elsewhere"}));
    EXPECT_EQ (state["guitar"].toString(), "s:0");
    EXPECT_TRUE ((bool)state["open"]);
}

TEST_F (AudioSettings, RateAndBufferGoToTheDevice)
{
    auto state = act ("rate", 96000);
    EXPECT_EQ ((double)state["rate"], 96000.0);
    state = act ("buffer", "128");
    EXPECT_EQ ((int)state["buffer"], 128);

    // Text without a number, no value, a negative and zero are all ignored, so the 96000 and 128
    // set above stay.
    for (const auto& unusable : {juce::var ("fast"), juce::var(), juce::var (-48000), juce::var (0)})
    {
        state = act ("rate", unusable);
        EXPECT_EQ ((double)state["rate"], 96000.0) << unusable.toString();
        state = act ("buffer", unusable);
        EXPECT_EQ ((int)state["buffer"], 128) << unusable.toString();
    }
}

TEST_F (AudioSettings, TheStateDescribesTheDeviceInThePagesOrder)
{
    processor.setLatencySamples (64);
    act ("rate", 48000);
    act ("buffer", 100);
    const auto state = act ("state");

    juce::StringArray keys;

    // The property set keeps the order in which the state was built, so the joined names check the
    // order as well as the presence of each key.
    for (const auto& property : state.getDynamicObject()->getProperties())
        keys.add (property.name.toString());

    EXPECT_EQ (keys.joinIntoString (" "), "types type inputs outputs input output inChannels outChannels guitar "
                                          "outPair rates rate buffers buffer delayMs open panel bluetooth feedback "
                                          "midi error inputsBlocked");
    EXPECT_EQ (state["inputs"],
               juce::var (juce::Array<juce::var>{"Four", "One", "Two", "Panel", "Refusing", "MacBook Microphone"}));
    EXPECT_EQ (state["inChannels"], juce::var (juce::Array<juce::var>{"in 1", "in 2", "in 3", "in 4"}));
    EXPECT_EQ (state["outChannels"].size(), 6);
    EXPECT_EQ (state["rates"], juce::var (juce::Array<juce::var>{44100.0, 48000.0, 96000.0}));
    // Powers of two from 16 to 2048, and the current size whatever it is.
    EXPECT_EQ (state["buffers"], juce::var (juce::Array<juce::var>{64, 100, 128}));
    // (256 out + 256 in + 64 of the processor) samples at 48 kHz.
    EXPECT_DOUBLE_EQ ((double)state["delayMs"], 12.0);
    EXPECT_FALSE ((bool)state["panel"]);
    EXPECT_FALSE ((bool)state["inputsBlocked"]);
    EXPECT_TRUE (state["midi"].isArray());
}

TEST_F (AudioSettings, WithoutADeviceOnlyOpenIsSaidOfIt)
{
    deviceManager.closeAudioDevice();
    const auto state = act ("state");

    for (const auto* key :
         {"inChannels", "outChannels", "guitar", "outPair", "rates", "rate", "buffers", "buffer", "delayMs", "panel"})
        EXPECT_FALSE (state.hasProperty (key)) << key;

    EXPECT_FALSE ((bool)state["open"]);
    EXPECT_EQ (state["type"].toString(), "Test");

    // What needs a device does nothing without one.
    for (const auto* key : {"outputs", "beep", "panel"})
        EXPECT_FALSE ((bool)act (key, 2)["open"]) << key;

    // With no device there is no rate to work out the length from, so no beep is asked for.
    EXPECT_EQ (beepCountdown.load(), 0);
}

TEST_F (AudioSettings, WarningsComeFromTheDeviceNames)
{
    struct Case
    {
        const char *input, *output;
        bool bluetooth, feedback;
    };

    // Feedback needs the built-in microphone and the built-in speakers together; either one with
    // Four gives no warning.
    const Case cases[] = {
        {"Four", "my bluetooth speaker", true, false},
        {"MacBook Microphone", "MacBook Speakers", false, true},
        {"MacBook Microphone", "Four", false, false},
        {"Four", "MacBook Speakers", false, false},
        {"Four", "Four", false, false},
    };

    for (const auto& c : cases)
    {
        use (c.input, c.output);
        const auto state = act ("state");
        EXPECT_EQ ((bool)state["bluetooth"], c.bluetooth) << c.input << " / " << c.output;
        EXPECT_EQ ((bool)state["feedback"], c.feedback) << c.input << " / " << c.output;
    }

    for (const auto* name : {"AirPods Pro", "BEATS studio", "Bose QC", "WH-1000XM4", "WF-1000XM5", "Galaxy Buds"})
        EXPECT_TRUE (isBluetoothName (name)) << name;

    EXPECT_FALSE (isBluetoothName ("Scarlett 2i2"));
}

TEST_F (AudioSettings, TheBeepIsSixTenthsOfASecondAtTheDevicesRate)
{
    act ("rate", 44100);
    act ("beep");
    EXPECT_EQ (beepCountdown.load(), 26460);

    act ("rate", 48000);
    // A beep in progress is replaced, not lengthened: 0.6 times 48000 is 28800, and the result is
    // not 28805.
    beepCountdown.store (5);
    act ("beep");
    EXPECT_EQ (beepCountdown.load(), 28800);
}

TEST_F (AudioSettings, TheDriverPanelReopensTheDeviceWhenItChangedSomething)
{
    // The counters are static and run on from test to test, so changes are compared and not
    // totals.
    const int shown = TestDevice::panelShown;
    act ("panel");
    EXPECT_EQ (TestDevice::panelShown, shown); // no panel on this device

    use ("Panel", "Panel");
    EXPECT_TRUE ((bool)act ("state")["panel"]);
    const int opened = TestDevice::openCount;
    const auto state = act ("panel");
    EXPECT_EQ (TestDevice::panelShown, shown + 1);
    EXPECT_GT (TestDevice::openCount, opened);
    EXPECT_TRUE ((bool)state["open"]);
}

TEST_F (AudioSettings, MoreOptionsOpensJucesDialog)
{
    act ("more");
    EXPECT_EQ (moreOptions, 1);
}

TEST_F (AudioSettings, ARefusedSetupIsShownAndLoggedUntilOneSucceeds)
{
    auto state = act ("input", "Refusing");
    EXPECT_EQ (state["error"].toString(), "the device is busy");
    EXPECT_EQ (lastAudioError, "the device is busy");
    EXPECT_TRUE (logLines().contains ("audio: the device is busy"));
    EXPECT_FALSE ((bool)state["open"]);

    state = act ("input", "Two");
    EXPECT_EQ (state["error"].toString(), "");
}

TEST_F (AudioSettings, EveryActionButStateAndBeepIsLoggedWithThePagesTextMadeSafe)
{
    act ("state");
    act ("beep");
    act ("guitar", "s:1");
    act ("outputs", 2);
    act ("rate", 48000.5);
    act ("midi", "20:0", true);
    act ("mic", "ask");
    act ("no such key");
    // The carriage return and the line feed each become a question mark, so the text after them
    // cannot start a log line of its own. The value is cut after 200 characters and marked with
    // three dots.
    act ("guitar\r\n3 Mar 2026 1:05:09pm  forged", juce::String::repeatedString ("x", 500));
    // The escape character and the Unicode line separator are replaced too; the plain [2J after
    // the first stays.
    act ("type", juce::String ("Te\x1b[2Jst") + juce::String::charToString (0x2028));

    const auto x200 = juce::String::repeatedString ("x", 200);
    // The whole log is compared, so a line from state or beep would fail it. true is written as 1,
    // and the unknown key, sent without a value, ends in a blank.
    EXPECT_EQ (logLines(), (juce::StringArray{"audio: guitar s:1", "audio: outputs 2", "audio: rate 48000.5",
                                              "audio: midi 20:0 1", "audio: mic ask", "audio: no such key ",
                                              "audio: guitar??3 Mar 2026 1:05:09pm  forged " + x200 + "...",
                                              "audio: type Te?[2Jst?"}));
}

} // namespace

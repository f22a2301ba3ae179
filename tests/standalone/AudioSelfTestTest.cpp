// The audio self-test's ten steps on a real juce::AudioDeviceManager with the tests' own
// devices (TestAudioDevices.h) and the real processor behind JUCE's processor player, as
// in the standalone program: the checks, the actions each step sends (their "audio: "
// lines), the rate it moves to, and the setup it puts back. No audio runs on these
// devices, so the test plays the beep's part of the audio thread itself.
#include "TestAudioDevices.h"
#include "TestLog.h"

#include "core/PluginProcessor.h"
#include "core/StandaloneValues.h"
#include "standalone/AudioSelfTest.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{

juce::StringArray listOf (std::initializer_list<juce::String> items)
{
    juce::StringArray list;

    for (const auto& item : items)
        list.add (item);

    return list;
}

// Leaves the spec's rates and buffer sizes at their defaults; a test that wants other ones sets
// them before it calls open.
TestDeviceSpec device (const char* name, int inputs, int outputs)
{
    TestDeviceSpec spec;
    spec.name = name;

    for (int i = 1; i <= inputs; ++i)
        spec.inputs.add ("in " + juce::String (i));

    for (int i = 1; i <= outputs; ++i)
        spec.outputs.add ("out " + juce::String (i));

    // 128 samples each way make the 256 in the delay that the first test expects.
    spec.inputLatency = spec.outputLatency = 128;
    return spec;
}

struct AudioSelfTest : ::testing::Test
{
    juce::AudioDeviceManager deviceManager;
    QuillarbetProcessor processor;
    juce::AudioProcessorPlayer player;
    AudioSetupTarget target{deviceManager, &processor, [] {}};

    void open (const TestDeviceSpec& spec, const juce::BigInteger& outputs)
    {
        ASSERT_TRUE (juce::File::isAbsolutePath (logFile().getFullPathName()));
        // JUCE makes the system's own device types when the manager has none at initialise, so
        // this one goes in first and the machine's real devices stay out.
        deviceManager.addAudioDeviceType (std::make_unique<TestDeviceType> ("Test", std::vector<TestDeviceSpec>{spec}));
        ASSERT_EQ (deviceManager.initialise (2, 2, nullptr, false, spec.name), "");

        // The user's own choice: input 1 alone, the outputs given, the device's first rate.
        auto setup = deviceManager.getAudioDeviceSetup();
        // While these flags are set, JUCE fills in the first channels itself and the two masks
        // below are not used.
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        // Channel sets are bit masks with bit 0 for channel 1, so 1 is input 1 and 0b1100 is
        // outputs 3 and 4.
        setup.inputChannels = 1;
        setup.outputChannels = outputs;
        setup.sampleRate = spec.rates[0];
        setup.bufferSize = spec.buffers[0];
        ASSERT_EQ (deviceManager.setAudioDeviceSetup (setup, true), "");

        // The processor goes in before the callback is added, because JUCE calls the player's
        // start function at once when a device is already open, and the player then prepares the
        // processor it holds.
        player.setProcessor (&processor);
        deviceManager.addAudioCallback (&player);
        logFile().deleteFile();
        beepCountdown.store (0);
    }

    void TearDown() override
    {
        // The callback comes off first, so the device manager has let go of the player before the
        // player loses its processor and is destroyed.
        deviceManager.removeAudioCallback (&player);
        player.setProcessor (nullptr);
        deviceManager.closeAudioDevice();
    }

    /** Runs the ten steps; the beep that step 6 asks for is played at once. */
    juce::StringArray runAll (int& beepAskedFor)
    {
        AudioTestSteps test;

        for (int step = 0; step < 10; ++step)
        {
            test.runStep (target);

            // exchange hands back the number of samples asked for and leaves 0, the state of a
            // beep played to its end, before the next step runs.
            if (step == 6)
                beepAskedFor = beepCountdown.exchange (0);
        }

        // A line logged by this eleventh call would be in the array returned below and break the
        // comparison.
        test.runStep (target); // after the verdict: nothing
        return logLines();
    }
};

TEST_F (AudioSelfTest, OnAFourInputDeviceEveryActionIsFollowedAndTheSetupComesBack)
{
    auto four = device ("Four", 4, 4);
    // open starts on the first rate and size, 48000 and 128, so the moves to 44100 and 256 are
    // real changes, and coming back from them can be seen.
    four.rates = {48000.0, 44100.0, 96000.0};
    four.buffers = {128, 256, 512};
    open (four, 0b1100);

    int beep = 0;
    const auto lines = runAll (beep);

    // Each action's line comes before the line of its check. The beep and the return of the setup
    // have no action line. With a processor latency of 0 the delay would read 256 times 1000 /
    // 48000 = 5.3 ms.
    EXPECT_EQ (
        lines.joinIntoString ("\n"),
        listOf ({
                    "audio test: devices in 'Four' out 'Four', 4 inputs, 48000 Hz, buffer 128, delay " +
                        juce::String ((256 + processor.getLatencySamples()) * 1000.0 / 48000.0, 1) +
                        " ms, guitar s:0, MIDI inputs " + juce::String (juce::MidiInput::getAvailableDevices().size()),
                    "audio test: PASS the device is open and the delay is worked out",
                    "audio: guitar s:0",
                    "audio test: PASS guitar on Input 1 alone: the pedal gets one input, at full level",
                    "audio: guitar p:0",
                    "audio test: PASS Inputs 1 and 2 mixed: the pedal gets two",
                    "audio: guitar s:1",
                    "audio test: PASS guitar on Input 2 alone",
                    "audio: buffer 256",
                    "audio test: PASS buffer set to 256",
                    "audio: rate 44100.0", // the action logs the page's value as it came
                    "audio test: PASS sample rate changed to 44100",
                    "audio: outputs 0",
                    "audio test: PASS outputs 1 and 2",
                    "audio test: PASS the test beep played through",
                    "audio test: PASS the user's settings are back as they were",
                    "audio test: all passed",
                })
            .joinIntoString ("\n"));
    // 44100 times 0.6 is 26460; a beep sized for the starting rate of 48000 would be 28800.
    EXPECT_EQ (beep, (int)(44100 * 0.6)) << "0.6 s of the rate the test had moved to";

    auto* open = deviceManager.getCurrentAudioDevice();
    ASSERT_NE (open, nullptr);
    EXPECT_EQ (open->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (open->getCurrentBufferSizeSamples(), 128);
    EXPECT_EQ (open->getActiveInputChannels(), juce::BigInteger (1));
    EXPECT_EQ (open->getActiveOutputChannels(), juce::BigInteger (0b1100));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
}

TEST_F (AudioSelfTest, OnAOneInputDeviceWithOneRateNoPairOrRateIsAskedFor)
{
    auto one = device ("One", 1, 2);
    one.rates = {48000.0};
    one.buffers = {256};
    open (one, 0b11);

    int beep = 0;
    const auto lines = runAll (beep);
    juce::StringArray actions, checks;

    for (const auto& line : lines)
        (line.startsWith ("audio: ") ? actions : checks).add (line);

    // Two guitar actions, both on input 1, where the four-input device gets three, and no rate
    // action. The buffer is asked for although 256 is the one size there is.
    EXPECT_EQ (actions,
               juce::StringArray ("audio: guitar s:0", "audio: guitar s:0", "audio: buffer 256", "audio: outputs 0"));
    checks.remove (0);
    // A step with nothing to choose still reports a pass; with no second rate the rate line reads
    // 0.
    EXPECT_EQ (checks.joinIntoString ("\n"),
               listOf ({
                           "audio test: PASS the device is open and the delay is worked out",
                           "audio test: PASS guitar on Input 1 alone: the pedal gets one input, at full level",
                           "audio test: PASS Inputs 1 and 2 mixed: the pedal gets two",
                           "audio test: PASS guitar on Input 2 alone",
                           "audio test: PASS buffer set to 256",
                           "audio test: PASS sample rate changed to 0",
                           "audio test: PASS outputs 1 and 2",
                           "audio test: PASS the test beep played through",
                           "audio test: PASS the user's settings are back as they were",
                           "audio test: all passed",
                       })
                   .joinIntoString ("\n"));
}

TEST_F (AudioSelfTest, ASetupThatDoesNotComeBackIsShownAndFails)
{
    auto four = device ("Four", 2, 2);
    open (four, 0b11);
    AudioTestSteps test;

    // Nine of the ten steps: by then the setup has been put back, and the last step compares it
    // with the one the test began with.
    for (int step = 0; step < 9; ++step)
        test.runStep (target);

    // Someone changes the buffer size before the last step.
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.bufferSize = 256;
    ASSERT_EQ (deviceManager.setAudioDeviceSetup (setup, true), "");
    beepCountdown.store (0);
    test.runStep (target);

    const auto lines = logLines();
    ASSERT_GE (lines.size(), 3);
    // Counted from the end, as the earlier lines do not matter here. Ins and outs are printed as
    // binary masks, so outs 11 is outputs 1 and 2.
    EXPECT_EQ (lines[lines.size() - 3],
               "audio test: now 44100 Hz, buffer 256, ins 1 outs 11; was 44100 Hz, buffer 128, ins 1 outs 11");
    EXPECT_EQ (lines[lines.size() - 2], "audio test: FAIL the user's settings are back as they were");
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("audio test: ") && lines[lines.size() - 1].endsWith (" failed"));
}

} // namespace

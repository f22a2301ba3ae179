/*
 * Tests the audio settings by making a change in one step and looking at its effect in the next. A
 * step of runStep first checks what the step before it asked for, then makes its own change, so
 * the pause between calls gives the device and the processor time to follow. Step 0 saves the
 * user's setup, step 8 puts it back and step 9 compares and gives the verdict. What must last from
 * step to step is kept in the struct; the device is asked for anew each time, since a change may
 * replace it.
 */
#include "standalone/AudioSelfTest.h"

#include "core/Log.h"
#include "core/NumberText.h"
#include "core/StandaloneValues.h"
#include "editor/PageText.h"
#include "standalone/AudioSettings.h"

#include <cmath>

namespace quillarbet
{

namespace
{
    // A channel set as a binary number, highest channel first ("11" is channels 1 and 2).
    juce::String channelsText (const juce::BigInteger& channels)
    {
        // At least one digit, so an empty set reads "0" and not as a gap in the log line.
        return channels.toString (2, 1);
    }

    // The first listed rate more than 1 Hz away from the current one: at 48000 with 44100 and
    // 48000 listed, 44100. 0 means there is no device or no other rate, and the rate steps then
    // change nothing and pass.
    double otherRateOf (juce::AudioIODevice* device)
    {
        if (device == nullptr)
            return 0.0;

        const double current = device->getCurrentSampleRate();

        for (const double rate : device->getAvailableSampleRates())
            if (std::abs (rate - current) > 1.0)
                return rate;

        return 0.0;
    }
} // namespace

void AudioTestSteps::check (bool passed, const juce::String& text)
{
    if (!passed)
        ++failures;

    writeLogLine ("audio test: " + juce::String (passed ? "PASS " : "FAIL ") + text);
}

void AudioTestSteps::runStep (AudioSetupTarget& target)
{
    auto& deviceManager = target.deviceManager;
    auto* device = deviceManager.getCurrentAudioDevice();
    const int inputs = device != nullptr ? device->getInputChannelNames().size() : 0;
    const auto* processor = target.processor;
    // -1 stands for no processor. It equals no expected count, so the input checks fail instead of
    // passing unseen.
    const auto processorInputs = [processor]
    { return processor != nullptr ? processor->getTotalNumInputChannels() : -1; };
    const auto act = [&target] (const juce::String& key, const juce::var& value)
    { applyAudioAction (target, key, value, {}); };

    // The step is counted before it runs, so after case 9 it stands at 10 and finished() is true.
    switch (step++)
    {
    case 0:
    {
        savedSetup = deviceManager.getAudioDeviceSetup();

        if (device != nullptr)
        {
            // Kept apart from the setup, whose channel sets need not say what is open while its
            // default-channel flags are on.
            savedInputs = device->getActiveInputChannels();
            savedOutputs = device->getActiveOutputChannels();
        }

        const auto state = describeAudioSetup (target);
        const double delayMs = state.getProperty ("delayMs", 0.0);
        const auto* midi = state.getProperty ("midi", {}).getArray();

        writeLogLine ("audio test: devices in '" + pageTextForLog (savedSetup.inputDeviceName) + "' out '" +
                      pageTextForLog (savedSetup.outputDeviceName) + "', " + juce::String (inputs) + " inputs, " +
                      generalNumber (device != nullptr ? device->getCurrentSampleRate() : 0.0) + " Hz, buffer " +
                      juce::String (device != nullptr ? device->getCurrentBufferSizeSamples() : 0) + ", delay " +
                      juce::String (delayMs, 1) + " ms, guitar " + state.getProperty ("guitar", {}).toString() +
                      ", MIDI inputs " + juce::String (midi != nullptr ? midi->size() : 0));

        // Without a device the description has no "delayMs", the default 0 is read and the check
        // fails.
        check (device != nullptr && delayMs > 0.0, "the device is open and the delay is worked out");
        act ("guitar", "s:0");
        break;
    }
    case 1:
        // The checks on inputs pass when the device has too few of them: the case cannot be tried,
        // which is no failure.
        check (inputs == 0 || processorInputs() == 1,
               "guitar on Input 1 alone: the pedal gets one input, at full level");

        if (inputs >= 2)
            act ("guitar", "p:0");

        break;

    case 2:
        check (inputs < 2 || processorInputs() == 2, "Inputs 1 and 2 mixed: the pedal gets two");
        act ("guitar", inputs >= 2 ? "s:1" : "s:0");
        break;

    case 3:
    {
        const auto active = device != nullptr ? device->getActiveInputChannels() : juce::BigInteger();
        // Bit 1 is Input 2. The count is tested too, since a pair of inputs would also have that
        // bit set.
        check (inputs < 2 || (device != nullptr && active.countNumberOfSetBits() == 1 && active[1]),
               "guitar on Input 2 alone");
        act ("buffer", 256);
        break;
    }
    case 4:
        check (device != nullptr && device->getCurrentBufferSizeSamples() == 256, "buffer set to 256");
        otherRate = otherRateOf (device);

        if (otherRate > 0.0)
            act ("rate", otherRate);

        break;

    case 5:
        // Compared with a tolerance, as a driver may report a rate slightly off the one asked for.
        check (otherRate == 0.0 || (device != nullptr && std::abs (device->getCurrentSampleRate() - otherRate) < 1.0),
               "sample rate changed to " + generalNumber (otherRate));
        act ("outputs", 0);
        break;

    case 6:
        check (device != nullptr && device->getActiveOutputChannels()[0], "outputs 1 and 2");
        act ("beep", {});
        break;

    case 7:
        // The beep action sets the countdown to 0.6 seconds' worth of samples, 28800 at 48000 Hz,
        // which fits well within the 1.5 seconds between two steps.
        check (beepCountdown.load() == 0, "the test beep played through");
        break;

    case 8:
    {
        // The whole setup goes back in one call, where the page's actions each change one part.
        // The default flags must be off for the saved channel sets to be used.
        auto setup = savedSetup;
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        setup.inputChannels = savedInputs;
        setup.outputChannels = savedOutputs;
        lastAudioError = deviceManager.setAudioDeviceSetup (setup, true);
        break;
    }
    case 9:
    {
        const auto current = deviceManager.getAudioDeviceSetup();
        // Without a device the channels cannot be compared, and the names, rate and buffer size
        // decide alone.
        const bool back = current.sampleRate == savedSetup.sampleRate && current.bufferSize == savedSetup.bufferSize &&
                          current.inputDeviceName == savedSetup.inputDeviceName &&
                          current.outputDeviceName == savedSetup.outputDeviceName &&
                          (device == nullptr || (device->getActiveInputChannels() == savedInputs &&
                                                 device->getActiveOutputChannels() == savedOutputs));

        if (!back)
            writeLogLine ("audio test: now " + generalNumber (current.sampleRate) + " Hz, buffer " +
                          juce::String (current.bufferSize) + ", ins " +
                          (device != nullptr ? channelsText (device->getActiveInputChannels()) : "-") + " outs " +
                          (device != nullptr ? channelsText (device->getActiveOutputChannels()) : "-") + "; was " +
                          generalNumber (savedSetup.sampleRate) + " Hz, buffer " +
                          juce::String (savedSetup.bufferSize) + ", ins " + channelsText (savedInputs) + " outs " +
                          channelsText (savedOutputs));

        check (back, "the user's settings are back as they were");
        // Comes after the last check, so that a failed restore counts in the verdict.
        writeLogLine (failures == 0 ? juce::String ("audio test: all passed")
                                    : "audio test: " + juce::String (failures) + " failed");
        break;
    }
    default:
        break;
    }
}

} // namespace quillarbet

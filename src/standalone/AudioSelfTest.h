#pragma once

#include "standalone/AudioSettings.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace quillarbet
{

/** The audio self-test's steps and what they keep between ticks: one step a call of
    runStep, on the devices given. */
struct AudioTestSteps
{
    /** The next step on these devices. */
    void runStep (AudioSetupTarget& target);

    /** Counts a failure when false; logs "audio test: PASS " or "FAIL " and the text. */
    void check (bool passed, const juce::String& text);

    /** Whether the verdict has been logged (the test is over). */
    bool finished() const { return step > 9; }

    int step = 0;
    int failures = 0;
    juce::AudioDeviceManager::AudioDeviceSetup savedSetup;
    juce::BigInteger savedInputs, savedOutputs;
    double otherRate = 0.0;
};

/** The audio self-test (QB_AUDIO_TEST): drives the open device through the audio
    sheet's own actions, one step every 1500 ms, checks after each that the device and
    the processor followed, puts the user's setup back and checks that it is back; every
    check and the verdict ("audio test: all passed" or "audio test: N failed") go to the
    log. Ten steps, then its timer stops; the stop hook deletes it wherever it is, without
    restoring. The steps run on the standalone holder's devices (StandaloneAudio.cpp);
    without a holder a tick does nothing, not even count. Message thread only. */
struct AudioTest : juce::Timer
{
    static constexpr int periodMs = 1500;

    ~AudioTest() override;
    void timerCallback() override;

    AudioTestSteps steps;
};

} // namespace quillarbet

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace quillarbet
{

/** The audio self-test (QB_AUDIO_TEST): drives the open device through the audio
    sheet's own actions, one step every 1500 ms, checks after each that the device and
    the processor followed, puts the user's setup back and checks that it is back; every
    check and the verdict ("audio test: all passed" or "audio test: N failed") go to the
    log. Ten steps, then its timer stops; the stop hook deletes it wherever it is, without
    restoring. Message thread only. */
struct AudioTest : juce::Timer
{
    static constexpr int periodMs = 1500;

    ~AudioTest() override;
    void timerCallback() override;

    /** Counts a failure when false; logs "audio test: PASS " or "FAIL " and the text. */
    void check (bool passed, const juce::String& text);

    int step = 0;
    int failures = 0;
    juce::AudioDeviceManager::AudioDeviceSetup savedSetup;
    juce::BigInteger savedInputs, savedOutputs;
    double otherRate = 0.0;
};

} // namespace quillarbet

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** The two process-wide values that the processor's audio thread shares with the
    standalone program's audio sheet. The core owns them; the standalone program reads
    and writes them. In the plug-in both stay 0.

    standaloneInputPeak: the largest guitar-input magnitude since the sheet's meter last
    took it; the audio thread raises it (load, compare, store), the message thread takes
    it by exchange with 0.
    beepCountdown: samples of the test beep still to play; the message thread sets it by
    exchange (a press starts the beep again), the audio thread counts it down once per
    block (addTestBeep). */
extern std::atomic<float> standaloneInputPeak;
extern std::atomic<int> beepCountdown;

/** The test beep while beepCountdown runs: 0.6 s of 660 Hz at 0.12 of full scale with
    20 ms linear ramps at both ends, added to the buffer's first `channels` channels;
    the countdown goes down by the samples played. A press that arrives while the block
    is being played wins over the block's count, so the beep starts again at the next
    block. Audio thread; allocates nothing, takes no lock. */
void addTestBeep (juce::AudioBuffer<float>& buffer, int channels, double sampleRate) noexcept;

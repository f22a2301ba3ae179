#pragma once

#include <atomic>

/** The two process-wide values that the processor's audio thread shares with the
    standalone program's audio sheet. The core owns them; the standalone program reads
    and writes them. In the plug-in both stay 0.

    standaloneInputPeak: the largest guitar-input magnitude since the sheet's meter last
    took it; the audio thread raises it (load, compare, store), the message thread takes
    it by exchange with 0.
    beepCountdown: samples of the test beep still to play; the message thread sets it by
    exchange, the audio thread counts it down and stores the rest once per block. */
extern std::atomic<float> standaloneInputPeak;
extern std::atomic<int> beepCountdown;

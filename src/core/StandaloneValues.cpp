#include "core/StandaloneValues.h"

std::atomic<float> standaloneInputPeak{0.0f};
std::atomic<int> beepCountdown{0};

/*
 * Mixes the test beep into a block, deriving phase and ramps from the shared countdown alone, so
 * no oscillator state is kept between blocks.
 */
#include "core/StandaloneValues.h"

#include <cmath>

std::atomic<float> standaloneInputPeak{0.0f};
std::atomic<int> beepCountdown{0};

void addTestBeep (juce::AudioBuffer<float>& buffer, int channels, double sampleRate) noexcept
{
    const int started = beepCountdown.load();
    int remaining = started;

    if (remaining <= 0)
        return;

    const double rate = juce::jmax (sampleRate, 1.0);
    const int length = (int)(rate * 0.6);
    channels = juce::jmin (channels, buffer.getNumChannels());

    for (int j = 0; remaining > 0 && j < buffer.getNumSamples(); ++j, --remaining)
    {
        // A count above length makes k negative; the clamp below then gives silence until k passes
        // 0.
        const int k = length - remaining;
        // At 48000 Hz each ramp lasts 960 samples, so k = 480 gives 0.5.
        const double envelope = juce::jlimit (0.0, 1.0, juce::jmin (remaining, k) / (rate * 0.02));
        const auto value = (float)(std::sin (k * 4146.9023027385265 / rate) * envelope * 0.12); // 2 pi 660 Hz

        for (int ch = 0; ch < channels; ++ch)
            buffer.addSample (ch, j, value);
    }

    // Only when no press came meanwhile: the press's full count then stays.
    int expected = started;
    beepCountdown.compare_exchange_strong (expected, remaining);
}

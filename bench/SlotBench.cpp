// The amp slot's cost and its swaps, with Debian's ZamTube as the hosted amp:
// - the mean block time of the pedal (the processor, every row on, the slot empty), of
//   ZamTube alone on the pedal's output, and of the pedal with ZamTube in its slot; what
//   the slot itself adds is the last less the first two;
// - the blocks missed during 100 swaps (ZamTube and ZamCompX2 in turn) while an audio
//   thread runs blocks as a sound card asks for them, one period apart, and, for
//   comparison, while it runs them back to back with no time between.
// Not a test: it prints its measurements and whether they meet the targets. Each block
// time is the best of several runs, spread over a few seconds.
//
// The processor is made as the standalone program makes it, in a private home folder so
// that the lists it reads and writes are not the user's.
#include "core/PluginProcessor.h"
#include "slot/SlotLayout.h"

#include "MessagePump.h"
#include "PrivateHome.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 128;
constexpr double periodMicros = block / rate * 1.0e6;
const juce::File zamTube{"/usr/lib/vst3/ZamTube.vst3"}, zamCompX2{"/usr/lib/vst3/ZamCompX2.vst3"};

using Clock = std::chrono::steady_clock;

std::unique_ptr<juce::PluginDescription> describe (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> types;
    juce::VST3PluginFormat().findAllTypesForFile (types, bundle.getFullPathName());
    return types.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription> (*types[0]);
}

std::unique_ptr<QuillarbetProcessor> makePedal()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto pedal = std::make_unique<QuillarbetProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    for (const auto* id : {"logo_on", "s1_on", "kat_on", "ts_on"})
        pedal->parameters.getParameter (id)->setValueNotifyingHost (1.0f);

    pedal->setRateAndBufferSizeDetails (rate, block);
    pedal->prepareToPlay (rate, block);
    return pedal;
}

/** A plucked low G, loud enough to drive the pedal. */
void fillGuitar (juce::AudioBuffer<float>& buffer, double& phase)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 2.0 * juce::MathConstants<double>::pi * 196.0 / rate)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, (float)(0.5 * std::sin (phase) + 0.1 * std::sin (3.01 * phase)));
}

struct BlockTimes
{
    double pedal = 1.0e9, amp = 1.0e9, together = 1.0e9; // mean microseconds per block
};

/** `seconds` of audio through the pedal and the amp run apart (the pedal with its slot
    empty, then the amp on the pedal's output, with denormals flushed as the processor
    flushes them), and through the pedal with the amp in its slot. */
BlockTimes measure (QuillarbetProcessor& pedal, juce::AudioPluginInstance& amp, QuillarbetProcessor& pedalWithAmp,
                    double seconds)
{
    juce::AudioBuffer<float> apart (2, block), together (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0, pedalBusy = 0.0, ampBusy = 0.0, togetherBusy = 0.0;
    const int blocks = (int)(seconds * rate / block);
    const auto micros = [] (Clock::time_point from)
    { return std::chrono::duration<double, std::micro> (Clock::now() - from).count(); };

    for (int n = 0; n < blocks; ++n)
    {
        const double start = phase;
        fillGuitar (apart, phase);
        phase = start;
        fillGuitar (together, phase);

        auto t = Clock::now();
        pedal.processBlock (apart, midi);
        pedalBusy += micros (t);

        t = Clock::now();
        {
            const juce::ScopedNoDenormals noDenormals;
            amp.processBlock (apart, midi);
            midi.clear();
        }
        ampBusy += micros (t);

        t = Clock::now();
        pedalWithAmp.processBlock (together, midi);
        togetherBusy += micros (t);
    }

    return {pedalBusy / blocks, ampBusy / blocks, togetherBusy / blocks};
}

struct SwapResult
{
    int swaps = 0, blocks = 0, missed = 0, late = 0;
};

/** 100 loads in turn while an audio thread runs the pedal's blocks: one period apart
    (paced), or back to back. */
SwapResult swapWhileAudioRuns (const juce::PluginDescription& a, const juce::PluginDescription& b, bool paced)
{
    auto pedal = makePedal();
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0}, late{0};

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            double phase = 0.0;
            auto due = Clock::now();
            const auto period =
                std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double, std::micro> (periodMicros));

            while (running.load())
            {
                fillGuitar (buffer, phase);
                pedal->processBlock (buffer, midi);
                ++blocks;

                if (paced)
                {
                    due += period;

                    if (Clock::now() > due)
                        ++late;

                    std::this_thread::sleep_until (due);
                }
            }
        });

    SwapResult result;
    const int missedBefore = pedal->slotMissedBlocks.load();

    for (int i = 0; i < 100; ++i)
    {
        if (pedal->loadSlotPlugin (i % 2 == 0 ? a : b).isEmpty())
            ++result.swaps;

        pumpMessagesFor (20); // the retired instances' deletions come due meanwhile
    }

    running.store (false);
    audio.join();
    result.blocks = blocks.load();
    result.missed = pedal->slotMissedBlocks.load() - missedBefore;
    result.late = late.load();

    // Until the last retired instance is gone.
    for (int waited = 0; !pedal->retiredSlotPlugins.empty() && waited < 8000; waited += 50)
        pumpMessagesFor (50);

    return result;
}

int run()
{

    const auto tube = describe (zamTube);
    const auto comp = describe (zamCompX2);

    if (tube == nullptr || comp == nullptr)
    {
        std::printf ("ZamTube or ZamCompX2 is not installed (Debian: zam-plugins)\n");
        return 2;
    }

    // The three runs side by side, each the best of five.
    auto pedal = makePedal();
    auto pedalWithAmp = makePedal();

    if (const auto error = pedalWithAmp->loadSlotPlugin (*tube); error.isNotEmpty())
    {
        std::printf ("ZamTube does not load: %s\n", error.toRawUTF8());
        return 2;
    }

    juce::String error;
    auto alone = pedal->formatManager.createPluginInstance (*tube, rate, block, error);
    alone->disableNonMainBuses();
    quillarbet::chooseSlotLayout (*alone);
    alone->setRateAndBufferSizeDetails (rate, block);
    alone->prepareToPlay (rate, block);

    const double seconds = 2.0;
    BlockTimes best;

    for (int run = 0; run < 5; ++run)
    {
        const auto times = measure (*pedal, *alone, *pedalWithAmp, seconds);
        best.pedal = std::min (best.pedal, times.pedal);
        best.amp = std::min (best.amp, times.amp);
        best.together = std::min (best.together, times.together);
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
    }

    const double pedalMicros = best.pedal, ampMicros = best.amp, bothMicros = best.together;
    const double slotMicros = bothMicros - pedalMicros - ampMicros;
    std::printf ("Mean block time, %d samples at %.0f Hz (period %.0f us), best of 5 runs of %.0f s:\n", block, rate,
                 periodMicros, seconds);
    std::printf ("  pedal, every row on, slot empty   %8.2f us\n", pedalMicros);
    std::printf ("  %-32s  %8.2f us\n", (tube->name + " alone, on its output").toRawUTF8(), ampMicros);
    std::printf ("  the two apart, added              %8.2f us\n", pedalMicros + ampMicros);
    std::printf ("  pedal with %-22s  %8.2f us\n", (tube->name + " in its slot").toRawUTF8(), bothMicros);
    std::printf ("  the slot's own share              %8.2f us (%.2f%% of the period)\n", slotMicros,
                 slotMicros / periodMicros * 100.0);

    std::printf ("\n100 swaps between %s and %s while audio runs:\n", tube->name.toRawUTF8(), comp->name.toRawUTF8());
    const auto paced = swapWhileAudioRuns (*tube, *comp, true);
    std::printf ("  blocks one period apart:  %d swaps, %d blocks, %d missed (%d blocks late)\n", paced.swaps,
                 paced.blocks, paced.missed, paced.late);
    const auto backToBack = swapWhileAudioRuns (*tube, *comp, false);
    std::printf ("  blocks back to back:      %d swaps, %d blocks, %d missed\n", backToBack.swaps, backToBack.blocks,
                 backToBack.missed);

    const bool slotCheap = slotMicros < 0.01 * periodMicros;
    const bool noneMissed = paced.swaps == 100 && paced.missed == 0;
    std::printf ("\nthe slot adds under 1%% of a block's period to the two run apart: %s (%.2f us)\n",
                 slotCheap ? "met" : "MISSED", slotMicros);
    std::printf ("no block missed by 100 swaps between blocks: %s (%d)\n", noneMissed ? "met" : "MISSED", paced.missed);
    return 0;
}
} // namespace

int main()
{
    int result = 0;

    {
        const PrivateHome home ("qb_slot_bench_");
        juce::initialiseJuce_GUI();
        result = run();
    }

    // The instances left in the slots are never deleted, and JUCE's shutdown would unload
    // their modules under them: the program ends without it, as the standalone does.
    std::fflush (nullptr);
    _exit (result);
}

#include "AllocationCounter.h"
#include "BundleInterfaces.h"

#include <gtest/gtest.h>

#include <cmath>

// A host may send a block longer than the maximum it prepared the plug-in for. The
// plug-in must process it as if it had come in pieces of the prepared size.
namespace
{
using namespace Steinberg;

constexpr double rate = 48000.0;
constexpr int prepared = 512;

// A different tone on each channel.
LoadedPlugin::Signal stereoInput (int length)
{
    LoadedPlugin::Signal s (2, std::vector<float> ((size_t)length));

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        s[0][(size_t)i] = 0.4f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * t);
        s[1][(size_t)i] = 0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 311.0 * t);
    }

    return s;
}

// Pedals on, so that the circuits carry their state across every block boundary. The
// host's parameter changes reach the plug-in with its next block.
void prepareWithPedalsOn (const LoadedPlugin& plugin)
{
    for (const char* id : {"ts_on", "kat_on", "logo_on"})
        plugin.set (id, 1.0f);

    plugin.prepare (rate, prepared);
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (silence, midi);
}

// Where two signals first differ; -1 when they are the same.
long firstDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from = 0, size_t to = SIZE_MAX)
{
    EXPECT_EQ (a.size(), b.size());
    to = std::min ({to, a.size(), b.size()});

    for (size_t i = from; i < to; ++i)
        if (a[i] != b[i])
            return (long)i;

    return -1;
}

void expectSameSignal (const LoadedPlugin::Signal& actual, const LoadedPlugin::Signal& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t ch = 0; ch < actual.size(); ++ch)
        EXPECT_EQ (firstDifference (actual[ch], expected[ch]), -1) << "channel " << ch;
}

// The SDK's interfaces have no virtual destructors: these objects are never destroyed
// through them.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

// One queue of a host's parameter changes.
class PointQueue final : public Vst::IParamValueQueue
{
  public:
    PointQueue (Vst::ParamID idIn, std::vector<std::pair<int32, double>> pointsIn) : id (idIn), points (pointsIn) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32)points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;

        offset = points[(size_t)index].first;
        value = points[(size_t)index].second;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

  private:
    Vst::ParamID id;
    std::vector<std::pair<int32, double>> points; // offset, normalised value
};

// A host's parameter changes for one block.
class ParameterChanges final : public Vst::IParameterChanges
{
  public:
    void add (const char* id, std::vector<std::pair<int32, double>> points)
    {
        queues.emplace_back ((Vst::ParamID)LoadedPlugin::vst3ParameterId (id).getLargeIntValue(), points);
    }

    int32 PLUGIN_API getParameterCount() override { return (int32)queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[(size_t)index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

  private:
    std::vector<PointQueue> queues;
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

/** A host that calls the plug-in's IAudioProcessor itself, with blocks and timed
    parameter changes of its choosing (JUCE's hosting times every change at 0). */
struct DirectHost
{
    explicit DirectHost (const LoadedPlugin& plugin) : processor (bundleInterface<Vst::IAudioProcessor> (plugin))
    {
        EXPECT_TRUE (processor);
    }

    /** Runs input[start, start + length) into output; returns the plug-in's answer. */
    tresult process (const LoadedPlugin::Signal& input, LoadedPlugin::Signal& output, int start, int length,
                     ParameterChanges* changes = nullptr)
    {
        float* in[2]{const_cast<float*> (input[0].data()) + start, const_cast<float*> (input[1].data()) + start};
        float* out[2]{output[0].data() + start, output[1].data() + start};
        Vst::AudioBusBuffers inBus, outBus;
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = in;
        outBus.channelBuffers32 = out;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = length;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = changes;
        return processor->process (data);
    }

    FUnknownPtr<Vst::IAudioProcessor> processor;
};
} // namespace

TEST (LongBlock, ComesOutAsIfItCameInPiecesOfThePreparedSize)
{
    const LoadedPlugin whole, inPieces;
    prepareWithPedalsOn (whole);
    prepareWithPedalsOn (inPieces);

    const int lengths[]{prepared + 1, 3 * prepared + 37, 8 * prepared, 100};
    int total = 0;

    for (const auto n : lengths)
        total += n;

    const auto input = stereoInput (total);
    auto wholeOut = input, piecesOut = input;
    juce::AudioBuffer<float> buffer (2, 8 * prepared);
    juce::MidiBuffer midi;

    int start = 0;

    for (const auto n : lengths)
    {
        SCOPED_TRACE (n);

        // As a host sends it, counting the heap allocations of the audio thread.
        buffer.setSize (2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t)ch].data() + start, n);

        {
            const ScopedAllocationCount counted;
            whole->processBlock (buffer, midi);
            EXPECT_EQ (counted.count(), 0);
        }

        for (int ch = 0; ch < 2; ++ch)
            std::copy_n (buffer.getReadPointer (ch), n, wholeOut[(size_t)ch].data() + start);

        // The same samples in pieces of the prepared size.
        for (int piece = 0; piece < n; piece += prepared)
        {
            const auto m = std::min (prepared, n - piece);
            buffer.setSize (2, m, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input[(size_t)ch].data() + start + piece, m);

            inPieces->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (buffer.getReadPointer (ch), m, piecesOut[(size_t)ch].data() + start + piece);
        }

        start += n;
    }

    expectSameSignal (wholeOut, piecesOut);

    // Not silence, and not the input passed through.
    EXPECT_GT (*std::max_element (wholeOut[0].begin(), wholeOut[0].end()), 0.01f);
    EXPECT_NE (firstDifference (wholeOut[0], input[0]), -1);
}

TEST (LongBlock, TimedParameterChangesTakeEffectInTheirPiece)
{
    // 2148 samples: four pieces of 512 and one of 100.
    const int length = 4 * prepared + 100;
    const LoadedPlugin whole, inPieces, unchanged;

    for (const auto* plugin : {&whole, &inPieces, &unchanged})
        prepareWithPedalsOn (*plugin);

    const auto input = stereoInput (length);
    auto wholeOut = input, piecesOut = input, unchangedOut = input;

    ParameterChanges changes;
    changes.add ("kat_level", {{700, 0.9}});
    changes.add ("out", {{1300, 0.3}, {2100, 0.7}});
    changes.add ("ts_drive", {{length + 500, 0.1}}); // timed after the block: its last piece
    DirectHost wholeHost (whole);
    ASSERT_EQ (wholeHost.process (input, wholeOut, 0, length, &changes), kResultTrue);

    // The same changes at the start of the piece that holds them.
    ParameterChanges second, third, last;
    second.add ("kat_level", {{0, 0.9}});
    third.add ("out", {{0, 0.3}});
    last.add ("out", {{0, 0.7}});
    last.add ("ts_drive", {{0, 0.1}});
    ParameterChanges* atPiece[]{nullptr, &second, &third, nullptr, &last};
    DirectHost piecesHost (inPieces);

    for (int piece = 0; piece < 5; ++piece)
        ASSERT_EQ (piecesHost.process (input, piecesOut, piece * prepared,
                                       std::min (prepared, length - piece * prepared), atPiece[piece]),
                   kResultTrue);

    expectSameSignal (wholeOut, piecesOut);

    // The changes are heard, from the second piece on.
    DirectHost unchangedHost (unchanged);
    ASSERT_EQ (unchangedHost.process (input, unchangedOut, 0, length), kResultTrue);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (firstDifference (wholeOut[ch], unchangedOut[ch], 0, prepared), -1);
        EXPECT_NE (firstDifference (wholeOut[ch], unchangedOut[ch], prepared), -1);
    }
}

TEST (LongBlock, MidiEventsKeepTheirSamples)
{
    // The test plug-in sends back every event it receives, at the sample it received it.
    const LoadedPlugin echo (juce::File (QB_TEST_MIDI_ECHO_BUNDLE));
    echo.prepare (rate, prepared);

    const int length = 4 * prepared + 100;
    const int samples[]{0, 5, prepared - 1, prepared, 1300, 2100, length - 1};
    std::vector<std::pair<int, int>> sent, received; // sample, note
    juce::MidiBuffer midi;

    for (const auto sample : samples)
    {
        sent.emplace_back (sample, 40 + (int)sent.size());
        midi.addEvent (juce::MidiMessage::noteOn (1, sent.back().second, (juce::uint8)100), sample);
    }

    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    echo->processBlock (buffer, midi);

    for (const auto event : midi)
    {
        const auto message = event.getMessage();
        EXPECT_TRUE (message.isNoteOn());
        received.emplace_back (event.samplePosition, message.getNoteNumber());
    }

    EXPECT_EQ (received, sent);
}

TEST (LongBlock, ANegativeLengthIsRefusedWithoutTouchingTheBuffers)
{
    const LoadedPlugin plugin;
    prepareWithPedalsOn (plugin);
    const auto input = stereoInput (prepared);
    auto output = input;

    DirectHost host (plugin);
    EXPECT_EQ (host.process (input, output, 0, -1), kInvalidArgument);
    expectSameSignal (output, input);
}

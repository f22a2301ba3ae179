// The amp slot's test plug-ins, one kind per build (QB_TEST_PLUGIN_KIND):
//   1 amp:        stereo in and out only; out = in x gain; 32 samples of latency; an
//                 editor; its state is the gain.
//   2 mono:       mono in and out only; out = -in.
//   3 instrument: no input; stereo out, 0.125 in the left channel and 0.25 in the right.
//   4 wide:       10 inputs (7.1.2) and stereo out, nothing else; silent.
//   5 no output:  stereo in, no output bus.
//   6 recorder:   stereo in and out only; out = in x 0.5; writes its life to the file
//                 that QB_TEST_PLUGIN_LOG names, one line per event: "<serial> create",
//                 "<serial> prepare <rate> <block size>", "<serial> release <blocks>",
//                 "<serial> destroy <blocks>" (serials count the instances of this
//                 process from 1; blocks are the processed blocks so far).
//   7 hang:       never returns from its factory function.
//   8 crash:      writes 1 MB to each of its standard output and error, then crashes in
//                 its factory function (a child whose output sat in a full pipe would
//                 hang there instead).
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#ifndef QB_TEST_PLUGIN_KIND
#error "QB_TEST_PLUGIN_KIND must be set"
#endif

namespace
{
enum Kind
{
    amp = 1,
    mono,
    instrument,
    wide,
    noOutput,
    recorder,
    hang,
    crash
};

constexpr int kind = QB_TEST_PLUGIN_KIND;

std::atomic<int> instancesMade{0};

class TestPlugin final : public juce::AudioProcessor
{
  public:
    TestPlugin() : AudioProcessor (busesOfThisKind()), serial (++instancesMade)
    {
        if (kind == amp)
        {
            addParameter (gain =
                              new juce::AudioParameterFloat (juce::ParameterID{"gain", 1}, "Gain", 0.0f, 1.0f, 0.5f));
            setLatencySamples (32);
        }

        record ("create");
    }

    ~TestPlugin() override { record ("destroy " + juce::String (blocks.load())); }

    const juce::String getName() const override { return JucePlugin_Name; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        // Only the layout each kind starts with.
        const auto defaults = busesOfThisKind();
        const auto wanted = [] (const juce::Array<BusProperties>& buses)
        { return buses.isEmpty() ? juce::AudioChannelSet() : buses.getReference (0).defaultLayout; };

        return layouts.getMainInputChannelSet() == wanted (defaults.inputLayouts) &&
               layouts.getMainOutputChannelSet() == wanted (defaults.outputLayouts);
    }

    void prepareToPlay (double rate, int blockSize) override
    {
        record ("prepare " + juce::String (juce::roundToInt (rate)) + " " + juce::String (blockSize));
    }

    void releaseResources() override { record ("release " + juce::String (blocks.load())); }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++blocks;
        midi.clear();
        const int outs = getTotalNumOutputChannels();

        switch (kind)
        {
        case amp:
            buffer.applyGain (gain->get());
            break;
        case mono:
            buffer.applyGain (-1.0f);
            break;
        case instrument:
            for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), ch == 0 ? 0.125f : 0.25f,
                                                   buffer.getNumSamples());
            break;
        case recorder:
            buffer.applyGain (0.5f);
            break;
        default:
            for (int ch = 0; ch < outs; ++ch)
                buffer.clear (ch, 0, buffer.getNumSamples());
            break;
        }
    }

    bool acceptsMidi() const override { return kind == instrument; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool hasEditor() const override { return kind == amp; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return getName(); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override
    {
        if (gain == nullptr)
            return;

        const float value = gain->get();
        destData.replaceAll (&gainStateTag, sizeof (gainStateTag));
        destData.append (&value, sizeof (value));
    }

    void setStateInformation (const void* data, int size) override
    {
        juce::uint32 tag = 0;
        float value = 0.0f;

        if (gain == nullptr || size != (int)(sizeof (tag) + sizeof (value)))
            return;

        std::memcpy (&tag, data, sizeof (tag));
        std::memcpy (&value, static_cast<const char*> (data) + sizeof (tag), sizeof (value));

        if (tag == gainStateTag && value >= 0.0f && value <= 1.0f)
            *gain = value;
    }

  private:
    static BusesProperties busesOfThisKind()
    {
        const auto stereo = juce::AudioChannelSet::stereo();
        BusesProperties buses;

        switch (kind)
        {
        case mono:
            return buses.withInput ("Input", juce::AudioChannelSet::mono())
                .withOutput ("Output", juce::AudioChannelSet::mono());
        case instrument:
            return buses.withOutput ("Output", stereo);
        case wide:
            return buses.withInput ("Input", juce::AudioChannelSet::create7point1point2())
                .withOutput ("Output", stereo);
        case noOutput:
            return buses.withInput ("Input", stereo);
        default:
            return buses.withInput ("Input", stereo).withOutput ("Output", stereo);
        }
    }

    static constexpr juce::uint32 gainStateTag = 0x6e696167; // "gain"

    void record (const juce::String& event) const
    {
        if (kind != recorder)
            return;

        const auto path = juce::SystemStats::getEnvironmentVariable ("QB_TEST_PLUGIN_LOG", {});

        if (juce::File::isAbsolutePath (path))
            juce::File (path).appendText (juce::String (serial) + " " + event + "\n", false, false, "\n");
    }

    const int serial;
    std::atomic<int> blocks{0};
    juce::AudioParameterFloat* gain = nullptr;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    if (kind == hang)
        for (;;)
            std::this_thread::sleep_for (std::chrono::seconds (1));

    if (kind == crash)
    {
        const std::string line (1023, 'x');

        for (int i = 0; i < 1024; ++i)
        {
            std::fprintf (stdout, "%s\n", line.c_str());
            std::fprintf (stderr, "%s\n", line.c_str());
        }

        std::fflush (nullptr);
        std::raise (SIGSEGV);
    }

    return new TestPlugin();
}

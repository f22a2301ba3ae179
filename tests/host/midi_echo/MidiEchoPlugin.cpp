#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
/** Audio through unchanged; every MIDI event goes back out at the sample it came in. */
class MidiEchoProcessor final : public juce::AudioProcessor
{
  public:
    MidiEchoProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo())
                              .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
    }

    const juce::String getName() const override { return "QbMidiEcho"; }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    // The events the wrapper hands in stay in the buffer it takes back.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return getName(); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MidiEchoProcessor();
}

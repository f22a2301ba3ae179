/*
 * Loads a VST3 bundle through JUCE's hosting and drives it for the tests. The constructor
 * describes the bundle and creates the instance; after that a test prepares it, sets parameters by
 * their string ids, and runs signals through in blocks. State travels both ways through the host's
 * XML wrapping, which the state methods take off and put on. Waiting is done by dispatching
 * messages on the calling thread.
 */
#include "LoadedPlugin.h"

#include <gtest/gtest.h>

#include <cstring>

juce::File LoadedPlugin::bundle{QB_TEST_VST3_BUNDLE};

juce::PluginDescription LoadedPlugin::describe (const juce::File& bundleToDescribe)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundleToDescribe.getFullPathName());

    if (types.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in type in " << bundleToDescribe.getFullPathName() << ", found "
                      << types.size();
        return {};
    }

    // A copy, because the array deletes its descriptions on return.
    return *types[0];
}

// The result is decimal text, the form in which parameter() compares it with the hosted ids. For
// example "out" hashes to 110414, and a hash of -1 becomes 2147483647.
juce::String LoadedPlugin::vst3ParameterId (const char* id)
{
    // The wrapper hashes the string id and clears the top bit (hosts that take
    // parameter ids as signed numbers reject negative ones).
    return juce::String ((juce::uint32)juce::String (id).hashCode() & 0x7fffffffu);
}

LoadedPlugin::LoadedPlugin (const juce::File& bundleToLoad)
{
    juce::VST3PluginFormat format;
    juce::String error;
    instance = format.createInstanceFromDescription (describe (bundleToLoad), 48000.0, 512, error);

    // Throwing here means that no LoadedPlugin exists without an instance, which the other methods
    // use unchecked.
    if (instance == nullptr)
        throw std::runtime_error ("could not load the plug-in: " + error.toStdString());
}

// The reference belongs to the instance and must not outlive it. An unknown id throws, so the test
// ends there instead of using a wrong parameter.
juce::AudioProcessorParameter& LoadedPlugin::parameter (const char* id) const
{
    const auto wanted = vst3ParameterId (id);

    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == wanted)
                return *p;

    throw std::runtime_error (std::string ("no parameter ") + id);
}

void LoadedPlugin::set (const char* id, float normalised) const
{
    parameter (id).setValueNotifyingHost (normalised);
}

void LoadedPlugin::prepare (double rate, int blockSize) const
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout comes before prepareToPlay, so that the plug-in prepares for these channels. A
    // refusal is recorded as a failure, but preparing goes on.
    EXPECT_TRUE (instance->setBusesLayout (layout));

    instance->setRateAndBufferSizeDetails (rate, blockSize);
    instance->prepareToPlay (rate, blockSize);
}

bool LoadedPlugin::dispatchUntil (const std::function<bool()>& done, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    // The condition is tested first, so one that already holds returns without dispatching
    // anything.
    while (!done() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // Asked once more, since the last dispatch may have made it true just as the time ran out.
    return done();
}

int LoadedPlugin::waitForLatency (int expected) const
{
    // The news crosses from the plug-in's message thread to this one as a posted message.
    dispatchUntil ([this, expected] { return instance->getLatencySamples() == expected; });
    // The actual value is returned even after a timeout, so the caller's comparison shows what was
    // reported.
    return instance->getLatencySamples();
}

// JUCE's VST3 hosting keeps the component state as base-64 text in the child
// "IComponent" of its own XML; JUCE's VST3 wrapper appends its private data to the
// plug-in's bytes: 8 zero bytes, the data, its size as 8 bytes and "JUCEPrivateData".
juce::MemoryBlock LoadedPlugin::hostComponentState() const
{
    juce::MemoryBlock hostState, component;
    instance->getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());
    const auto* child = head != nullptr ? head->getChildByName ("IComponent") : nullptr;

    if (child == nullptr || !component.fromBase64Encoding (child->getAllSubText()))
    {
        ADD_FAILURE() << "no component state in the host's state";
        return {};
    }

    return component;
}

juce::MemoryBlock LoadedPlugin::componentState() const
{
    const auto component = hostComponentState();
    const char trailer[] = "JUCEPrivateData";
    const auto magicSize = sizeof (trailer) - 1;
    const auto* data = static_cast<const char*> (component.getData());
    auto size = component.getSize();

    // The shortest trailer is 31 bytes: 8 zeros, 8 for the size and 15 of text. State without it
    // is returned whole.
    if (size >= magicSize + 16 && std::memcmp (data + size - magicSize, trailer, magicSize) == 0)
    {
        juce::uint64 privateSize = 0;
        std::memcpy (&privateSize, data + size - magicSize - 8, 8);
        // With 100 bytes of the plug-in's own and 20 private ones the total is 151; taking off 20
        // + 15 + 16 leaves 100.
        size -= (size_t)juce::ByteOrder::swapIfBigEndian (privateSize) + magicSize + 16;
    }

    return juce::MemoryBlock (component.getData(), size);
}

std::unique_ptr<juce::XmlElement> LoadedPlugin::componentXml() const
{
    const auto bytes = componentState();
    return juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int)bytes.getSize());
}

void LoadedPlugin::loadComponentState (const juce::MemoryBlock& bytes) const
{
    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (bytes.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (head, hostState);
    instance->setStateInformation (hostState.getData(), (int)hostState.getSize());
}

// Both input channels must be as long as the first, and blockSize above zero. 1000 samples in
// blocks of 512 run as 512 and 488.
LoadedPlugin::Signal LoadedPlugin::run (const Signal& input, int blockSize) const
{
    const int length = (int)input[0].size();
    Signal output (2, std::vector<float> ((size_t)length));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        const int n = juce::jmin (blockSize, length - start);
        // The last argument keeps the memory already allocated when the final block is shorter.
        buffer.setSize (2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t)ch].data() + start, n);

        // The plug-in may leave its own events in the buffer, which would otherwise go back in
        // with the next block.
        midi.clear();
        instance->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, output[(size_t)ch].data() + start);
    }

    return output;
}

std::vector<float> parameterValues (const LoadedPlugin& plugin)
{
    std::vector<float> values;

    for (int i = 0; i < 24; ++i)
        values.push_back (plugin->getParameters()[i]->getValue());

    return values;
}

void expectSameValues (const std::vector<float>& actual, const std::vector<float>& expected)
{
    // Stops here on unequal sizes, as the loop indexes both vectors by the first one's size.
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-6) << "parameter " << i;
}

/*
 * Gives a test the device list and the devices that a juce::AudioDeviceManager asks for, without
 * hardware. The device type holds the specs, looks one up by name for each side and joins the two
 * into a device, which copies them and so no longer depends on the type's list. Opening, starting
 * and stopping change the device's fields and notify its callback. Two static counters outlive the
 * devices, so they can still be read after a device is gone.
 */
#pragma once

// A device type of the tests' own for a real juce::AudioDeviceManager: devices with the
// channels, rates, buffer sizes, latencies and driver panel a test gives them. Opening
// one keeps the channels and rate asked for (or refuses with the device's error); no
// audio ever runs.
#include <juce_audio_devices/juce_audio_devices.h>

#include <utility>
#include <vector>

namespace quillarbet::test
{

struct TestDeviceSpec
{
    juce::String name;
    juce::StringArray inputs, outputs; // channel names
    // Rates and buffer sizes are read from the output side; a device without an output reports
    // these defaults, whatever its input spec lists.
    juce::Array<double> rates{44100.0, 48000.0};
    juce::Array<int> buffers{128, 256};
    int inputLatency = 0, outputLatency = 0;
    bool panel = false;
    bool panelChangesSettings = false;
    juce::String refusal; // open() fails with this text when not empty
};

class TestDevice : public juce::AudioIODevice
{
  public:
    TestDevice (const juce::String& typeName, const TestDeviceSpec& inputSide, const TestDeviceSpec& outputSide)
        : juce::AudioIODevice (outputSide.name.isNotEmpty() ? outputSide.name : inputSide.name, typeName),
          in (inputSide), out (outputSide)
    {
    }

    juce::StringArray getOutputChannelNames() override { return out.outputs; }
    juce::StringArray getInputChannelNames() override { return in.inputs; }
    juce::Array<double> getAvailableSampleRates() override { return out.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return out.buffers; }
    int getDefaultBufferSize() override { return out.buffers[0]; }

    // The input side's refusal wins over the output side's. A refused open changes nothing: the
    // former rate, channels and open flag stay, and openCount does not rise.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override
    {
        if (const auto refusal = in.refusal.isNotEmpty() ? in.refusal : out.refusal; refusal.isNotEmpty())
            return refusal;

        activeInputs = inputChannels;
        // Drops requested channels that the side lacks: with two input names, a request for bits 0
        // to 3 keeps bits 0 and 1.
        activeInputs.setRange (in.inputs.size(), 256, false);
        activeOutputs = outputChannels;
        activeOutputs.setRange (out.outputs.size(), 256, false);
        rate = sampleRate;
        buffer = bufferSizeSamples;
        opened = true;
        ++openCount;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // The new callback is prepared before the old one hears that it has stopped. A null
        // callback just stops the device.
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);

        stop();
        callback = newCallback;
    }

    void stop() override
    {
        // The field is cleared first, so isPlaying() is already false inside audioDeviceStopped(),
        // and a second stop() notifies nobody.
        if (auto* previous = std::exchange (callback, nullptr))
            previous->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return buffer; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return out.outputLatency; }
    int getInputLatencyInSamples() override { return in.inputLatency; }
    bool hasControlPanel() const override { return out.panel; }

    bool showControlPanel() override
    {
        ++panelShown;
        return out.panelChangesSettings;
    }

    // Shared by all devices and not reset here, so a test has to compare with an earlier value or
    // set it.
    inline static int openCount = 0;
    inline static int panelShown = 0;

  private:
    TestDeviceSpec in, out;
    juce::BigInteger activeInputs, activeOutputs;
    double rate = 0;
    int buffer = 0;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class TestDeviceType : public juce::AudioIODeviceType
{
  public:
    TestDeviceType (const juce::String& name, std::vector<TestDeviceSpec> devicesToOffer)
        : juce::AudioIODeviceType (name), devices (std::move (devicesToOffer))
    {
    }

    void scanForDevices() override {}

    // A spec without channels in a direction is left out of that list, so one device can have
    // different indices as input and as output.
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray names;

        for (const auto& device : devices)
            if (!(wantInputNames ? device.inputs : device.outputs).isEmpty())
                names.add (device.name);

        return names;
    }

    int getDefaultDeviceIndex (bool) const override { return 0; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr ? getDeviceNames (asInput).indexOf (device->getName()) : -1;
    }

    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto* output = find (outputName);
        const auto* input = find (inputName);

        if (output == nullptr && input == nullptr)
            return nullptr;

        // Stands in for a side whose name is empty or unknown: it has no channels. The device
        // copies it, so it may end with this call.
        const TestDeviceSpec none;
        return new TestDevice (getTypeName(), input != nullptr ? *input : none, output != nullptr ? *output : none);
    }

  private:
    // The first of several equal names wins. The pointer leads into the vector, so it holds only
    // while that stays unchanged.
    const TestDeviceSpec* find (const juce::String& name) const
    {
        for (const auto& device : devices)
            if (name.isNotEmpty() && device.name == name)
                return &device;

        return nullptr;
    }

    std::vector<TestDeviceSpec> devices;
};

} // namespace quillarbet::test

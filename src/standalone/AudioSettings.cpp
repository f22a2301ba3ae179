/*
 * Carries out the audio page's actions on JUCE's device manager and describes the outcome for the
 * page. An action that changes the setup edits a copy of the current one and hands it to
 * applyDeviceSetup, the helpers touching only their own part. Whatever the key, applyAudioAction
 * ends by describing the state afresh, so the page sees what the device really took and not what
 * it asked for. lastAudioError links the two halves: a setup attempt overwrites it, and the
 * description passes it on.
 */
#include "standalone/AudioSettings.h"

#include "core/Log.h"
#include "core/NumberText.h"
#include "core/StandaloneValues.h"
#include "editor/PageText.h"

#include <optional>

namespace quillarbet
{

// The answer to the latest setup attempt, empty when it was accepted. One text for the whole
// program, also written by the audio self-test when it restores the user's setup.
juce::String lastAudioError;

namespace
{
    // The page's texts in a log line: a device name or a spec is short.
    constexpr int logTextLimit = 200;

    // Takes a number or a text holding one. A bool is refused, as it would otherwise pass for 0 or
    // 1, and so are infinity and NaN, which the range tests and casts of the callers could not
    // handle.
    std::optional<double> numberFrom (const juce::var& value)
    {
        if (value.isInt() || value.isInt64() || value.isDouble())
            if (const double number = value; std::isfinite (number))
                return number;

        if (value.isString())
            return finiteNumberInText (value.toString());

        return std::nullopt;
    }

    // The digits at the start of the text, as a number no larger than the cap.
    int leadingNumber (const juce::String& text)
    {
        constexpr int cap = 1 << 20;
        int number = 0;

        // The cap is applied at each digit, so the value before it is at most 1048576 * 10 + 9,
        // which fits an int however long the text is. "12x" gives 12, a text without leading
        // digits 0.
        for (auto c = text.getCharPointer(); juce::CharacterFunctions::isDigit (*c); ++c)
            number = juce::jmin (cap, number * 10 + (int)(*c - '0'));

        return number;
    }

    bool isPowerOfTwoBuffer (int size) noexcept
    {
        // A power of two has a single bit set, which the subtraction clears: 256 & 255 is 0, while
        // 192 & 191 is 128.
        return size >= 16 && size <= 2048 && (size & (size - 1)) == 0;
    }

    juce::StringArray deviceNamesOfCurrentType (juce::AudioDeviceManager& deviceManager, bool inputs)
    {
        if (auto* type = deviceManager.getCurrentDeviceTypeObject())
            return type->getDeviceNames (inputs);

        return {};
    }

    bool isKnownTypeName (juce::AudioDeviceManager& deviceManager, const juce::String& name)
    {
        for (auto* type : deviceManager.getAvailableDeviceTypes())
            if (type->getTypeName() == name)
                return true;

        return false;
    }

    bool isMidiInputPresent (const juce::String& identifier)
    {
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            if (input.identifier == identifier)
                return true;

        return false;
    }

    void switchToFirstGuitarInput (juce::AudioDeviceManager& deviceManager)
    {
        // Read again, because opening a device or changing the type has altered the setup since
        // the caller took its copy.
        auto fresh = deviceManager.getAudioDeviceSetup();
        pickGuitarInput (fresh, deviceManager.getCurrentAudioDevice(), "s:0");
        applyDeviceSetup (deviceManager, fresh);
    }

    void changeDevice (juce::AudioDeviceManager& deviceManager, juce::AudioDeviceManager::AudioDeviceSetup setup,
                       bool input, const juce::String& name)
    {
        // Only a device the driver lists (or no input at all): the setup, and the settings
        // file after it, never keep a name the page made up.
        if (!(input && name.isEmpty()) && !deviceNamesOfCurrentType (deviceManager, input).contains (name))
            return;

        (input ? setup.inputDeviceName : setup.outputDeviceName) = name;
        // The channel sets in this copy belong to the device being left. With the defaults on,
        // JUCE chooses channels that the new one has.
        setup.useDefaultInputChannels = true;
        setup.useDefaultOutputChannels = true;
        applyDeviceSetup (deviceManager, setup);

        // A new device always starts with the guitar on its first input alone. After a
        // refusal JUCE has forgotten the device, and handing it the empty setup again
        // would clear the refusal's text before the player saw it.
        if (lastAudioError.isEmpty())
            switchToFirstGuitarInput (deviceManager);
    }

    void chooseOutputs (juce::AudioDeviceManager& deviceManager, juce::AudioDeviceManager::AudioDeviceSetup setup,
                        juce::AudioIODevice* device, const juce::var& value)
    {
        const int count = device != nullptr ? device->getOutputChannelNames().size() : 0;
        const auto number = numberFrom (value);

        if (count == 0 || !number.has_value())
            return;

        // Limited while still a double, since casting a value outside int's range is undefined.
        // With 4 outputs, 9 gives 3, -1 gives 0 and 1.9 gives 1.
        const int first = (int)juce::jlimit (0.0, (double)(count - 1), *number);
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.outputChannels.setBit (first);

        // The last output of an odd count has no partner and is used alone: with 3 outputs, 2 sets
        // only bit 2.
        if (first + 1 < count)
            setup.outputChannels.setBit (first + 1);

        applyDeviceSetup (deviceManager, setup);
    }

    void showDriverPanel (juce::AudioDeviceManager& deviceManager, juce::AudioIODevice* device)
    {
        if (device == nullptr || !device->hasControlPanel())
            return;

        // The driver's own window; its new settings take effect when the device reopens.
        if (device->showControlPanel())
        {
            // Closing deletes the device, so the pointer must not be used from here on.
            deviceManager.closeAudioDevice();
            deviceManager.restartLastAudioDevice();
        }
    }

    void logAction (const juce::String& key, const juce::var& value, const juce::var& secondValue)
    {
        auto line =
            "audio: " + pageTextForLog (key, logTextLimit) + " " + pageTextForLog (value.toString(), logTextLimit);

        if (!secondValue.isVoid())
            line << " " << pageTextForLog (secondValue.toString(), logTextLimit);

        writeLogLine (line);
    }
} // namespace

// A value that fails its test changes nothing and reports no error; the page learns of it only
// from the unchanged state returned. An unknown key does nothing either, but is logged.
juce::var applyAudioAction (AudioSetupTarget& target, const juce::String& key, const juce::var& value,
                            const juce::var& secondValue)
{
    auto& deviceManager = target.deviceManager;
    auto setup = deviceManager.getAudioDeviceSetup();
    // Good only until a branch below opens or closes a device. describeAudioSetup asks the manager
    // for its own pointer for that reason.
    auto* device = deviceManager.getCurrentAudioDevice();

    if (key == "mic")
    {
        // The page's microphone-permission buttons: no such permission here.
    }
    else if (key == "type")
    {
        if (const auto name = value.toString(); isKnownTypeName (deviceManager, name))
        {
            // The new type may have opened a device of its own choice, so the guitar input is set
            // afterwards, on whatever is open by then.
            deviceManager.setCurrentAudioDeviceType (name, true);
            switchToFirstGuitarInput (deviceManager);
        }
    }
    else if (key == "input" || key == "output")
    {
        changeDevice (deviceManager, setup, key == "input", value.toString());
    }
    else if (key == "guitar")
    {
        pickGuitarInput (setup, device, value.toString());
        applyDeviceSetup (deviceManager, setup);
    }
    else if (key == "outputs")
    {
        chooseOutputs (deviceManager, setup, device, value);
    }
    else if (key == "rate")
    {
        if (const auto rate = numberFrom (value); rate.has_value() && *rate > 0)
        {
            setup.sampleRate = *rate;
            applyDeviceSetup (deviceManager, setup);
        }
    }
    else if (key == "buffer")
    {
        // The upper limit of 1048576 keeps the cast within int, and the lower one keeps a fraction
        // such as 0.5 from becoming a buffer of 0.
        if (const auto size = numberFrom (value); size.has_value() && *size >= 1 && *size <= 1 << 20)
        {
            setup.bufferSize = (int)*size;
            applyDeviceSetup (deviceManager, setup);
        }
    }
    else if (key == "midi")
    {
        if (const auto identifier = value.toString(); isMidiInputPresent (identifier))
            deviceManager.setMidiInputDeviceEnabled (identifier, (bool)secondValue);
    }
    else if (key == "beep")
    {
        if (device != nullptr)
            beepCountdown.exchange ((int)(device->getCurrentSampleRate() * 0.6));
    }
    else if (key == "panel")
    {
        showDriverPanel (deviceManager, device);
    }
    else if (key == "more")
    {
        if (target.openMoreOptions)
            target.openMoreOptions();
    }

    // "state" matches no branch above: it only asks for the description.
    if (key != "state" && key != "beep")
        logAction (key, value, secondValue);

    return describeAudioSetup (target);
}

juce::var describeAudioSetup (const AudioSetupTarget& target)
{
    auto& deviceManager = target.deviceManager;
    const auto setup = deviceManager.getAudioDeviceSetup();
    auto* device = deviceManager.getCurrentAudioDevice();
    // Owned by nobody until the var at the end takes it, so no return may be put in between.
    auto* state = new juce::DynamicObject();

    juce::StringArray typeNames;

    for (auto* type : deviceManager.getAvailableDeviceTypes())
        typeNames.add (type->getTypeName());

    state->setProperty ("types", toVarArray (typeNames));
    state->setProperty ("type", deviceManager.getCurrentAudioDeviceType());

    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
    {
        state->setProperty ("inputs", toVarArray (type->getDeviceNames (true)));
        state->setProperty ("outputs", toVarArray (type->getDeviceNames (false)));
    }

    state->setProperty ("input", setup.inputDeviceName);
    state->setProperty ("output", setup.outputDeviceName);

    // Without a device these properties are absent, not empty. A reader needs defaults for them,
    // or must look at "open" first.
    if (device != nullptr)
    {
        state->setProperty ("inChannels", toVarArray (device->getInputChannelNames()));
        state->setProperty ("outChannels", toVarArray (device->getOutputChannelNames()));
        state->setProperty ("guitar", guitarSpecOf (device->getActiveInputChannels()));
        // The first active output, counted from 0, or -1 when none is active. The "outputs" action
        // takes the same number back.
        state->setProperty ("outPair", device->getActiveOutputChannels().findNextSetBit (0));

        juce::Array<juce::var> rates;

        for (const auto rate : device->getAvailableSampleRates())
            rates.add (rate);

        const double rate = device->getCurrentSampleRate();
        const int buffer = device->getCurrentBufferSizeSamples();
        juce::Array<juce::var> buffers;

        for (const auto size : device->getAvailableBufferSizes())
            if (size == buffer || isPowerOfTwoBuffer (size))
                buffers.add (size);

        const int processorLatency = target.processor != nullptr ? target.processor->getLatencySamples() : 0;
        // The way from the guitar to the speaker: the device's input and output and the processor
        // between them. 300, 400 and 260 samples make 960, which is 20 ms at 48000 Hz.
        const int latency = device->getOutputLatencyInSamples() + device->getInputLatencyInSamples() + processorLatency;

        state->setProperty ("rates", rates);
        state->setProperty ("rate", rate);
        state->setProperty ("buffers", buffers);
        state->setProperty ("buffer", buffer);
        state->setProperty ("delayMs", latency * 1000.0 / juce::jmax (rate, 1.0));
    }

    state->setProperty ("open", device != nullptr);

    if (device != nullptr)
        state->setProperty ("panel", device->hasControlPanel());

    state->setProperty ("bluetooth",
                        isBluetoothName (setup.inputDeviceName) || isBluetoothName (setup.outputDeviceName));
    // Judged by the names alone, and both must match: a microphone with headphones does not count.
    state->setProperty ("feedback", setup.inputDeviceName.containsIgnoreCase ("Microphone") &&
                                        setup.outputDeviceName.containsIgnoreCase ("Speakers"));

    juce::Array<juce::var> midi;

    for (const auto& input : juce::MidiInput::getAvailableDevices())
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", input.identifier);
        entry->setProperty ("name", input.name);
        entry->setProperty ("on", deviceManager.isMidiInputDeviceEnabled (input.identifier));
        midi.add (juce::var (entry));
    }

    state->setProperty ("midi", midi);
    state->setProperty ("error", lastAudioError);
    state->setProperty ("inputsBlocked", false);
    return juce::var (state);
}

// Reads "s:N" as one input and "p:N" as a pair from N, counted from 0. With 4 inputs "p:1" sets
// bits 1 and 2, "p:3" only bit 3, and "s:9" is brought down to 3. A text without a colon means the
// first input. Only the setup is changed; the caller has to apply it.
void pickGuitarInput (juce::AudioDeviceManager::AudioDeviceSetup& setup, juce::AudioIODevice* device,
                      const juce::String& spec)
{
    const int count = device != nullptr ? device->getInputChannelNames().size() : 0;

    if (count == 0)
        return;

    // While this flag is on, JUCE puts its own choice in place of the channels set below.
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();

    const int colon = spec.indexOfChar (':');
    const int index = juce::jlimit (0, count - 1, colon < 0 ? 0 : leadingNumber (spec.substring (colon + 1)));
    setup.inputChannels.setBit (index);

    if (spec.startsWith ("p:") && index + 1 < count)
        setup.inputChannels.setBit (index + 1);
}

// The reverse of pickGuitarInput, for the page. Bits 1 and 2 give "p:1"; bits 0 and 2 are no
// neighbours and give "other", as do three or more inputs. An empty set gives "none", and the -1
// then in first is not used.
juce::String guitarSpecOf (const juce::BigInteger& activeInputs)
{
    const int first = activeInputs.findNextSetBit (0);

    switch (activeInputs.countNumberOfSetBits())
    {
    case 0:
        return "none";
    case 1:
        return "s:" + juce::String (first);
    case 2:
        if (activeInputs[first + 1])
            return "p:" + juce::String (first);
        break;
    default:
        break;
    }

    return "other";
}

void applyDeviceSetup (juce::AudioDeviceManager& deviceManager, const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    // The true marks the setup as the user's own choice, which JUCE then includes in the device
    // state it hands out for saving.
    lastAudioError = deviceManager.setAudioDeviceSetup (setup, true);

    if (lastAudioError.isNotEmpty())
        writeLogLine ("audio: " + lastAudioError);
}

bool isBluetoothName (const juce::String& name)
{
    // A guess from the name: a word counts anywhere in it and in either case, and a wireless
    // device with none of these words goes unnoticed.
    for (const auto* word : {"AirPods", "Bluetooth", "Beats", "Bose", "WH-1000", "WF-1000", "Buds"})
        if (name.containsIgnoreCase (word))
            return true;

    return false;
}

juce::var toVarArray (const juce::StringArray& texts)
{
    // An empty list gives an empty array and not a void value, so the page can count its entries
    // either way.
    juce::Array<juce::var> array;

    for (const auto& text : texts)
        array.add (text);

    return array;
}

} // namespace quillarbet

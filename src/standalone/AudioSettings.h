#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace quillarbet
{

/** What the audio actions work on: the standalone holder's device manager, its
    processor (for the latency it reports; may be null) and the holder's own dialog. */
struct AudioSetupTarget
{
    juce::AudioDeviceManager& deviceManager;
    const juce::AudioProcessor* processor = nullptr;

    /** The action "more": let the input through and open JUCE's audio and MIDI dialog. */
    std::function<void()> openMoreOptions;
};

/** Text of the last failed device change that went through applyDeviceSetup (empty
    after a success). Message thread only. */
extern juce::String lastAudioError;

/** One action of the page's audio sheet on the device manager, then the whole audio
    state. key is compared whole: "mic", "type", "input", "output", "guitar", "outputs",
    "rate", "buffer", "midi", "beep", "panel", "more", "state"; any other key only logs.
    value and secondValue are the page's arguments (void when missing). Every key but
    "state" and "beep" writes one "audio: " log line, the page's texts made safe for it.
    A device name that the current type does not list, or a MIDI input that is not
    there, changes nothing. Message thread only. */
juce::var applyAudioAction (AudioSetupTarget& target, const juce::String& key, const juce::var& value,
                            const juce::var& secondValue);

/** The audio state as the page reads it: device types, devices, channels, the guitar
    input spec, rates, buffers, the delay the player will feel (ms), warnings and MIDI
    inputs, in the page's key order. Message thread only. */
juce::var describeAudioSetup (const AudioSetupTarget& target);

/** Sets the setup's input channels from a guitar input spec: "s:N" input N alone,
    "p:N" inputs N and N + 1 (when there is an N + 1), anything else input 0 alone; N is
    clamped to the device's inputs. Leaves the setup as it is when the device (which may
    be null) has no inputs. */
void pickGuitarInput (juce::AudioDeviceManager::AudioDeviceSetup& setup, juce::AudioIODevice* device,
                      const juce::String& spec);

/** The spec that names these active inputs: "s:N" for one, "p:N" for two adjacent ones
    (N the lower), "none" for none, "other" for any other set. */
juce::String guitarSpecOf (const juce::BigInteger& activeInputs);

/** Hands the setup to the device manager as the user's choice; its error text becomes
    lastAudioError and, when not empty, goes to the log. Message thread only. */
void applyDeviceSetup (juce::AudioDeviceManager& deviceManager,
                       const juce::AudioDeviceManager::AudioDeviceSetup& setup);

/** Whether a device name, ignoring case, names wireless headphones (their own delay is
    long): "AirPods", "Bluetooth", "Beats", "Bose", "WH-1000", "WF-1000", "Buds". */
bool isBluetoothName (const juce::String& name);

/** The same texts as a page array. */
juce::var toVarArray (const juce::StringArray& texts);

} // namespace quillarbet

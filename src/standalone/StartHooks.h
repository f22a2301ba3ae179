#pragma once

namespace juce
{
class AudioProcessorEditor;
}

namespace quillarbet
{

/** Runs once the editor and the window's content exist (the editor posts it): hides
    the window's "Options" button and puts the window under the native title bar at
    the editor's size; then, while the device setup still uses its default inputs,
    puts the guitar on input 1 alone; starts the audio self-test when QB_AUDIO_TEST is
    set and the MIDI input watch, each unless one is running already. Message thread
    only. */
void startHook();

/** The editor is closing: ends the MIDI input watch and the audio self-test (wherever
    it is, without restoring the setup). Message thread only. */
void stopHook (juce::AudioProcessorEditor* closingEditor);

/** Lets the device's input reach the processor: the standalone holder mutes it until
    told otherwise. Nothing without a holder. Message thread only. */
void unmuteInputHook();

/** Opens JUCE's own "Audio/MIDI Settings" dialog. Nothing without a holder. Message
    thread only. */
void showAudioSettingsHook();

} // namespace quillarbet

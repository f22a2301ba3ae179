#pragma once

namespace quillarbet
{

/** Runs once the editor and the window's content exist (the editor posts it): hides
    the window's "Options" button and puts the window under the native title bar at
    the editor's size; then, while the device setup still uses its default inputs,
    puts the guitar on input 1 alone. Message thread only. */
void startHook();

/** Lets the device's input reach the processor: the standalone holder mutes it until
    told otherwise. Nothing without a holder. Message thread only. */
void unmuteInputHook();

/** Opens JUCE's own "Audio/MIDI Settings" dialog. Nothing without a holder. Message
    thread only. */
void showAudioSettingsHook();

} // namespace quillarbet

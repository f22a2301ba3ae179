/*
 * Compares the MIDI inputs present now with a remembered list and switches on only the newcomers.
 */
#include "standalone/MidiWatch.h"

#include "core/Log.h"
#include "editor/PageText.h"

namespace quillarbet
{

int checkMidiInputs (MidiInputPorts& ports)
{
    auto* settings = ports.settings();

    if (settings == nullptr)
        return 0;

    juce::StringArray seen;
    seen.addLines (settings->getValue (midiSeenKey));
    int added = 0;

    for (const auto& device : ports.available())
    {
        if (seen.contains (device.identifier, false))
            continue;

        // Recorded inside the loop, so an identifier listed twice in one pass is switched on once.
        seen.add (device.identifier);
        ports.switchOn (device.identifier);
        writeLogLine ("midi: switched on " + pageTextForLog (device.name));
        ++added;
    }

    if (added > 0)
    {
        settings->setValue (midiSeenKey, seen.joinIntoString ("\n"));

        // A plain PropertySet has no file behind it, so there the stored value is enough.
        if (auto* file = dynamic_cast<juce::PropertiesFile*> (settings))
            file->saveIfNeeded();
    }

    return added;
}

} // namespace quillarbet

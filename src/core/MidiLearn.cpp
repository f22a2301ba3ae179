#include "core/MidiLearn.h"

#include <cstdlib>
#include <limits>

const std::array<const char*, 13> midiLearnTargets{{
    "ts_on",
    "kat_on",
    "s1_on",
    "logo_on",
    "kat_boost",
    "ts_pre",
    "kb_pre",
    "s1_phat",
    "ts_ver",
    "s1_model",
    "drawer",
    "preset_prev",
    "preset_next",
}};

int findMidiTarget (juce::StringRef id)
{
    for (size_t i = 0; i < midiLearnTargets.size(); ++i)
        if (id.text.compare (juce::CharPointer_UTF8 (midiLearnTargets[i])) == 0)
            return (int)i;

    return -1;
}

juce::String bindingsToText (const std::vector<MidiBinding>& bindings)
{
    juce::StringArray entries;

    for (const auto& b : bindings)
    {
        if (b.target < 0 || b.target >= (int)midiLearnTargets.size())
            continue;

        entries.add (juce::String (midiLearnTargets[(size_t)b.target]) + ":" + juce::String (b.type) + ":" +
                     juce::String (b.channel) + ":" + juce::String (b.number) + ":" + juce::String (b.mode));
    }

    return entries.joinIntoString (";");
}

namespace
{
// atol's reading (blanks, a sign, digits up to the first other character), kept
// inside the 32 bits a binding field has.
int32_t readNumber (const juce::String& field)
{
    const auto value = std::strtoll (field.toRawUTF8(), nullptr, 10);
    return (int32_t)juce::jlimit<long long> (std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                             value);
}
} // namespace

std::vector<MidiBinding> parseBindings (const juce::String& text)
{
    std::vector<MidiBinding> result;

    for (const auto& entry : juce::StringArray::fromTokens (text, ";", ""))
    {
        const auto fields = juce::StringArray::fromTokens (entry, ":", "");

        if (fields.size() != 5)
            continue;

        MidiBinding b;
        b.target = findMidiTarget (fields[0]);
        b.type = readNumber (fields[1]);

        if (b.target < 0 || b.type < midiControlController || b.type > midiControlProgram)
            continue;

        b.channel = readNumber (fields[2]);
        b.number = readNumber (fields[3]);
        b.mode = readNumber (fields[4]);
        result.push_back (b);
    }

    return result;
}

juce::String describeMidiControl (const MidiBinding& binding)
{
    static const char* const noteNames[]{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

    juce::String label;

    if (binding.type == midiControlController)
        label = "CC " + juce::String (binding.number);
    else if (binding.type == midiControlNote)
    {
        if (binding.number >= 0 && binding.number <= 127)
            label = juce::String (noteNames[binding.number % 12]) + juce::String (binding.number / 12 - 2);
    }
    else if (binding.type == midiControlProgram)
        label = "PC " + juce::String ((juce::int64)binding.number + 1);

    return label + " ch " + juce::String (binding.channel);
}

void MidiLearn::publishBindings (const std::vector<MidiBinding>& list)
{
    const int target = 1 - (bufferState.load() & activeBit);

    // A match that began before the last publish may still be reading `target`; any
    // match that begins from now on reads the active buffer.
    while ((bufferState.load() & readingBit) != 0)
        juce::Thread::yield();

    const auto count = juce::jmin ((int)list.size(), maxBindings);

    for (int i = 0; i < count; ++i)
        bindings[target][i] = list[(size_t)i];

    bindingCounts[target] = count;
    bufferState.fetch_xor (activeBit);
}

void MidiLearn::processMidi (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
        processMessage (metadata.data, metadata.numBytes);
}

void MidiLearn::processMessage (const juce::uint8* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 2)
        return;

    const int status = data[0] >> 4;
    const int channel = (data[0] & 0x0f) + 1;
    const int number = data[1];
    int type = midiControlNone;
    bool pressed = false;

    if (status == 0xb && numBytes >= 3)
    {
        type = midiControlController;
        pressed = data[2] > 63;
    }
    else if (status == 0x9 && numBytes >= 3)
    {
        type = midiControlNote;
        pressed = data[2] > 0;
    }
    else if (status == 0x8 && numBytes >= 3)
    {
        type = midiControlNote;
    }
    else if (status == 0xc)
    {
        type = midiControlProgram;
        pressed = true;
    }
    else
    {
        return;
    }

    if (pressed)
    {
        int armed = learnTarget.load();

        if (armed >= 0 && learnTarget.compare_exchange_strong (armed, -1))
        {
            pushEvent ({armed, type, channel, number, true, true});
            return;
        }
    }

    matchBindings (type, channel, number, pressed);
}

void MidiLearn::matchBindings (int type, int channel, int number, bool pressed) noexcept
{
    // Taking the active index and announcing the read is one atomic step, so a publish
    // never rewrites the buffer being read.
    const int index = bufferState.fetch_or (readingBit) & activeBit;

    for (int i = 0; i < bindingCounts[index]; ++i)
    {
        const auto& b = bindings[index][i];

        if (b.type == type && b.number == number && (b.channel == 0 || b.channel == channel))
            pushEvent ({b.target, type, channel, number, pressed, false});
    }

    bufferState.fetch_and (~readingBit);
}

void MidiLearn::pushEvent (const MidiLearnEvent& event) noexcept
{
    int start1, size1, start2, size2;
    queue.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 < 1)
        return;

    events[size1 > 0 ? start1 : start2] = event;
    queue.finishedWrite (1);
}

bool MidiLearn::popEvent (MidiLearnEvent& event) noexcept
{
    int start1, size1, start2, size2;
    queue.prepareToRead (1, start1, size1, start2, size2);

    if (size1 + size2 < 1)
        return false;

    event = events[size1 > 0 ? start1 : start2];
    queue.finishedRead (1);
    return true;
}

#include "core/MidiLearn.h"

#include <algorithm>
#include <optional>
#include <string_view>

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

namespace
{
int findTarget (std::string_view id) noexcept
{
    for (size_t i = 0; i < midiLearnTargets.size(); ++i)
        if (id == midiLearnTargets[i])
            return (int)i;

    return -1;
}
} // namespace

int findMidiTarget (juce::StringRef id)
{
    return findTarget (id.text.getAddress());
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
// C's isspace in the "C" locale: what atol skips before a number.
bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/** atol's reading of a field (blanks, a sign, then digits up to the first other
    character; no digits give 0), kept to [low, high]: a value outside, however many
    digits it has, gives nothing. */
std::optional<int32_t> readField (std::string_view field, int32_t low, int32_t high) noexcept
{
    size_t i = 0;

    while (i < field.size() && isBlank (field[i]))
        ++i;

    bool negative = false;

    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';

    // Every allowed value is far below this: once past it the number is out of range
    // whatever digits follow.
    constexpr int64_t beyond = int64_t{1} << 40;
    int64_t magnitude = 0;

    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        if (magnitude < beyond)
            magnitude = magnitude * 10 + (field[i] - '0');

    const int64_t value = negative ? -magnitude : magnitude;

    if (value < low || value > high)
        return std::nullopt;

    return (int32_t)value;
}

/** One entry of a bindings text, or nothing when it is not a well-formed binding. */
std::optional<MidiBinding> parseEntry (std::string_view entry) noexcept
{
    std::string_view fields[5];
    size_t count = 0;

    for (size_t from = 0;;)
    {
        const auto colon = entry.find (':', from);

        if (count == std::size (fields))
            return std::nullopt; // more than five fields

        fields[count++] = entry.substr (from, colon == std::string_view::npos ? std::string_view::npos : colon - from);

        if (colon == std::string_view::npos)
            break;

        from = colon + 1;
    }

    if (count != std::size (fields))
        return std::nullopt;

    const int target = findTarget (fields[0]);
    const auto type = readField (fields[1], midiControlController, midiControlProgram);
    const auto channel = readField (fields[2], 0, 16);
    const auto number = readField (fields[3], 0, 127);
    const auto mode = readField (fields[4], 0, 1);

    if (target < 0 || !type || !channel || !number || !mode)
        return std::nullopt;

    return MidiBinding{target, *type, *channel, *number, *mode};
}
} // namespace

std::vector<MidiBinding> parseBindings (const juce::String& text)
{
    const std::string_view all (text.toRawUTF8(), text.getNumBytesAsUTF8());
    std::vector<MidiBinding> result;

    for (size_t from = 0; from <= all.size();)
    {
        const auto semicolon = std::min (all.find (';', from), all.size());

        if (const auto binding = parseEntry (all.substr (from, semicolon - from)))
            result.push_back (*binding);

        from = semicolon + 1;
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

bool MidiLearn::publishBindings (const std::vector<MidiBinding>& list, int maxWaitMs)
{
    // The buffer to write is the one that the last switch made inactive. Only a match
    // that was reading at that switch can still be in it: every later match took the
    // active buffer. So wait, if at all, for that one match to finish.
    const int target = 1 - (int)(bufferState.load() & activeBit); // only this thread switches

    if ((stateAtSwitch & readingBit) != 0)
    {
        const auto matchesBefore = stateAtSwitch >> finishedShift;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, maxWaitMs);

        for (int attempt = 0; (bufferState.load() >> finishedShift) == matchesBefore; ++attempt)
        {
            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                return false;

            if (attempt >= 20)
                juce::Thread::yield();
        }
    }

    const auto count = juce::jmin ((int)list.size(), maxBindings);

    for (int i = 0; i < count; ++i)
        bindings[target][i] = list[(size_t)i];

    bindingCounts[target] = count;
    stateAtSwitch = bufferState.fetch_xor (activeBit);
    return true;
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

    // A data byte with its top bit set is no MIDI: a binding learned from it would hold a
    // number that the bindings text cannot keep.
    for (int i = 1; i <= (type == midiControlProgram ? 1 : 2); ++i)
        if ((data[i] & 0x80) != 0)
            return;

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

int MidiLearn::beginRead() noexcept
{
    return (int)(bufferState.fetch_or (readingBit) & activeBit);
}

void MidiLearn::endRead() noexcept
{
    bufferState.fetch_add (readingBit);
}

void MidiLearn::matchBindings (int type, int channel, int number, bool pressed) noexcept
{
    const int index = beginRead();

    for (int i = 0; i < bindingCounts[index]; ++i)
    {
        const auto& b = bindings[index][i];

        if (b.type == type && b.number == number && (b.channel == 0 || b.channel == channel))
            pushEvent ({b.target, type, channel, number, pressed, false});
    }

    endRead();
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

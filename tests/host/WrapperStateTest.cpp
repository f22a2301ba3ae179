#include "LoadedPlugin.h"

#include <gtest/gtest.h>

#include <cstring>

// JUCE's VST3 wrapper ends the component state it gives the host with a private trailer
// after the plug-in's own bytes: 8 zero bytes, its private data (the wrapper's bypass,
// as a juce::ValueTree in binary form), the private data's size as 8 little-endian
// bytes and "JUCEPrivateData".
namespace
{
const char identifier[] = "JUCEPrivateData";
constexpr size_t identifierSize = sizeof (identifier) - 1;

bool isBypassed (const LoadedPlugin& plugin)
{
    auto* bypass = plugin->getBypassParameter();
    return bypass != nullptr && bypass->getValue() >= 0.5f;
}

// The host's parameter changes reach the plug-in's component with the next block.
void runOneBlock (const LoadedPlugin& plugin)
{
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
}

// Knobs only: a circuit selector would let the timer's knob memory change the state
// whenever its tick comes.
void setKnobs (const LoadedPlugin& plugin, float kat, float drive, float out, bool bypassed)
{
    plugin.set ("kat_level", kat);
    plugin.set ("ts_drive", drive);
    plugin.set ("out", out);
    plugin->getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    runOneBlock (plugin);
}

// The settings of the instances that the states are loaded into.
void setCurrentSettings (const LoadedPlugin& plugin, bool bypassed)
{
    setKnobs (plugin, 0.2f, 0.9f, 0.4f, bypassed);
}

/** A state saved by an instance with other knob settings, bypassed. */
struct SavedState
{
    SavedState()
    {
        const LoadedPlugin original;
        setKnobs (original, 0.7f, 0.3f, 0.6f, true);
        whole = original.hostComponentState();
        ownBytes = original.componentState();
        values = parameterValues (original);
    }

    juce::MemoryBlock whole;    // as the host keeps it
    juce::MemoryBlock ownBytes; // the plug-in's own part
    std::vector<float> values;
};

juce::MemoryBlock join (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    juce::MemoryBlock joined (a);
    joined.append (b.getData(), b.getSize());
    return joined;
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (const auto v : values)
        block.append (&v, 1);

    return block;
}

juce::MemoryBlock sizeField (juce::uint64 size)
{
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (size);
    return juce::MemoryBlock (&littleEndian, sizeof (littleEndian));
}

const juce::MemoryBlock identifierBytes (identifier, identifierSize);

// A trailer as the wrapper writes it, around any private data.
juce::MemoryBlock trailer (const juce::MemoryBlock& privateData)
{
    return join (join (join (juce::MemoryBlock (8, true), privateData), sizeField (privateData.getSize())),
                 identifierBytes);
}

// The state with the trailer's size field rewritten.
juce::MemoryBlock withSize (juce::MemoryBlock state, juce::uint64 size)
{
    const auto field = sizeField (size);
    std::memcpy (static_cast<char*> (state.getData()) + state.getSize() - identifierSize - 8, field.getData(), 8);
    return state;
}

juce::MemoryBlock privateTree (const char* type, const juce::var& bypass)
{
    juce::ValueTree tree (type);
    tree.setProperty ("Bypass", bypass, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// The wrapper's tree nested `levels` deep: a recursive reader runs out of stack.
juce::MemoryBlock nestedPrivateTree (int levels)
{
    juce::MemoryBlock data (identifier, identifierSize + 1);
    data.append ("\0\1\1", 3); // no properties, one child
    const auto level = bytes ({'a', 0, 0, 1, 1});

    for (int i = 0; i < levels; ++i)
        data.append (level.getData(), level.getSize());

    data.append ("b\0\0\0", 4); // the innermost: no properties, no children
    return data;
}
} // namespace

TEST (WrapperState, AWellFormedTrailerStillCarriesTheBypass)
{
    const SavedState saved;
    const LoadedPlugin restored;
    setCurrentSettings (restored, false);

    restored.loadComponentState (saved.whole);
    expectSameValues (parameterValues (restored), saved.values);
    EXPECT_TRUE (isBypassed (restored));
}

TEST (WrapperState, ADamagedTrailerIsNoTrailerAndCannotCrashTheHost)
{
    const SavedState saved;
    const auto total = (juce::uint64)saved.whole.getSize();
    const auto privateSize = total - saved.ownBytes.getSize() - 8 - 8 - identifierSize;
    const auto largestThatFits = total - 8 - 8 - identifierSize; // with no bytes of the plug-in's own

    juce::MemoryBlock lastBytesRandom (saved.whole);
    auto* end = static_cast<char*> (lastBytesRandom.getData()) + total;
    juce::Random random (23);

    for (auto* p = end - identifierSize - 8; p < end; ++p)
        *p = (char)random.nextInt (256);

    const struct
    {
        const char* name;
        juce::MemoryBlock state;
        bool ownBytesReadable; // whether the plug-in's own state in it can be read
    } cases[]{
        {"size of all ones", withSize (saved.whole, ~juce::uint64 (0)), true},
        {"size of 2^63", withSize (saved.whole, juce::uint64 (1) << 63), true},
        {"size of the whole state", withSize (saved.whole, total), true},
        {"size a terabyte more than the state", withSize (saved.whole, total + (juce::uint64 (1) << 40)), true},
        {"size one byte more than fits", withSize (saved.whole, largestThatFits + 1), true},
        {"size that fits with no zeros before it", withSize (saved.whole, largestThatFits), true},
        {"size one byte short", withSize (saved.whole, privateSize - 1), true},
        {"last 23 bytes random", lastBytesRandom, true},
        {"only a size and the identifier", join (sizeField (0), identifierBytes), false},
        {"seven bytes, a size of 0 and the identifier",
         join (bytes ({1, 2, 3, 4, 5, 6, 7}), join (sizeField (0), identifierBytes)), false},
        {"a huge size, nothing else", join (sizeField (~juce::uint64 (0) - 30), identifierBytes), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const LoadedPlugin plugin;
        setCurrentSettings (plugin, false);
        const auto before = parameterValues (plugin);

        plugin.loadComponentState (c.state);

        // The plug-in reads its own bytes as a state without a trailer; the wrapper's
        // own setting is not taken from damaged data.
        expectSameValues (parameterValues (plugin), c.ownBytesReadable ? saved.values : before);
        EXPECT_FALSE (isBypassed (plugin));
        runOneBlock (plugin);
        EXPECT_FALSE (isBypassed (plugin));
    }
}

TEST (WrapperState, PrivateDataOfAnotherShapeLeavesTheBypassAlone)
{
    const SavedState saved;

    const struct
    {
        const char* name;
        juce::MemoryBlock privateData;
        bool bypassedAfter; // the instance is bypassed before
    } cases[]{
        {"the wrapper's own, not bypassed", privateTree (identifier, false), false},
        {"nested 500,000 levels deep", nestedPrivateTree (500000), true},
        {"bypass as text", privateTree (identifier, "0"), true},
        {"another tree", privateTree ("Other", false), true},
        {"the wrapper's own with a byte after it", join (privateTree (identifier, false), bytes ({0})), true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const LoadedPlugin plugin;
        setCurrentSettings (plugin, true);

        plugin.loadComponentState (join (saved.ownBytes, trailer (c.privateData)));
        expectSameValues (parameterValues (plugin), saved.values);
        EXPECT_EQ (isBypassed (plugin), c.bypassedAfter);
    }
}

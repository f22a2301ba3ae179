// A controller press bound to a preset arrow steps through the presets of a real root,
// wrapping at both ends, as the arrows do; releases do nothing, and the bindings that
// did the stepping survive every load.

#include "PresetFixture.h"

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
class PresetMidiStep : public PresetTest
{
  protected:
    /** One block carrying the message, then one timer tick, as the message thread would. */
    void play (const juce::MidiMessage& message)
    {
        juce::AudioBuffer<float> audio (2, 64);
        audio.clear();
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        processor->processBlock (audio, midi);
        processor->timerCallback();
    }

    /** Learns the press for the target through the audio path, as the page's menu does. */
    void learn (const char* target, const juce::MidiMessage& press)
    {
        processor->armMidiLearn (findMidiTarget (target));
        play (press);
    }

    /** A preset whose Drive tells it apart. */
    void place (const char* relative, double drive)
    {
        writeFile (root.getChildFile (relative),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<params>\n  <PARAM id=\"ts_drive\" value=\"" +
                       juce::String (drive) + "\"/>\n</params>\n");
    }

    float drive() const { return processor->parameters.getRawParameterValue ("ts_drive")->load(); }
};

const auto nextPress = juce::MidiMessage::controllerEvent (1, 21, 127);
const auto nextRelease = juce::MidiMessage::controllerEvent (1, 21, 0);
const auto prevPress = juce::MidiMessage::noteOn (2, 60, (juce::uint8)100);
const auto prevRelease = juce::MidiMessage::noteOff (2, 60);
constexpr auto bindings = "preset_next:1:1:21:0;preset_prev:2:2:60:0";
} // namespace

TEST_F (PresetMidiStep, PressesStepThroughThePresetsAndWrap)
{
    place ("User/B.xml", 0.3);
    place ("Factory/F.xml", 0.1);
    place ("User/A.xml", 0.2);
    learn ("preset_next", nextPress);
    learn ("preset_prev", prevPress);
    ASSERT_EQ (bindingsToText (processor->midiBindings), bindings);

    const struct
    {
        const char* what;
        juce::MidiMessage message;
        bool loads;
        const char* current;
        float drive;
    } steps[]{
        {"next from no preset: the first", nextPress, true, "Factory/F.xml", 0.1f},
        {"a release does nothing", nextRelease, false, "Factory/F.xml", 0.1f},
        {"next", nextPress, true, "User/A.xml", 0.2f},
        {"next", nextPress, true, "User/B.xml", 0.3f},
        {"next wraps to the first", nextPress, true, "Factory/F.xml", 0.1f},
        {"previous wraps to the last", prevPress, true, "User/B.xml", 0.3f},
        {"a note off does nothing", prevRelease, false, "User/B.xml", 0.3f},
        {"previous", prevPress, true, "User/A.xml", 0.2f},
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        const int count = processor->presetChangeCount.load();
        play (s.message);

        EXPECT_EQ (processor->presetPath, root.getChildFile (s.current));
        EXPECT_NEAR (drive(), s.drive, 1.0e-4f);
        EXPECT_FALSE (processor->isPresetEdited());
        EXPECT_EQ (processor->presetChangeCount.load(), count + (s.loads ? 1 : 0)) << "the page hears of each step";
        EXPECT_EQ (bindingsToText (processor->midiBindings), bindings) << "a load keeps the bindings";
        EXPECT_EQ (processor->parameters.state.getProperty ("midi").toString(), bindings);
    }

    EXPECT_EQ (newLogLines()[newLogLines().size() - 1],
               "preset: loaded " + root.getChildFile ("User/A.xml").getFullPathName());
}

TEST_F (PresetMidiStep, WithNoPresetsAPressChangesNothing)
{
    learn ("preset_next", nextPress);
    learn ("preset_prev", prevPress);
    writeFile (root.getChildFile ("User/notes.txt"), "not a preset");
    const auto settings = settingsOf (*processor);
    const auto current = CurrentPreset::of (*processor);

    play (nextPress);
    play (prevPress);

    EXPECT_TRUE (settingsOf (*processor) == settings);
    EXPECT_TRUE (CurrentPreset::of (*processor) == current);
}

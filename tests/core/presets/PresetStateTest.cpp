// The current preset in a project: saved with the state, re-established when the host
// restores it, only when it names a preset file inside the root.

#include "PresetFixture.h"

#include <sys/stat.h>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
using PresetState = PresetTest;

juce::MemoryBlock stateOf (QuillarbetProcessor& processor)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    return bytes;
}

void restore (QuillarbetProcessor& processor, const juce::MemoryBlock& bytes)
{
    processor.setStateInformation (bytes.getData(), (int)bytes.getSize());
}

// A state naming `preset` as its current preset, edited or not.
juce::MemoryBlock stateNaming (const juce::String& preset, bool edited)
{
    juce::XmlElement xml ("params");
    xml.setAttribute ("preset", preset);
    xml.setAttribute ("preset_edited", edited ? "1" : "0");
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (xml, bytes);
    return bytes;
}
} // namespace

TEST_F (PresetState, AProjectReopensWithItsPresetAndItsEditedState)
{
    for (const bool edited : {false, true})
    {
        SCOPED_TRACE (edited ? "edited" : "clean");
        setParameter ("ts_drive", 0.2f);
        const auto a = save ("A");

        if (edited)
            setParameter ("ts_drive", 0.6f);

        const auto bytes = stateOf (*processor);

        QuillarbetProcessor reopened;
        reopened.stopTimer();
        const int count = reopened.presetChangeCount.load();
        restore (reopened, bytes);

        EXPECT_EQ (reopened.presetPath, a);
        EXPECT_EQ (reopened.isPresetEdited(), edited);
        EXPECT_EQ (reopened.presetChangeCount.load(), count + 1);
        EXPECT_EQ (reopened.presetBaseline, reopened.getPresetTreeText()) << "the baseline is the restored sound";

        // Saved again as it stands, it says the same.
        QuillarbetProcessor again;
        again.stopTimer();
        restore (again, stateOf (reopened));
        EXPECT_EQ (again.isPresetEdited(), edited);
    }
}

TEST_F (PresetState, OnlyARegularPresetFileInsideTheRootIsTaken)
{
    writeFile (root.getChildFile ("User/A.xml"), "<params/>");
    writeFile (root.getChildFile ("User/notes.txt"), "x");
    writeFile (temp.folder.getChildFile ("outside.xml"), "<params/>");
    root.getChildFile ("User/folder.xml").createDirectory();
    ASSERT_EQ (mkfifo (root.getChildFile ("User/pipe.xml").getFullPathName().toRawUTF8(), 0600), 0);
    writeFile (root.getChildFile ("User/Old.XML"), "<params/>");

    const std::pair<juce::String, juce::String> cases[]{
        // the `preset` property, the current preset (relative to the root) or empty
        {"User/A.xml", "User/A.xml"},
        {"User\\A.xml", "User/A.xml"}, // saved where the separator is a backslash
        {"User/Old.XML", "User/Old.XML"},
        {"", ""},
        {"User/B.xml", ""}, // deleted meanwhile
        {"User/notes.txt", ""},
        {"User/folder.xml", ""},
        {"User/pipe.xml", ""},
        {"../outside.xml", ""},
        {"User/../../outside.xml", ""},
        {"User\\..\\..\\outside.xml", ""},
        {temp.folder.getChildFile ("outside.xml").getFullPathName(), ""},
        {"/etc/passwd", ""},
    };

    for (const auto& [property, current] : cases)
    {
        SCOPED_TRACE (property);
        processor->setCurrentPreset (root.getChildFile ("User/A.xml"));
        restore (*processor, stateNaming (property, true));
        EXPECT_EQ (processor->presetPath, current.isEmpty() ? juce::File() : root.getChildFile (current));
        EXPECT_EQ (processor->isPresetEdited(), current.isNotEmpty()) << "no preset is never edited";
    }
}

TEST_F (PresetState, BytesWithoutXmlStillFollowTheTree)
{
    // The tree stays as it was, so its preset stays current, clean, with a fresh count.
    const auto a = save ("A");
    setParameter ("ts_drive", 0.9f);
    const int count = processor->presetChangeCount.load();
    const char junk[] = "not a state";
    processor->setStateInformation (junk, (int)sizeof (junk));

    EXPECT_EQ (processor->presetPath, a);
    EXPECT_FALSE (processor->isPresetEdited()) << "the baseline is taken from the sound as it is";
    EXPECT_EQ (processor->presetChangeCount.load(), count + 1);
}

// The MIDI input watch's rules on a list of inputs of the test's own (this machine has no
// ALSA sequencer, the only MIDI that JUCE reads on Linux) and a real settings file in a
// folder of the test's own: which inputs are switched on, what the seen list becomes, the
// log lines and the file on disk; then the watch on its own timer, with an input that
// appears while it runs.
#include "standalone/MidiWatch.h"

#include "TestLog.h"

#include "../support/MessagePump.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{

struct TestPorts final : MidiInputPorts
{
    juce::Array<juce::MidiDeviceInfo> devices;
    juce::StringArray switchedOn;
    juce::PropertySet* watched = nullptr;

    juce::Array<juce::MidiDeviceInfo> available() override { return devices; }
    void switchOn (const juce::String& identifier) override { switchedOn.add (identifier); }
    juce::PropertySet* settings() override { return watched; }
};

struct MidiWatchRules : ::testing::Test
{
    juce::TemporaryFile folder;
    juce::File settingsFile;
    juce::PropertiesFile::Options options;
    std::unique_ptr<juce::PropertiesFile> settings;
    TestPorts ports;

    void SetUp() override
    {
        ASSERT_TRUE (juce::File::isAbsolutePath (juce::SystemStats::getEnvironmentVariable ("QB_GUI_LOG", {})));
        logFile().deleteFile();
        ASSERT_TRUE (folder.getFile().createDirectory());
        settingsFile = folder.getFile().getChildFile ("Quillarbet.settings");
        options.millisecondsBeforeSaving = 3000; // as JUCE's standalone program keeps its file
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        settings = std::make_unique<juce::PropertiesFile> (settingsFile, options);
        ports.watched = settings.get();
    }

    void TearDown() override { folder.getFile().deleteRecursively(); }

    /** The seen list as the file on disk holds it now; none when the file holds no key. */
    std::optional<juce::String> seenOnDisk() const
    {
        if (!settingsFile.existsAsFile())
            return std::nullopt;

        juce::PropertiesFile reread (settingsFile, options);
        return reread.containsKey (midiSeenKey) ? std::optional (reread.getValue (midiSeenKey)) : std::nullopt;
    }
};

juce::MidiDeviceInfo input (const char* name, const char* identifier)
{
    return {name, identifier};
}

TEST_F (MidiWatchRules, EachInputIsSwitchedOnTheFirstTimeItsIdentifierIsSeenAndTheListIsSavedAtOnce)
{
    const struct
    {
        const char* what;
        std::optional<juce::String> seenBefore; // none: no key
        std::vector<juce::MidiDeviceInfo> inputs;
        juce::StringArray switchedOn;
        std::optional<juce::String> seenAfter; // on disk, right after the check; none: nothing written
    } cases[]{
        {"no inputs", std::nullopt, {}, {}, std::nullopt},
        {"a fresh installation: every input present",
         std::nullopt,
         {input ("Keys", "128:0"), input ("Pedal", "129:0")},
         {"128:0", "129:0"},
         juce::String ("128:0\n129:0")},
        {"seen before (the user may have switched it off): left alone",
         juce::String ("128:0"),
         {input ("Keys", "128:0")},
         {},
         std::nullopt},
        {"letter case and blanks count: new identifiers",
         juce::String ("usb-midi\n130:0"),
         {input ("A", "USB-MIDI"), input ("B", "130:0 "), input ("C", "usb-midi")},
         {"USB-MIDI", "130:0 "},
         juce::String ("usb-midi\n130:0\nUSB-MIDI\n130:0 ")},
        {"line ends of every kind, an empty line kept and written back",
         juce::String ("a\r\n\rb\nc"),
         {input ("B", "b"), input ("C", "c"), input ("D", "d")},
         {"d"},
         juce::String ("a\n\nb\nc\nd")},
        {"inputs no longer there stay in the list",
         juce::String ("gone"),
         {input ("New", "new")},
         {"new"},
         juce::String ("gone\nnew")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();

        if (c.seenBefore.has_value())
        {
            settings->setValue (midiSeenKey, *c.seenBefore);
            ASSERT_TRUE (settings->save());
        }

        ports.devices.addArray (c.inputs.data(), (int)c.inputs.size());
        const auto writtenBefore = seenOnDisk();

        EXPECT_EQ (checkMidiInputs (ports), c.switchedOn.size());
        EXPECT_EQ (ports.switchedOn, c.switchedOn);

        juce::StringArray expectedLines;

        for (const auto& device : c.inputs)
            if (c.switchedOn.contains (device.identifier))
                expectedLines.add ("midi: switched on " + device.name);

        EXPECT_EQ (logLines(), expectedLines);
        EXPECT_EQ (seenOnDisk(), c.seenAfter.has_value() ? c.seenAfter : writtenBefore);
        EXPECT_FALSE (settings->needsToBeSaved());

        TearDown();
        ports = TestPorts();
        settings.reset();
    }
}

TEST_F (MidiWatchRules, WithoutSettingsNothingIsSwitchedOn)
{
    ports.devices.add (input ("Keys", "128:0"));
    ports.watched = nullptr;

    EXPECT_EQ (checkMidiInputs (ports), 0);
    EXPECT_TRUE (ports.switchedOn.isEmpty());
    EXPECT_TRUE (logLines().isEmpty());
}

TEST_F (MidiWatchRules, ANameFromTheDeviceCannotBreakTheLogLine)
{
    ports.devices.add (input ("Keys\r\n1 Jan 2026 1:00:00am  forged", "128:0"));

    EXPECT_EQ (checkMidiInputs (ports), 1);
    EXPECT_EQ (logLines(), juce::StringArray ("midi: switched on Keys??1 Jan 2026 1:00:00am  forged"));
}

TEST_F (MidiWatchRules, OnItsTimerAnInputThatAppearsIsOnWithinAPeriodAndOneSwitchedOffStaysOff)
{
    ports.devices.add (input ("Keys", "128:0"));
    MidiWatch watch (ports);
    watch.start();
    EXPECT_EQ (ports.switchedOn, juce::StringArray ("128:0")) << "the first check runs at once";

    // The player switches the keys off and unplugs them; a pedal is plugged in.
    ports.devices.clearQuick();
    pumpMessagesFor (300);
    ports.devices.add (input ("Pedal", "129:0"));
    const auto plugged = juce::Time::getMillisecondCounter();

    while (ports.switchedOn.size() < 2 && juce::Time::getMillisecondCounter() - plugged < 5000)
        pumpMessagesFor (10);

    const auto waited = juce::Time::getMillisecondCounter() - plugged;
    EXPECT_EQ (ports.switchedOn, juce::StringArray ("128:0", "129:0"));
    EXPECT_LE (waited, (juce::uint32)MidiWatch::periodMs + 500) << "within the watch's period";
    EXPECT_EQ (seenOnDisk(), juce::String ("128:0\n129:0")) << "saved at once, not after the file's delay";

    // Plugged in again: it was seen, so it stays off.
    ports.devices.add (input ("Keys", "128:0"));
    pumpMessagesFor (MidiWatch::periodMs + 300);
    EXPECT_EQ (ports.switchedOn, juce::StringArray ("128:0", "129:0"));
    EXPECT_EQ (logLines(), juce::StringArray ("midi: switched on Keys", "midi: switched on Pedal"));
}

} // namespace

// The amp slot saved with a project and brought back: the description and the plug-in's
// own state travel in slot_desc and slot_state; the restore is posted to the message
// thread, holds the processor's alive flag, and loads only plug-ins this program knows.
#include "SlotRig.h"

#include "slot/SlotStateText.h"

namespace
{
// The bytes a host would store for this processor; a test hands them to load() or opens them with
// asXml().
juce::MemoryBlock save (QuillarbetProcessor& processor)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    return bytes;
}

// Unwraps JUCE's binary framing around the settings' XML. The result is null for bytes without
// that framing, and most callers here dereference it directly.
std::unique_ptr<juce::XmlElement> asXml (const juce::MemoryBlock& bytes)
{
    return juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int)bytes.getSize());
}

// On return the slot still holds what it held before, so a test must pump messages before it looks
// for a change.
void load (QuillarbetProcessor& processor, const juce::MemoryBlock& bytes)
{
    processor.setStateInformation (bytes.getData(), (int)bytes.getSize());
}

// Lets a test hand restoreSlotPlugin a description it has altered, with no saved project behind
// it.
juce::String descriptionText (const juce::PluginDescription& description)
{
    return description.createXml()->toString();
}

// Needs a plug-in in the slot, as slotPlugin is dereferenced unchecked. The parameter is found by
// its name; if none is called "Gain", nothing is set and nothing is reported here.
void setAmpGain (QuillarbetProcessor& processor, float gain)
{
    for (auto* parameter : processor.slotPlugin->getParameters())
        if (parameter->getName (32) == "Gain")
            parameter->setValueNotifyingHost (gain);

    runSlot (processor, 2); // the change reaches the plug-in's processing
}

/** A standalone processor, prepared, hosting the plug-in (loaded without asking whether
    saved settings may name it). */
std::unique_ptr<QuillarbetProcessor> hosting (const juce::PluginDescription& description)
{
    auto processor = makeStandaloneProcessor();
    processor->prepareToPlay (48000.0, 64);
    // EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value. This
    // load is the slot's first change, so the tests below count on from slotChangeCount 1.
    EXPECT_EQ (processor->loadSlotPlugin (description), "");
    return processor;
}
} // namespace

TEST (SlotRestore, AProjectSavedWithAnAmpBringsItBackWithItsState)
{
    const auto amp = describe (bundles::amp);

    const struct
    {
        const char* what;
        juce::PluginDescription description;
        bool known; // in the known plug-in list; otherwise allowed by its folder
    } cases[]{
        {"the tests' amp, a known plug-in", amp, true},
        {"ZamTube, in a VST3 folder", describe (bundles::zamTube), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto original = hosting (c.description);

        // Moves the gain off its default of 0.5, so that a restored state can be told from a
        // freshly made instance.
        if (c.description.name == amp.name)
            setAmpGain (*original, 0.8f);

        const auto saved = save (*original);
        const auto xml = asXml (saved);
        ASSERT_NE (xml, nullptr);

        const auto desc = xml->getStringAttribute ("slot_desc");
        // Pins the exact opening of the saved text, including JUCE's CRLF line ends and the blank
        // line after the XML header.
        EXPECT_TRUE (desc.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGIN ")) << desc;
        EXPECT_TRUE (quillarbet::decodeSlotState (xml->getStringAttribute ("slot_state")).has_value());

        auto restored = makeStandaloneProcessor();
        restored->prepareToPlay (48000.0, 64);

        // ZamTube stays out of the list, so its case passes only through its place under
        // /usr/lib/vst3.
        if (c.known)
            restored->knownPlugins.addType (c.description);

        load (*restored, saved);
        EXPECT_EQ (restored->slotPlugin, nullptr); // posted, not yet run
        // Pumping is what lets the posted restore run. It is an ASSERT because the checks after it
        // need a hosted plug-in.
        ASSERT_TRUE (pumpUntil ([&] { return restored->slotPlugin != nullptr; }, 5000));

        EXPECT_EQ (restored->getSlotPluginName(), c.description.name);
        EXPECT_EQ (restored->slotChangeCount.load(), 1);
        // The restore also puts the plug-in at the front of the recent ones, for example as
        // "vst3|/usr/lib/vst3/ZamTube.vst3".
        EXPECT_EQ (restored->recentPluginIds[0], "vst3|" + c.description.fileOrIdentifier);

        // Saved again, it carries the same amp in the same state.
        const auto again = asXml (save (*restored));
        juce::PluginDescription savedAgain;
        ASSERT_TRUE (savedAgain.loadFromXml (*juce::parseXML (again->getStringAttribute ("slot_desc"))));
        // isDuplicateOf compares the file and the identifiers but not the name, hence the separate
        // check of the name.
        EXPECT_TRUE (savedAgain.isDuplicateOf (c.description));
        EXPECT_EQ (savedAgain.name, c.description.name);
        EXPECT_EQ (again->getStringAttribute ("slot_state"), xml->getStringAttribute ("slot_state"));

        if (c.description.name == amp.name)
        {
            // The slot is fed 0.5 in channel 0, so the saved gain gives 0.4; an amp left at its
            // default gain would give 0.25.
            EXPECT_FLOAT_EQ (runSlot (*restored, 2).getSample (0, 0), 0.5f * 0.8f);
        }
    }
}

TEST (SlotRestore, TheAmpAlreadyInTheSlotOnlyGetsTheState)
{
    const auto amp = describe (bundles::amp);
    const auto original = hosting (amp);
    setAmpGain (*original, 0.8f);
    const auto xml = asXml (save (*original));

    const auto processor = hosting (amp);
    // Noted before the restore: a reload of the same amp would show as another instance or a
    // higher count, even though it sounded the same.
    const auto* hosted = processor->slotPlugin.get();
    const int changes = processor->slotChangeCount.load();
    int changing = 0;
    // Set only after hosting() has done its own load, so the counter sees nothing but the restore.
    processor->onSlotPluginChanging = [&changing] { ++changing; };

    // Called directly instead of through load(), so the work is done on return and no messages
    // need pumping.
    processor->restoreSlotPlugin (xml->getStringAttribute ("slot_desc"), xml->getStringAttribute ("slot_state"));

    EXPECT_EQ (processor->slotPlugin.get(), hosted);
    EXPECT_EQ (processor->slotChangeCount.load(), changes);
    EXPECT_EQ (changing, 0);
    EXPECT_FLOAT_EQ (runSlot (*processor, 2).getSample (0, 0), 0.5f * 0.8f);
}

TEST (SlotRestore, AProjectSavedWithAnEmptySlotEmptiesIt)
{
    const auto empty = makeStandaloneProcessor();
    const auto saved = save (*empty);
    // An empty slot is saved by leaving the attribute out; without this check the test could pass
    // on some other kind of settings.
    ASSERT_FALSE (asXml (saved)->hasAttribute ("slot_desc"));

    // Hosting a plug-in: the restore empties the slot.
    const auto processor = hosting (describe (bundles::amp));
    load (*processor, saved);
    EXPECT_TRUE (pumpUntil ([&] { return processor->slotPlugin == nullptr; }, 5000));
    // One change for the load in hosting() and one for the emptying.
    EXPECT_EQ (processor->slotChangeCount.load(), 2);

    // Already empty: nothing is posted, so nothing moves.
    load (*processor, saved);
    // There is no condition to wait for when nothing should happen, so messages run for a fixed
    // time and the count must still be 2.
    pumpMessagesFor (300);
    EXPECT_EQ (processor->slotChangeCount.load(), 2);
}

TEST (SlotRestore, SettingsNamingAPlugInThisProgramDoesNotKnowAreLoggedAndChangeNothing)
{
    const auto amp = describe (bundles::amp);
    const auto outside = amp.fileOrIdentifier;

    const struct
    {
        const char* what;
        juce::String path;   // as the settings hold it
        juce::String logged; // as the log line names it
    } cases[]{
        {"a bundle outside the VST3 folders", outside, outside},
        {"climbing out of a VST3 folder", "/usr/lib/vst3/../../.." + outside, "/usr/lib/vst3/../../.." + outside},
        {"a relative path", "QbTestAmp.vst3", "QbTestAmp.vst3"},
        {"a Windows path", "C:\\Amps\\Big Amp.vst3", "C:/Amps/Big Amp.vst3"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The slot holds a different plug-in from the one the settings name, so both a wrong load
        // and a wrong emptying would show.
        const auto processor = hosting (describe (bundles::mono));
        const auto* hosted = processor->slotPlugin.get();
        const auto mark = slotTestLogFile().getSize();

        auto description = amp;
        // Only the path differs from the real amp's description; the name stays QbTestAmp, which
        // is what the log line must show.
        description.fileOrIdentifier = c.path;
        processor->restoreSlotPlugin (descriptionText (description), "");

        EXPECT_EQ (processor->slotPlugin.get(), hosted);
        EXPECT_EQ (processor->slotChangeCount.load(), 1);

        const auto lines = linesSince (slotTestLogFile(), mark);
        // Exactly one line per refusal, and an ASSERT because lines[0] is read next.
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].endsWith ("  slot: not loading QbTestAmp from saved settings: " + c.logged +
                                        " is not a plugin this app knows"))
            << lines[0];
    }

    // Settings that describe no plug-in at all are passed over without a word.
    const auto processor = hosting (describe (bundles::mono));
    const auto mark = slotTestLogFile().getSize();

    // In turn: text that isn't XML, well-formed XML with the wrong tag, and an element that is cut
    // off.
    for (const auto* text : {"not XML", "<PLUGINS name=\"Amp\"/>", "<PLUGIN"})
        processor->restoreSlotPlugin (text, "");

    EXPECT_EQ (processor->getSlotPluginName(), "QbTestMono");
    EXPECT_EQ (processor->slotChangeCount.load(), 1);
    EXPECT_TRUE (linesSince (slotTestLogFile(), mark).isEmpty());
}

// Asks isSlotPluginAllowed directly and loads nothing, so the paths needn't exist on the machine.
TEST (SlotRestore, WhichPlugInsSavedSettingsMayName)
{
    const auto processor = makeStandaloneProcessor();
    const auto recorder = describe (bundles::recorder);
    processor->knownPlugins.addType (recorder);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

    const struct
    {
        const char* format;
        juce::String path;
        // A listed type passes when both format and path match. Otherwise a VST3 path must be
        // absolute, lie below one of the VST3 folders and contain no "..", even where it would
        // lead back inside. A shared prefix isn't enough: /usr/lib/vst3x is a different folder.
        bool allowed;
    } cases[]{
        {"AudioUnit", "AudioUnit:aufx,Ampl,Make", true},
        {"AudioUnit", "/usr/lib/vst3/ZamTube.vst3", false}, // no format of that name here
        {"VST3", "/usr/lib/vst3/ZamTube.vst3", true},
        {"VST3", "/usr/local/lib/vst3/Some/Deeper/Amp.vst3", true},
        {"VST3", home + "/.vst3/Amp.vst3", true},
        {"VST3", "/usr/lib/vst3", false}, // the folder itself
        {"VST3", "/usr/lib/vst3/../vst3/ZamTube.vst3", false},
        {"VST3", "/usr/lib/vst3x/Amp.vst3", false},
        {"VST3", "/opt/Amp.vst3", false},
        {"VST3", "usr/lib/vst3/Amp.vst3", false},
        {"VST3", "C:\\Program Files\\Common Files\\VST3\\Amp.vst3", false},
        {"VST3", recorder.fileOrIdentifier, true},       // a known type
        {"LV2", recorder.fileOrIdentifier, false},       // known, but in another format
        {"VST3", bundles::amp.getFullPathName(), false}, // neither known nor in a folder
    };

    for (const auto& c : cases)
    {
        juce::PluginDescription description;
        description.pluginFormatName = c.format;
        description.fileOrIdentifier = c.path;
        EXPECT_EQ (processor->isSlotPluginAllowed (description), c.allowed) << c.format << " " << c.path;
    }
}

TEST (SlotRestore, AStateTextThatIsNotJucesBase64LoadsThePlugInWithoutIt)
{
    const auto amp = describe (bundles::amp);

    // JUCE's text is a byte count, a dot and the data. These lack the dot, give a count that is
    // huge, negative or not a number, or promise more than follows: "12.AAAA" claims 12 bytes, but
    // four characters of 6 bits hold only 3.
    for (const auto* state : {"no dot at all", "999999999999.AAAA", "-8.AAAA", "12.AAAA", "x4.AAAAAA"})
    {
        SCOPED_TRACE (state);
        const auto processor = makeStandaloneProcessor();
        processor->prepareToPlay (48000.0, 64);
        // The amp itself is allowed, so the state text is the only thing wrong with these
        // settings.
        processor->knownPlugins.addType (amp);

        processor->restoreSlotPlugin (descriptionText (amp), state);
        ASSERT_EQ (processor->getSlotPluginName(), "QbTestAmp");
        EXPECT_FLOAT_EQ (runSlot (*processor, 2).getSample (0, 0), 0.5f * 0.5f); // its own default gain
    }
}

TEST (SlotRestore, APostedRestoreDoesNothingOnceTheProcessorHasGone)
{
    const auto recorder = describe (bundles::recorder);
    // The temporary host is destroyed at the end of this statement, before the RecorderLog below
    // notes its starting point, so its own "create" line isn't counted.
    const auto saved = save (*hosting (recorder));
    const RecorderLog log;

    auto processor = makeStandaloneProcessor();
    // Being known, the recorder would be loaded if the restore ran; only the processor's end can
    // prevent it.
    processor->knownPlugins.addType (recorder);
    load (*processor, saved);
    // Destroyed before any message is pumped, while the restore is still waiting in the queue.
    processor.reset();

    pumpMessagesFor (1000);
    EXPECT_TRUE (log.created().isEmpty()) << log.lines().joinIntoString ("\n");
}

TEST (SlotRestore, ThePlugInNeverRestoresAnAmp)
{
    // ZamTube lies in an allowed folder, so a refusal below can't come from the check on which
    // plug-ins settings may name.
    const auto saved = save (*hosting (describe (bundles::zamTube)));
    ASSERT_TRUE (asXml (saved)->hasAttribute ("slot_desc"));

    const auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    load (*processor, saved);
    pumpMessagesFor (500);

    EXPECT_EQ (processor->slotPlugin, nullptr);
    EXPECT_EQ (processor->slotChangeCount.load(), 0);
    // Saving from the plug-in doesn't carry the project's amp along either.
    EXPECT_FALSE (asXml (save (*processor))->hasAttribute ("slot_desc"));
}

// A preset saved in the standalone program carries its amp: loading it brings the amp
// back at once (before the preset becomes current), empties the slot for a preset saved
// without one, hands the amp already there only its state, and names an amp it could
// not bring back.
#include "SlotRig.h"

namespace
{
void setAmpGain (QuillarbetProcessor& processor, float gain)
{
    for (auto* parameter : processor.slotPlugin->getParameters())
        if (parameter->getName (32) == "Gain")
            parameter->setValueNotifyingHost (gain);

    runSlot (processor, 2); // the change reaches the plug-in's processing
}

std::unique_ptr<QuillarbetProcessor> preparedStandalone()
{
    auto processor = makeStandaloneProcessor();
    processor->prepareToPlay (48000.0, 64);
    return processor;
}

/** A preset of the given name saved from a processor hosting the plug-in (nothing for
    an empty description), with the amp's gain at 0.8 when it has one. */
juce::File presetWith (const juce::String& name, const juce::PluginDescription* plugin)
{
    const auto processor = preparedStandalone();

    if (plugin != nullptr)
    {
        EXPECT_EQ (processor->loadSlotPlugin (*plugin), "");

        if (plugin->name == "QbTestAmp")
            setAmpGain (*processor, 0.8f);
    }

    EXPECT_EQ (processor->savePresetAs (name, true), "");
    return processor->presetPath;
}
} // namespace

TEST (SlotPreset, APresetWithAnAmpBringsItBackAtOnceWithItsState)
{
    const auto amp = describe (bundles::amp);
    const auto preset = presetWith ("With amp", &amp);
    ASSERT_TRUE (preset.existsAsFile());

    const auto processor = preparedStandalone();
    processor->knownPlugins.addType (amp);
    EXPECT_EQ (processor->loadPreset (preset), "");

    // No message to wait for: the amp is there when the load returns.
    EXPECT_EQ (processor->getSlotPluginName(), "QbTestAmp");
    EXPECT_FLOAT_EQ (runSlot (*processor, 2).getSample (0, 0), 0.5f * 0.8f);
    EXPECT_EQ (processor->presetPath, preset);
    EXPECT_FALSE (processor->isPresetEdited()) << "the baseline is taken with the amp in the slot";

    // Loaded again, the amp in the slot keeps its instance and only takes the state.
    const auto* hosted = processor->slotPlugin.get();
    const int changes = processor->slotChangeCount.load();
    setAmpGain (*processor, 0.1f);
    EXPECT_EQ (processor->loadPreset (preset), "");
    EXPECT_EQ (processor->slotPlugin.get(), hosted);
    EXPECT_EQ (processor->slotChangeCount.load(), changes);
    EXPECT_FLOAT_EQ (runSlot (*processor, 2).getSample (0, 0), 0.5f * 0.8f);
}

TEST (SlotPreset, APresetSavedWithAnEmptySlotEmptiesIt)
{
    const auto preset = presetWith ("Empty slot", nullptr);
    const auto processor = preparedStandalone();
    ASSERT_EQ (processor->loadSlotPlugin (describe (bundles::mono)), "");

    EXPECT_EQ (processor->loadPreset (preset), "");
    EXPECT_EQ (processor->slotPlugin, nullptr);
    EXPECT_EQ (processor->slotChangeCount.load(), 2);
}

TEST (SlotPreset, AnAmpThatCannotComeBackIsNamedAndTheSlotKeepsWhatItHeld)
{
    // The tests' amp where it was built: in no list and in no VST3 folder.
    const auto amp = describe (bundles::amp);
    const auto preset = presetWith ("Unknown amp", &amp);

    const auto processor = preparedStandalone();
    ASSERT_EQ (processor->loadSlotPlugin (describe (bundles::mono)), "");
    const auto mark = slotTestLogFile().getSize();

    EXPECT_EQ (processor->loadPreset (preset), "QbTestAmp isn't installed, so the amp was left as it was.");
    EXPECT_EQ (processor->getSlotPluginName(), "QbTestMono");
    EXPECT_EQ (processor->presetPath, preset) << "the rest of the preset is applied and current";

    const auto lines = linesSince (slotTestLogFile(), mark);
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].contains ("slot: not loading QbTestAmp from saved settings: ")) << lines[0];
    EXPECT_TRUE (lines[1].contains ("preset: loaded ")) << lines[1];
}

TEST (SlotPreset, ThePlugInsPresetsNeverTouchTheSlot)
{
    const auto amp = describe (bundles::amp);
    const auto preset = presetWith ("From the standalone", &amp);

    const auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (processor->loadPreset (preset), "");
    EXPECT_EQ (processor->slotPlugin, nullptr);
    EXPECT_EQ (processor->slotChangeCount.load(), 0);
}

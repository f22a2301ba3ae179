/*
 * Checks the plug-in's parameters from the host's side: order, ids, names, texts, defaults, which
 * can be automated, and the steps that values snap to. One table holds the expected layout. The
 * first test walks it side by side with the host's list, and the second uses its length to find
 * where the wrapper's own parameters begin. Each test loads its own instance, so values set in one
 * cannot disturb the defaults read in another.
 */
#include "LoadedPlugin.h"

#include <gtest/gtest.h>

namespace
{
struct Expected
{
    const char* id;
    const char* name;
    const char* atZero; // the parameter's text at normalised 0, 0.5 and 1
    const char* atHalf;
    const char* atOne;
    float defaultValue; // normalised
};

const Expected layout[]{
    {"logo_on", "Logo", "Off", "On", "On", 0.0f},
    {"logo_drive", "Logo Drive", "0.000", "0.500", "1.000", 0.5f},
    {"logo_sustain", "Logo Sustain", "0.000", "0.500", "1.000", 0.5f},
    {"logo_bias", "Logo Bias", "0.000", "0.500", "1.000", 0.907f},
    {"logo_tone", "Logo Tone", "0.000", "0.500", "1.000", 0.5f},
    {"logo_vol", "Logo Volume", "0.000", "0.500", "1.000", 0.66f},
    {"s1_on", "Step 1 On", "Off", "On", "On", 0.0f},
    {"s1_model", "Step 1 Circuit", "Blues Buster", "Blues Courier", "Goldrush Driver", 0.0f},
    {"s1_a", "Step 1 Volume", "0.000", "0.500", "1.000", 0.8f},
    {"s1_gain", "Step 1 Gain", "0.000", "0.500", "1.000", 0.7f},
    {"s1_tone", "Step 1 Tone", "0.000", "0.500", "1.000", 0.8f},
    {"s1_phat", "Step 1 Fat", "Off", "On", "On", 0.0f},
    {"kat_on", "Klean Boost On", "Off", "On", "On", 0.0f},
    {"kat_level", "Klean Boost Level", "0.000", "0.500", "1.000", 0.23f},
    {"kat_boost", "Klean Boost Hi", "Off", "On", "On", 0.0f},
    {"ts_on", "Screamer On", "Off", "On", "On", 0.0f},
    {"ts_ver", "Screamer Circuit", "Ten Screamer", "Eight Screamer", "Nine Screamer", 0.0f},
    {"ts_drive", "Screamer Drive", "0.000", "0.500", "1.000", 0.57f},
    {"ts_tone", "Screamer Tone", "0.000", "0.500", "1.000", 0.5f},
    {"ts_vol", "Screamer Level", "0.000", "0.500", "1.000", 0.6f},
    {"ts_pre", "Screamer Before Step 1", "Off", "On", "On", 1.0f},
    {"kb_pre", "Klean Boost First", "Off", "On", "On", 1.0f},
    {"in_volts", "Input Volts at Full Scale", "0.50", "10.25", "20.00", 3.97f / 19.5f},
    {"out", "Output dB", "-24.0", "0.0", "24.0", 0.5f},
};
} // namespace

TEST (Parameters, TheHostSeesTheLayoutInOrder)
{
    const LoadedPlugin plugin;
    const auto& params = plugin->getParameters();
    // Greater, not equal, because the wrapper adds parameters after these. It also keeps the
    // indexing below within the list.
    ASSERT_GT (params.size(), (int)std::size (layout));

    for (int i = 0; i < (int)std::size (layout); ++i)
    {
        const auto& e = layout[i];
        SCOPED_TRACE (e.id);
        // The list holds base-class pointers, and the id can only be asked of the hosted kind.
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), LoadedPlugin::vst3ParameterId (e.id));
        EXPECT_EQ (p->getName (128), e.name);
        EXPECT_EQ (p->getText (0.0f, 128), e.atZero);
        EXPECT_EQ (p->getText (0.5f, 128), e.atHalf);
        EXPECT_EQ (p->getText (1.0f, 128), e.atOne);
        EXPECT_NEAR (p->getDefaultValue(), e.defaultValue, 1e-5);
        // Nothing has been set yet, so the current value must still be the default.
        EXPECT_NEAR (p->getValue(), e.defaultValue, 1e-5);
        EXPECT_TRUE (p->isAutomatable());
    }
}

TEST (Parameters, NothingElseIsAutomatableButTheWrappersBypass)
{
    // After the 24 come the VST3 wrapper's own: its bypass switch, then the hidden
    // parameters through which a VST3 host delivers MIDI controllers.
    const LoadedPlugin plugin;
    const auto& params = plugin->getParameters();
    ASSERT_GT (params.size(), (int)std::size (layout));

    EXPECT_EQ (params[(int)std::size (layout)]->getName (64), "Bypass");

    // Starts one past the bypass. ASSERT stops at the first parameter that fails, as the wrapper's
    // list can be long.
    for (int i = (int)std::size (layout) + 1; i < params.size(); ++i)
        ASSERT_FALSE (params[i]->isAutomatable()) << params[i]->getName (64);
}

TEST (Parameters, KnobsSnapToTheirSteps)
{
    const LoadedPlugin plugin;
    // The values lie between steps on purpose. 0.12345 becomes 0.123; 0.3 of the volts range is
    // 0.5 + 0.3 * 19.5 = 6.35; 0.7123 of the output range is -24 + 0.7123 * 48 = 10.19, shown as
    // 10.2.
    plugin.set ("ts_drive", 0.12345f);
    plugin.set ("in_volts", 0.3f);
    plugin.set ("out", 0.7123f);

    EXPECT_EQ (plugin.parameter ("ts_drive").getCurrentValueAsText(), "0.123");
    EXPECT_EQ (plugin.parameter ("in_volts").getCurrentValueAsText(), "6.35");
    EXPECT_EQ (plugin.parameter ("out").getCurrentValueAsText(), "10.2");
}

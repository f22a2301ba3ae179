/*
 * Pins the plugin's parameters to a fixed table, so that a changed id, order, range or default
 * fails a test. The fixture builds a fresh processor for each of its tests. They set normalised
 * values through the host's path and read real units back from the parameter tree, which covers
 * linear mapping, snapping and the selectors' positions. The last test needs no processor and
 * looks up rows of the parameter info table by id.
 */
#include "core/Parameters.h"
#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
enum class Kind
{
    knob,
    toggle,
    choice
};

// One row of the expected layout. The row's position matters as well: row i is compared with the
// processor's parameter i and with row i of parameterInfoTable.
struct Expected
{
    const char* id;
    Kind kind;
    float start, end, step, defaultValue; // real units; a choice's default is its index
};

// The parameter layout as the host, the page and the presets rely on it.
const Expected layout[]{
    {"logo_on", Kind::toggle, 0, 1, 1, 0},
    {"logo_drive", Kind::knob, 0, 1, 0.001f, 0.5f},
    {"logo_sustain", Kind::knob, 0, 1, 0.001f, 0.5f},
    {"logo_bias", Kind::knob, 0, 1, 0.001f, 0.907f},
    {"logo_tone", Kind::knob, 0, 1, 0.001f, 0.5f},
    {"logo_vol", Kind::knob, 0, 1, 0.001f, 0.66f},
    {"s1_on", Kind::toggle, 0, 1, 1, 0},
    {"s1_model", Kind::choice, 0, 2, 1, 0},
    {"s1_a", Kind::knob, 0, 1, 0.001f, 0.8f},
    {"s1_gain", Kind::knob, 0, 1, 0.001f, 0.7f},
    {"s1_tone", Kind::knob, 0, 1, 0.001f, 0.8f},
    {"s1_phat", Kind::toggle, 0, 1, 1, 0},
    {"kat_on", Kind::toggle, 0, 1, 1, 0},
    {"kat_level", Kind::knob, 0, 1, 0.001f, 0.23f},
    {"kat_boost", Kind::toggle, 0, 1, 1, 0},
    {"ts_on", Kind::toggle, 0, 1, 1, 0},
    {"ts_ver", Kind::choice, 0, 2, 1, 0},
    {"ts_drive", Kind::knob, 0, 1, 0.001f, 0.57f},
    {"ts_tone", Kind::knob, 0, 1, 0.001f, 0.5f},
    {"ts_vol", Kind::knob, 0, 1, 0.001f, 0.6f},
    {"ts_pre", Kind::toggle, 0, 1, 1, 1},
    {"kb_pre", Kind::toggle, 0, 1, 1, 1},
    {"in_volts", Kind::knob, 0.5f, 20, 0.01f, 4.47f},
    {"out", Kind::knob, -24, 24, 0.1f, 0},
};

class ParametersTest : public testing::Test
{
  protected:
    QuillarbetProcessor processor;

    // The id has to be one of the layout's, because getParameter returns null for an unknown id
    // and the result is dereferenced at once.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }
};
} // namespace

TEST_F (ParametersTest, TreeHoldsTheLayoutInOrderAtDefaults)
{
    const auto& params = processor.getParameters();
    // Both sizes are asserted before the loop, because it uses one index for the parameters, the
    // layout and the info table.
    ASSERT_EQ (params.size(), (int)std::size (layout));
    ASSERT_EQ (parameterInfoTable.size(), std::size (layout));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = layout[i];
        SCOPED_TRACE (e.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), juce::String (parameterInfoTable[(size_t)i].name));
        EXPECT_STREQ (parameterInfoTable[(size_t)i].id, e.id);
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_TRUE (p->isAutomatable());

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        // A skew of 1 makes the mapping linear, which the worked values of the range test depend
        // on.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        switch (e.kind)
        {
        case Kind::knob:
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
            // The step is compared for knobs only; for toggles and choices the parameter's class
            // is what counts.
            EXPECT_FLOAT_EQ (range.interval, e.step);
            break;
        case Kind::toggle:
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
            break;
        case Kind::choice:
            EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr);
            break;
        }

        // The raw value is already in real units, while getDefaultValue is normalised and needs
        // converting. For "out" the default of 0 is 0.5 normalised: -24 + 0.5 * 48 = 0.
        EXPECT_NEAR (processor.parameters.getRawParameterValue (e.id)->load(), e.defaultValue, 1e-6);
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue, 1e-6);
    }
}

TEST_F (ParametersTest, ChoicesAreSplitFromTheTableAndSitAtThirds)
{
    const struct
    {
        const char* id;
        juce::StringArray names;
    } selectors[]{
        {"s1_model", {"Blues Buster", "Blues Courier", "Goldrush Driver"}},
        {"ts_ver", {"Ten Screamer", "Eight Screamer", "Nine Screamer"}},
    };

    for (const auto& s : selectors)
    {
        SCOPED_TRACE (s.id);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter (s.id));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, s.names);

        for (int index = 0; index < 3; ++index)
        {
            // Three choices lie at index / (3 - 1), so the indices 0, 1 and 2 are the normalised
            // values 0, 0.5 and 1.
            choice->setValueNotifyingHost ((float)index * 0.5f);
            EXPECT_EQ (choice->getIndex(), index);
            // AudioParameterChoice keeps its getValue private, so the call goes through the base
            // class, where it is public.
            EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (choice)->getValue(), (float)index * 0.5f);
        }
    }
}

TEST_F (ParametersTest, RangesMapNormalisedValuesLinearlyAndSnapToTheStep)
{
    // Each real value is start + normalised * (end - start), rounded to the step. For "in_volts"
    // 0.2036 gives 0.5 + 0.2036 * 19.5 = 4.4702, which snaps to 4.47.
    const struct
    {
        const char* id;
        float normalised, real;
    } cases[]{
        {"in_volts", 0.0f, 0.5f},
        {"in_volts", 1.0f, 20.0f},
        {"in_volts", 0.2036f, 4.47f}, // the default: 3.97 / 19.5, snapped to 0.01 V
        {"out", 0.5f, 0.0f},
        {"out", 0.0f, -24.0f},
        {"ts_drive", 0.12345f, 0.123f}, // snapped to a multiple of 0.001
        {"logo_bias", 0.9074f, 0.907f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised));
        parameter (c.id).setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.real, 1e-5);
    }

    // The normalised default is (4.47 - 0.5) / (20 - 0.5), about 0.2036.
    EXPECT_NEAR (parameter ("in_volts").getDefaultValue(), 3.97f / 19.5f, 1e-6);
}

TEST (ParameterInfo, UnknownIdsGetTheFallbackRow)
{
    // The lookup wants the exact id: other letter case or a trailing space already leads to the
    // fallback row. That row holds empty texts rather than null ones, so callers can read it
    // without a check.
    for (const char* id : {"", "nope", "LOGO_ON", "logo_on "})
    {
        const auto& info = findParameterInfo (id);
        EXPECT_STREQ (info.id, "") << id;
        EXPECT_STREQ (info.name, "?") << id;
        EXPECT_STREQ (info.choices, "") << id;
    }

    EXPECT_STREQ (findParameterInfo ("ts_ver").choices, "Ten Screamer|Eight Screamer|Nine Screamer");
    EXPECT_EQ (makeParameterId ("out").getVersionHint(), 1);
    EXPECT_EQ (makeParameterId ("out").getParamID(), "out");
}

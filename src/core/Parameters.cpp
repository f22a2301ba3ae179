/*
 * Builds the host's parameters from one table of ids, names and choices. Each make function looks
 * its id up in that table, so names are written once, while ranges and defaults are given in
 * createParameterLayout. The resulting layout goes to the processor's parameter tree, whose raw
 * values the processor then finds by the same ids.
 */
#include "core/Parameters.h"

const std::array<ParameterInfo, 24> parameterInfoTable{{
    {"logo_on", "Logo", ""},
    {"logo_drive", "Logo Drive", ""},
    {"logo_sustain", "Logo Sustain", ""},
    {"logo_bias", "Logo Bias", ""},
    {"logo_tone", "Logo Tone", ""},
    {"logo_vol", "Logo Volume", ""},
    {"s1_on", "Step 1 On", ""},
    {"s1_model", "Step 1 Circuit", "Blues Buster|Blues Courier|Goldrush Driver"},
    {"s1_a", "Step 1 Volume", ""},
    {"s1_gain", "Step 1 Gain", ""},
    {"s1_tone", "Step 1 Tone", ""},
    {"s1_phat", "Step 1 Fat", ""},
    {"kat_on", "Klean Boost On", ""},
    {"kat_level", "Klean Boost Level", ""},
    {"kat_boost", "Klean Boost Hi", ""},
    {"ts_on", "Screamer On", ""},
    {"ts_ver", "Screamer Circuit", "Ten Screamer|Eight Screamer|Nine Screamer"},
    {"ts_drive", "Screamer Drive", ""},
    {"ts_tone", "Screamer Tone", ""},
    {"ts_vol", "Screamer Level", ""},
    {"ts_pre", "Screamer Before Step 1", ""},
    {"kb_pre", "Klean Boost First", ""},
    {"in_volts", "Input Volts at Full Scale", ""},
    {"out", "Output dB", ""},
}};

const ParameterInfo& findParameterInfo (juce::StringRef id)
{
    // Static because a reference to it is returned and has to outlive the call. A mistyped id
    // therefore gives a parameter named "?" rather than a crash.
    static const ParameterInfo unknown{"", "?", ""};

    for (const auto& info : parameterInfoTable)
        if (id.text.compare (juce::CharPointer_UTF8 (info.id)) == 0)
            return info;

    return unknown;
}

juce::ParameterID makeParameterId (juce::StringRef id)
{
    return {juce::String (id), 1};
}

namespace
{
// A skew of 1 keeps the range linear. The host works with 0..1, but the tree's raw value is in the
// range's own unit: in_volts at its default reads 4.47, which the host sees as (4.47 - 0.5) /
// 19.5, about 0.204.
std::unique_ptr<juce::AudioParameterFloat> makeRangedParameter (juce::StringRef id, float start, float end, float step,
                                                                float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (makeParameterId (id), findParameterInfo (id).name,
                                                        juce::NormalisableRange<float> (start, end, step, 1.0f, false),
                                                        defaultValue);
}
} // namespace

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (juce::StringRef id, float defaultValue)
{
    return makeRangedParameter (id, 0.0f, 1.0f, 0.001f, defaultValue);
}

std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (juce::StringRef id, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (makeParameterId (id), findParameterInfo (id).name, defaultValue);
}

// A choice's raw value is its position in the "|" list, so the order of the names carries meaning:
// s1_model at 1 is the second name. Reordering them would change what saved settings select, and
// startingSettings in the processor uses the same numbers.
std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter (juce::StringRef id)
{
    const auto& info = findParameterInfo (id);
    return std::make_unique<juce::AudioParameterChoice> (makeParameterId (id), info.name,
                                                         juce::StringArray::fromTokens (info.choices, "|", ""), 0);
}

// The order here is kept by hand and has to follow parameterInfoTable. The layout owns the
// parameters until the tree takes them over.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeBoolParameter ("logo_on", false), makeFloatParameter ("logo_drive", 0.5f),
                makeFloatParameter ("logo_sustain", 0.5f), makeFloatParameter ("logo_bias", 0.907f),
                makeFloatParameter ("logo_tone", 0.5f), makeFloatParameter ("logo_vol", 0.66f));

    // The defaults of s1_a, s1_gain and s1_tone equal the processor's starting settings for model
    // 0, as the ts knobs below equal those for ts_ver 0; change them together.
    layout.add (makeBoolParameter ("s1_on", false), makeChoiceParameter ("s1_model"), makeFloatParameter ("s1_a", 0.8f),
                makeFloatParameter ("s1_gain", 0.7f), makeFloatParameter ("s1_tone", 0.8f),
                makeBoolParameter ("s1_phat", false));

    layout.add (makeBoolParameter ("kat_on", false), makeFloatParameter ("kat_level", 0.23f),
                makeBoolParameter ("kat_boost", false));

    layout.add (makeBoolParameter ("ts_on", false), makeChoiceParameter ("ts_ver"),
                makeFloatParameter ("ts_drive", 0.57f), makeFloatParameter ("ts_tone", 0.5f),
                makeFloatParameter ("ts_vol", 0.6f));

    layout.add (makeBoolParameter ("ts_pre", true), makeBoolParameter ("kb_pre", true));

    layout.add (makeRangedParameter ("in_volts", 0.5f, 20.0f, 0.01f, 4.47f));
    layout.add (makeRangedParameter ("out", -24.0f, 24.0f, 0.1f, 0.0f));

    return layout;
}

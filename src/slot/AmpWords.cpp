/*
 * Guesses from a plug-in's name and maker whether it is a guitar amp, by looking for fixed
 * lower-case fragments in the lower-cased text. One hit in either list is enough, and the maker is
 * looked at only when the name gives none.
 */
#include "slot/AmpWords.h"

namespace quillarbet
{

namespace
{
    // The blanks of " amp", "amp " and "bias " are part of the words.
    const char* const ampWords[] = {
        " amp",     "amp ",   "amplitube",  "tonex",  "guitar rig", "archetype", "helix",    "bias ",
        "cab",      "ampeg",  "marshall",   "fender", "mesa",       "plexi",     "5150",     "sansamp",
        "rockrack", "th-u",   "neural amp", "fortin", "soldano",    "suhr",      "friedman", "revv",
        "victory",  "orange", "two-rock",   "dumble", "bogner",     "diezel",    "engl",     "peavey",
        "evh",      "humble", "tone king",  "preamp", "amplifier",  "guitar"};

    const char* const ampMakers[] = {"neural dsp", "positive grid", "stl tones", "ml sound lab",
                                     "nembrini",   "kuassa",        "ignite",    "audio assault",
                                     "mercuriall", "line 6",        "bogren",    "overloud"};

    // The counts must be changed together with the lists, or the build stops here.
    static_assert (std::size (ampWords) == 38 && std::size (ampMakers) == 12);

    // The search is case-sensitive, so callers pass lower-cased text and the lists must stay in
    // lower case.
    template <size_t count> bool containsAny (const juce::String& text, const char* const (&words)[count])
    {
        for (const auto* word : words)
            if (text.contains (word))
                return true;

        return false;
    }
} // namespace

bool looksLikeAmp (const juce::String& name, const juce::String& maker)
{
    // "Bias FX" becomes " bias fx " and matches "bias ".
    return containsAny ((" " + name + " ").toLowerCase(), ampWords) || containsAny (maker.toLowerCase(), ampMakers);
}

} // namespace quillarbet

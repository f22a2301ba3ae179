// Which plug-ins the finder marks as amps: by the words of the name, else by the maker.
#include "slot/AmpWords.h"

#include <gtest/gtest.h>

using quillarbet::looksLikeAmp;

TEST (AmpWords, EachAmpWordInANameMakesAnAmp)
{
    // One name for each of the words, in the list's order, by a maker outside the list.
    for (const auto* name : {"Amp Room",           "Vamp Delay",
                             "AmpliTube 5",        "TONEX",
                             "Guitar Rig 7",       "Archetype Nolly",
                             "Helix Native",       "Bias FX",
                             "Cabinet Sim",        "Ampeg SVX",
                             "Marshall Plexi",     "Fender Twin",
                             "Mesa Mark",          "Plexi Drive",
                             "5150 III",           "SansAmp PSA",
                             "RockRack",           "TH-U",
                             "Neural Amp Modeler", "Fortin Nameless",
                             "Soldano SLO",        "Suhr PT100",
                             "Friedman BE",        "Revv G20",
                             "Victory V30",        "Orange Rockerverb",
                             "Two-Rock Classic",   "Dumble ODS",
                             "Bogner Uber",        "Diezel VH4",
                             "Engl Savage",        "Peavey Butcher",
                             "EVH 5150",           "Humble Tone",
                             "Tone King Imperial", "Preamp X",
                             "Amplifier",          "Big Guitar"})
        EXPECT_TRUE (looksLikeAmp (name, "Fixture Audio")) << name;
}

TEST (AmpWords, NamesThatOnlyLookCloseAreNotAmps)
{
    // The blanks around the name let " amp" match at its start and "amp " at its end, but
    // a, m, p inside a word (lAMPshade, scAMPi) match neither.
    for (const auto* name : {"Lampshade Delay", "Scampi", "Champion Reverb", "Biased Chorus", "Reverb", ""})
        EXPECT_FALSE (looksLikeAmp (name, "Fixture Audio")) << name;

    EXPECT_TRUE (looksLikeAmp ("amp", {}));
    EXPECT_TRUE (looksLikeAmp ("Ampy", {})); // " amp" at the start
    EXPECT_TRUE (looksLikeAmp ("Lamp", {})); // "amp " at the end
}

TEST (AmpWords, EachAmpMakerMakesAnAmpOfAnyName)
{
    for (const auto* maker : {"Neural DSP", "Positive Grid", "STL Tones", "ML Sound Lab", "Nembrini Audio", "Kuassa",
                              "Ignite Amps", "Audio Assault", "Mercuriall", "Line 6", "Bogren Digital", "Overloud"})
        EXPECT_TRUE (looksLikeAmp ("Reverb", maker)) << maker;

    for (const auto* maker : {"", "Fixture Audio", "Neural", "Line6"})
        EXPECT_FALSE (looksLikeAmp ("Reverb", maker)) << maker;
}

#pragma once

#include "chain/ModIndex.h"

#include <juce_core/juce_core.h>

#include <array>

/** The kinds of a mod: a choice holds its option index, a continuous mod its value. */
enum ModKind : int
{
    modKindChoice = 0,
    modKindContinuous = 1
};

/** One row of the mods table. Texts are UTF-8 (make juce::Strings of them with
    juce::String::fromUTF8). minimum, maximum and defaultValue are used by continuous
    mods only and are in the row's unit. */
struct ModInfo
{
    static constexpr int maxOptions = 8;

    const char* id;
    const char* circuit; // "ts", "bb", "bd", "klon", "fuzz" or "kat"
    const char* label;
    int kind;
    int optionCount;
    const char* options[maxOptions];
    double minimum;
    double maximum;
    double defaultValue;
    const char* unit;
    int ready;
    const char* note;
};

/** The 28 hidden mods. A mod's index is its row, and every array of mod values
    (the processor's, the chain record's) is in this order: quillarbet::ModIndex. */
extern const std::array<ModInfo, quillarbet::modCount> modInfoTable;

/** The row index of a mod id, or -1. Any thread. */
int findModIndex (juce::StringRef id);

/** A mod's value when nothing has changed it: 0 for a choice, the row's default otherwise. */
double getModDefault (const ModInfo& info) noexcept;

class QuillarbetProcessor;

/** The mods object text for the state and preset files: one line of JSON,
    {"v": 1, "mods": {...}}, naming only the mods away from their defaults, in table
    order. Message thread or the host's state thread, not audio. */
juce::String createModsObject (const QuillarbetProcessor& processor);

#include "core/Mods.h"
#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct EnumName
{
    int index;
    const char* name;
};

// The circuit engine reads mod values by these enumerators; the table must name the
// same row under the same index.
#define QB_MOD(name)                                                                                                   \
    {                                                                                                                  \
        quillarbet::name, #name                                                                                        \
    }
const EnumName modEnum[]{
    QB_MOD (ts_drive_pot),  QB_MOD (bb_gain_pot), QB_MOD (bd_vcc),      QB_MOD (klon_gain_r), QB_MOD (fuzz_vcc),
    QB_MOD (bd_keeley),     QB_MOD (klon_blend),  QB_MOD (bb_hard),     QB_MOD (ts_diodes),   QB_MOD (ts_bass),
    QB_MOD (ts_gain_r),     QB_MOD (ts_fb),       QB_MOD (ts_tone_cap), QB_MOD (bb_diodes),   QB_MOD (bb_bass),
    QB_MOD (bb_early),      QB_MOD (bb_fb_r),     QB_MOD (bb_tone_cap), QB_MOD (klon_diodes), QB_MOD (klon_treble_cap),
    QB_MOD (klon_gain_cap), QB_MOD (bd_fat_r),    QB_MOD (kat_drain1),  QB_MOD (kat_drain2),  QB_MOD (kat_jfet),
    QB_MOD (kat_boost_cap), QB_MOD (fuzz_in_cap), QB_MOD (fuzz_sag),
};
#undef QB_MOD

bool isUtf8 (const char* text)
{
    return text != nullptr && juce::CharPointer_UTF8::isValidString (text, (int)std::strlen (text));
}
} // namespace

TEST (ModsTable, EveryRowSitsAtItsEnumeratorsIndex)
{
    ASSERT_EQ (std::size (modEnum), (size_t)quillarbet::modCount);
    ASSERT_EQ (modInfoTable.size(), (size_t)quillarbet::modCount);

    for (const auto& e : modEnum)
    {
        EXPECT_STREQ (modInfoTable[(size_t)e.index].id, e.name);
        EXPECT_EQ (findModIndex (e.name), e.index);
    }
}

TEST (ModsTable, RowsAreWellFormed)
{
    const juce::StringArray circuits{"ts", "bb", "bd", "klon", "fuzz", "kat"};

    for (const auto& row : modInfoTable)
    {
        SCOPED_TRACE (row.id);
        EXPECT_TRUE (circuits.contains (row.circuit));
        EXPECT_TRUE (juce::String (row.id).startsWith (row.circuit));
        EXPECT_EQ (row.ready, 1);
        EXPECT_TRUE (isUtf8 (row.label) && *row.label != 0);
        EXPECT_TRUE (isUtf8 (row.note) && *row.note != 0);
        EXPECT_TRUE (isUtf8 (row.unit));

        if (row.kind == modKindChoice)
        {
            EXPECT_GE (row.optionCount, 2);
            EXPECT_LE (row.optionCount, ModInfo::maxOptions);

            for (int i = 0; i < ModInfo::maxOptions; ++i)
                EXPECT_EQ (i < row.optionCount, row.options[i] != nullptr && isUtf8 (row.options[i])) << i;

            EXPECT_EQ (getModDefault (row), 0.0);
        }
        else
        {
            ASSERT_EQ (row.kind, modKindContinuous);
            EXPECT_EQ (row.optionCount, 0);
            EXPECT_LT (row.minimum, row.maximum);
            EXPECT_GE (row.defaultValue, row.minimum);
            EXPECT_LE (row.defaultValue, row.maximum);
            EXPECT_EQ (getModDefault (row), row.defaultValue);
        }
    }
}

TEST (ModsTable, ContinuousRowsAndSampleChoices)
{
    const struct
    {
        const char* id;
        double minimum, maximum, defaultValue;
        const char* unit;
    } trims[]{
        {"kat_drain1", 2, 16, 9, "V"},
        {"kat_drain2", 2, 16, 9, "V"},
        {"fuzz_sag", 0, 1, 0, ""},
    };

    for (const auto& t : trims)
    {
        const auto& row = modInfoTable[(size_t)findModIndex (t.id)];
        EXPECT_EQ (row.kind, modKindContinuous) << t.id;
        EXPECT_EQ (row.minimum, t.minimum) << t.id;
        EXPECT_EQ (row.maximum, t.maximum) << t.id;
        EXPECT_EQ (row.defaultValue, t.defaultValue) << t.id;
        EXPECT_STREQ (row.unit, t.unit) << t.id;
    }

    const struct
    {
        const char* id;
        int count;
        const char* first;
        const char* last;
    } choices[]{
        {"ts_diodes", 6, "1S1588 (stock)", "None"},
        {"klon_diodes", 8, "1N34A (stock)", "None"},
        {"ts_fb", 2, "51 pF", "100 pF"},
        {"kat_boost_cap", 2,
         "2.7 \xc2\xb5"
         "F",
         "10 \xc2\xb5"
         "F"},
    };

    for (const auto& c : choices)
    {
        const auto& row = modInfoTable[(size_t)findModIndex (c.id)];
        EXPECT_EQ (row.optionCount, c.count) << c.id;
        EXPECT_STREQ (row.options[0], c.first) << c.id;
        EXPECT_STREQ (row.options[c.count - 1], c.last) << c.id;
    }

    for (const char* unknown : {"", "ts_drive", "TS_FB", "ts_fb "})
        EXPECT_EQ (findModIndex (unknown), -1) << unknown;
}

TEST (ResetMods, EveryModReturnsToItsDefaultWithoutCountingAChange)
{
    QuillarbetProcessor processor;

    for (size_t i = 0; i < modInfoTable.size(); ++i)
        EXPECT_EQ (processor.modValues[i].load(), getModDefault (modInfoTable[i])) << modInfoTable[i].id;

    for (auto& value : processor.modValues)
        value.store (5.0);

    processor.resetMods();

    for (size_t i = 0; i < modInfoTable.size(); ++i)
        EXPECT_EQ (processor.modValues[i].load(), getModDefault (modInfoTable[i])) << modInfoTable[i].id;

    EXPECT_EQ (processor.modValues[quillarbet::kat_drain1].load(), 9.0);
    EXPECT_EQ (processor.modValues[quillarbet::ts_diodes].load(), 0.0);
    EXPECT_EQ (processor.modsChangeCount.load(), 0);
}

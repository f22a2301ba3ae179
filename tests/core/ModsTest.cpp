/*
 * Checks the table of circuit mods and the processor functions that set, reset, save, restore and
 * list their values. A mod is known by its row index inside the program and by its id in text, so
 * the first tests pin the two together and the later ones rely on that. Values sit in modValues as
 * atomics, and modsChangeCount beside them rises with sets and applies but not with a reset. Each
 * test makes its own processors, so counts start from 0.
 */
#include "core/Mods.h"
#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Pairs an enumerator's value with its own spelling.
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
// The macro takes the name from the enumerator itself, so the two cannot drift apart. The order of
// this list is free, because each entry carries its index.
const EnumName modEnum[]{
    QB_MOD (ts_drive_pot),  QB_MOD (bb_gain_pot), QB_MOD (bd_vcc),      QB_MOD (klon_gain_r), QB_MOD (fuzz_vcc),
    QB_MOD (bd_keeley),     QB_MOD (klon_blend),  QB_MOD (bb_hard),     QB_MOD (ts_diodes),   QB_MOD (ts_bass),
    QB_MOD (ts_gain_r),     QB_MOD (ts_fb),       QB_MOD (ts_tone_cap), QB_MOD (bb_diodes),   QB_MOD (bb_bass),
    QB_MOD (bb_early),      QB_MOD (bb_fb_r),     QB_MOD (bb_tone_cap), QB_MOD (klon_diodes), QB_MOD (klon_treble_cap),
    QB_MOD (klon_gain_cap), QB_MOD (bd_fat_r),    QB_MOD (kat_drain1),  QB_MOD (kat_drain2),  QB_MOD (kat_jfet),
    QB_MOD (kat_boost_cap), QB_MOD (fuzz_in_cap), QB_MOD (fuzz_sag),
};
#undef QB_MOD

// Null counts as invalid, so a table row without a unit has to hold an empty string instead.
bool isUtf8 (const char* text)
{
    return text != nullptr && juce::CharPointer_UTF8::isValidString (text, (int)std::strlen (text));
}
} // namespace

TEST (ModsTable, EveryRowSitsAtItsEnumeratorsIndex)
{
    // Both sizes are settled before the loop indexes the table. A mod added to the enumeration but
    // not to the list above fails here.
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

            // The two sides must agree in every slot: those below optionCount hold valid text, and
            // those from there up to maxOptions must not.
            for (int i = 0; i < ModInfo::maxOptions; ++i)
                EXPECT_EQ (i < row.optionCount, row.options[i] != nullptr && isUtf8 (row.options[i])) << i;

            // A choice is stored as the index of its option, so its default is the first one.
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

    // The last option is read at count - 1, so for ts_diodes at options[5]. The unit's F stands in
    // a literal of its own because it is a hex digit and would otherwise be read as part of the
    // \xb5 escape.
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

    // Ids must match exactly, in case and without blanks, or the result is -1.
    for (const char* unknown : {"", "ts_drive", "TS_FB", "ts_fb "})
        EXPECT_EQ (findModIndex (unknown), -1) << unknown;
}

TEST (ResetMods, EveryModReturnsToItsDefaultWithoutCountingAChange)
{
    QuillarbetProcessor processor;

    for (size_t i = 0; i < modInfoTable.size(); ++i)
        EXPECT_EQ (processor.modValues[i].load(), getModDefault (modInfoTable[i])) << modInfoTable[i].id;

    // Storing directly goes around setModValue, so the value is neither clamped nor counted, and
    // the change count can still be expected to be 0 at the end.
    for (auto& value : processor.modValues)
        value.store (5.0);

    processor.resetMods();

    for (size_t i = 0; i < modInfoTable.size(); ++i)
        EXPECT_EQ (processor.modValues[i].load(), getModDefault (modInfoTable[i])) << modInfoTable[i].id;

    // Two defaults are also checked as plain numbers, since the loop above compares with the same
    // table that the reset may draw on.
    EXPECT_EQ (processor.modValues[quillarbet::kat_drain1].load(), 9.0);
    EXPECT_EQ (processor.modValues[quillarbet::ts_diodes].load(), 0.0);
    EXPECT_EQ (processor.modsChangeCount.load(), 0);
}

namespace
{
// Turns an id into an array index, and names the id in the failure if the table has no such row.
size_t rowOf (const char* id)
{
    const auto index = findModIndex (id);
    EXPECT_GE (index, 0) << id;
    return (size_t)index;
}

// Copies the atomics into a plain array, so that a test can compare all mods at once and notice a
// change in one it did not mean to touch. The values are loaded one by one, which is enough while
// no other thread writes them.
std::array<double, quillarbet::modCount> valuesOf (const QuillarbetProcessor& processor)
{
    std::array<double, quillarbet::modCount> values{};

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = processor.modValues[i].load();

    return values;
}

// One mod with one value: a call to make in the tests of createModsObject, an expected result in
// those of applyModsObject.
struct ModSetting
{
    const char* id;
    double value;
};
} // namespace

TEST (ModSet, ClampsContinuousAndRoundsChoices)
{
    // Choices are rounded and held within their options: ts_diodes has six, so 1.5 becomes 2 and
    // 2.49 also becomes 2, while klon_diodes has eight and 100 becomes 7. A half goes up, as 0.5
    // on ts_fb gives 1. Continuous mods are clamped but not rounded, so 4.25 stays and 30 on
    // kat_drain1 becomes 16.
    const struct
    {
        const char* id;
        double value, stored;
    } cases[]{
        {"ts_gain_r", 1.5, 2},  {"ts_diodes", 1.5, 2},      {"ts_fb", 7, 1},
        {"ts_fb", 0.5, 1},      {"ts_diodes", 2.49, 2},     {"klon_diodes", 100, 7},
        {"bb_hard", -0.4, 0},   {"ts_bass", -3, 0},         {"kat_drain1", 1, 2},
        {"kat_drain1", 30, 16}, {"kat_drain2", 4.25, 4.25}, {"fuzz_sag", 0.25, 0.25},
        {"fuzz_sag", -1, 0},    {"fuzz_sag", 3, 1},
    };

    for (const auto& c : cases)
    {
        QuillarbetProcessor processor;
        processor.setModValue (findModIndex (c.id), c.value);
        EXPECT_EQ (processor.modValues[rowOf (c.id)].load(), c.stored) << c.id << " " << c.value;
        // The count rises by one even when the stored value equals the default, as with -3 on
        // ts_bass, so it counts accepted calls rather than differences.
        EXPECT_EQ (processor.modsChangeCount.load(), 1) << c.id;
    }
}

TEST (ModSet, HalfStepsAndNegativesOnEveryChoice)
{
    QuillarbetProcessor processor;
    int sets = 0;

    for (size_t i = 0; i < modInfoTable.size(); ++i)
    {
        const auto& row = modInfoTable[i];
        if (row.kind != modKindChoice)
            continue;

        // 1.5 rounds to 2, which exists only from three options up. With two options it is held at
        // 1, the last index.
        processor.setModValue ((int)i, 1.5);
        EXPECT_EQ (processor.modValues[i].load(), row.optionCount >= 3 ? 2.0 : 1.0) << row.id;

        processor.setModValue ((int)i, -3);
        EXPECT_EQ (processor.modValues[i].load(), 0.0) << row.id;
        sets += 2;
    }

    EXPECT_EQ (processor.modsChangeCount.load(), sets);
}

TEST (ModSet, BadIndexOrNonFiniteValueChangesNothing)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // modCount is one past the last row and -1 is what a failed look-up returns. An infinite value
    // is refused outright and not clamped to the end of the range.
    const struct
    {
        int index;
        double value;
    } cases[]{
        {quillarbet::modCount, 1},     {-1, 1},
        {quillarbet::ts_diodes, inf},  {quillarbet::ts_diodes, -inf},
        {quillarbet::kat_drain1, nan}, {quillarbet::fuzz_sag, inf},
    };

    QuillarbetProcessor processor;
    // Values other than the defaults are set first, so that a refused call that reset a mod would
    // show.
    processor.setModValue (quillarbet::ts_diodes, 3);
    processor.setModValue (quillarbet::kat_drain1, 5);
    const auto before = valuesOf (processor);
    const auto count = processor.modsChangeCount.load();

    for (const auto& c : cases)
    {
        processor.setModValue (c.index, c.value);
        // NaN is unequal even to itself, so this comparison would also fail if one had been
        // stored.
        EXPECT_EQ (valuesOf (processor), before) << c.index << " " << c.value;
        EXPECT_EQ (processor.modsChangeCount.load(), count) << c.index << " " << c.value;
    }
}

TEST (ModsObject, NamesOnlyChangedModsInTableOrder)
{
    // The entries follow the table, not the order of the calls. A choice is written as a whole
    // number and a continuous mod with a decimal point, so 2 on ts_diodes gives "2" but 2 on
    // kat_drain1 gives "2.0".
    const struct
    {
        std::vector<ModSetting> settings;
        const char* text;
    } cases[]{
        {{}, R"({"v": 1, "mods": {}})"},
        {{{"kat_drain2", 7.5}, {"ts_diodes", 2}}, R"({"v": 1, "mods": {"ts_diodes": 2, "kat_drain2": 7.5}})"},
        {{{"fuzz_sag", 0.25}, {"kat_drain1", 2}}, R"({"v": 1, "mods": {"kat_drain1": 2.0, "fuzz_sag": 0.25}})"},
        // Set back to its default, a mod is left out again.
        {{{"ts_fb", 1}, {"ts_fb", 0}, {"kat_drain1", 9}}, R"({"v": 1, "mods": {}})"},
    };

    for (const auto& c : cases)
    {
        QuillarbetProcessor processor;

        for (const auto& s : c.settings)
            processor.setModValue (findModIndex (s.id), s.value);

        const auto text = createModsObject (processor);
        EXPECT_EQ (text, c.text);
        EXPECT_FALSE (text.containsAnyOf ("\r\n"));

        // A fresh processor that applies the text ends with the same values.
        QuillarbetProcessor restored;
        restored.applyModsObject (text);
        EXPECT_EQ (valuesOf (restored), valuesOf (processor)) << text;
    }
}

TEST (ModsApply, SetsNamedModsAndAlwaysCountsOnceMore)
{
    // The count rises once for each mod that is set and once more for the apply itself: two mods
    // give 3, and text without a usable "mods" object gives 1. An unknown id adds nothing. 1e999
    // is too large for a double and reads as infinity, so fuzz_sag is refused and keeps its 0.5.
    // Neither another "v" nor a missing one stops the mods from being applied.
    const struct
    {
        const char* text;
        std::vector<ModSetting> expected; // mods that change, with their stored values
        int countRise;
    } cases[]{
        {R"({"v":1,"mods":{"no_such_mod":3,"ts_diodes":4}})", {{"ts_diodes", 4}}, 2},
        {R"({"v":7,"mods":{"kat_drain1":30,"ts_fb":1.5}})", {{"kat_drain1", 16}, {"ts_fb", 1}}, 3},
        {R"({"mods":{"bb_hard":1,"fuzz_sag":1e999}})", {{"bb_hard", 1}}, 2},
        {"", {}, 1},
        {"not json", {}, 1},
        {R"({"v":1})", {}, 1},
        {R"({"mods":[1,2]})", {}, 1},
        {R"([{"mods":{"ts_fb":1}}])", {}, 1},
    };

    for (const auto& c : cases)
    {
        QuillarbetProcessor processor;
        processor.setModValue (quillarbet::fuzz_sag, 0.5); // a mod no case names keeps its value
        // Starting from the present values and laying the case's own over them makes the
        // comparison cover the untouched mods too.
        auto expected = valuesOf (processor);
        const auto count = processor.modsChangeCount.load();

        for (const auto& e : c.expected)
            expected[rowOf (e.id)] = e.value;

        processor.applyModsObject (c.text);
        EXPECT_EQ (valuesOf (processor), expected) << c.text;
        EXPECT_EQ (processor.modsChangeCount.load(), count + c.countRise) << c.text;
    }
}

TEST (ModsState, OneEntryPerRowWithTheFieldsOfItsKind)
{
    QuillarbetProcessor processor;
    processor.setModValue (quillarbet::ts_diodes, 2);
    processor.setModValue (quillarbet::kat_drain2, 7.5);

    const auto state = processor.getModsState();
    ASSERT_TRUE (state.isArray());
    ASSERT_EQ (state.size(), quillarbet::modCount);

    // Keys that belong to continuous mods alone. An entry has either these or "options", so a
    // reader can tell the kinds apart by the keys.
    const juce::Identifier continuousOnly[]{"trim", "lo", "hi", "def", "unit"};

    for (int i = 0; i < state.size(); ++i)
    {
        const auto& row = modInfoTable[(size_t)i];
        const auto& entry = state[i];
        SCOPED_TRACE (row.id);

        EXPECT_EQ (entry["id"].toString(), row.id);
        EXPECT_EQ (entry["circuit"].toString(), row.circuit);
        // Labels and notes may hold characters beyond ASCII, so their bytes must be decoded as
        // UTF-8 before they are compared.
        EXPECT_EQ (entry["name"].toString(), juce::String::fromUTF8 (row.label));
        EXPECT_EQ (entry["note"].toString(), juce::String::fromUTF8 (row.note));
        // The table keeps ready as a number, but the entry must carry a real boolean. The type is
        // checked first because the cast below would also accept a 1.
        EXPECT_TRUE (entry["ready"].isBool());
        EXPECT_TRUE ((bool)entry["ready"]);
        EXPECT_EQ ((double)entry["value"], processor.modValues[(size_t)i].load());

        if (row.kind == modKindContinuous)
        {
            EXPECT_FALSE (entry.hasProperty ("options"));
            EXPECT_TRUE (entry["trim"].isBool() && (bool)entry["trim"]);
            EXPECT_EQ ((double)entry["lo"], row.minimum);
            EXPECT_EQ ((double)entry["hi"], row.maximum);
            EXPECT_EQ ((double)entry["def"], row.defaultValue);
            EXPECT_EQ (entry["unit"].toString(), row.unit);
        }
        else
        {
            for (const auto& name : continuousOnly)
                EXPECT_FALSE (entry.hasProperty (name)) << name.toString();

            const auto& options = entry["options"];
            ASSERT_TRUE (options.isArray());
            ASSERT_EQ (options.size(), row.optionCount);

            for (int o = 0; o < row.optionCount; ++o)
                EXPECT_EQ (options[o].toString(), juce::String::fromUTF8 (row.options[o])) << o;
        }
    }

    // The two values set at the start are checked as plain numbers, independent of what modValues
    // holds.
    EXPECT_EQ ((double)state[quillarbet::ts_diodes]["value"], 2.0);
    EXPECT_EQ ((double)state[quillarbet::kat_drain2]["value"], 7.5);
    EXPECT_EQ (state[quillarbet::kat_boost_cap]["options"][0].toString(), juce::String::fromUTF8 ("2.7 \xc2\xb5"
                                                                                                  "F"));
}

/*
 * Holds the fixed table of mods and moves their values between the processor's atomic array, the
 * JSON text of state and preset files, and the page. A mod is found by its id but stored and read
 * by its row index, so the modValues slots and the table rows must stay in the same order. New
 * values pass through setModValue, which snaps them to what the row allows; saving, restoring and
 * the page's state all build on those cleaned values. Writers hold stateLock, while each value is
 * atomic so that the audio thread can load it without a lock.
 */
#include "core/BoundedInput.h"
#include "core/Mods.h"

#include "core/PluginProcessor.h"

#include <cmath>

// One row per mod: id, circuit, label, kind, option count, options, minimum, maximum,
// default, unit, ready, note.
// clang-format off
const std::array<ModInfo, quillarbet::modCount> modInfoTable { {
    { "ts_drive_pot", "ts", "Screamer Drive pot", modKindChoice, 2,
      { "500k (stock)", "1M (more gain)" },
      0.0, 0.0, 0.0, "", 1,
      "A bigger Drive pot: more gain at every setting of the knob, and more still at the top." },
    { "bb_gain_pot", "bb", "Blues Buster Gain pot", modKindChoice, 2,
      { "100k (stock)", "250k (more gain)" },
      0.0, 0.0, 0.0, "", 1,
      "A bigger Gain pot: more gain from the first stage and a harder push into the second." },
    { "bd_vcc", "bd", "Blues Courier supply", modKindChoice, 2,
      { "9 V", "18 V" },
      0.0, 0.0, 0.0, "", 1,
      "A real one is a 9 V pedal. About 6 dB louder, and cleaner at the same Gain." },
    { "klon_gain_r", "klon", "Goldrush gain resistor", modKindChoice, 2,
      { "422k (stock)", "1M (more gain)" },
      0.0, 0.0, 0.0, "", 1,
      "The gain stage's feedback resistor. Bigger means more gain into the diodes: more drive and more level from the same Gain knob." },
    { "fuzz_vcc", "fuzz", "Secret Fuzz supply", modKindChoice, 2,
      { "9 V", "18 V" },
      0.0, 0.0, 0.0, "", 1,
      "A real one runs on 9 V. About 6 dB louder, and it keeps fuzzing when you dig in." },
    { "bd_keeley", "bd", "Blues Courier mod", modKindChoice, 2,
      { "Mod on (stock)", "Mod off" },
      0.0, 0.0, 0.0, "", 1,
      "The mod: more bass in, a fuller tone cap, one diode swapped. DIP switch 6 down takes the Blues Courier back to the stock circuit." },
    { "klon_blend", "klon", "Goldrush clean blend", modKindChoice, 2,
      { "Blend in (stock)", "No clean blend" },
      0.0, 0.0, 0.0, "", 1,
      "Takes out the clean signal the Goldrush mixes in. All that is left is the clipped part: grittier, thinner, more like a plain overdrive." },
    { "bb_hard", "bb", "Blues Buster hard clip", modKindChoice, 2,
      { "Off (stock)", "On" },
      0.0, 0.0, 0.0, "", 1,
      "Adds a pair of diodes to ground after the second stage, as some builders do. More squash and grind, and quieter: turn the Level up to match." },
    { "ts_diodes", "ts", "Screamer clipping diodes", modKindChoice, 6,
      { "1S1588 (stock)", "Red LED", "1N34A germanium", "Uneven", "2 + 1", "None" },
      0.0, 0.0, 0.0, "", 1,
      "LEDs clip later and louder; germanium sooner and softer; the uneven set and 2 + 1 clip unevenly, more like an amp; with none, much louder and cleaner until the chip itself clips." },
    { "ts_bass", "ts", "Screamer bass", modKindChoice, 4,
      { "Stock (47 nF)", "Bass+ (69 nF)", "Bass++ (115 nF)", "Tight (22 nF)" },
      0.0, 0.0, 0.0, "", 1,
      "More cap lets more bass into the clipping." },
    { "ts_gain_r", "ts", "Screamer gain resistor", modKindChoice, 3,
      { "4.7k", "3.3k", "2.2k" },
      0.0, 0.0, 0.0, "", 1,
      "Smaller means more gain, with the mid hump moving up." },
    { "ts_fb", "ts", "Screamer feedback cap", modKindChoice, 2,
      { "51 pF", "100 pF" },
      0.0, 0.0, 0.0, "", 1,
      "Bigger takes the fizz off the top of the distortion." },
    { "ts_tone_cap", "ts", "Screamer tone cap", modKindChoice, 3,
      { "220 nF (stock)", "100 nF (brighter)", "470 nF (darker)" },
      0.0, 0.0, 0.0, "", 1,
      "The fixed cap in the tone stage. Smaller lets more top end through at every setting of the Tone knob; bigger rounds it off." },
    { "bb_diodes", "bb", "Blues Buster clipping diodes", modKindChoice, 6,
      { "1N914 x2 (stock)", "1N914 x1", "Red LED", "1N34A x2", "1N914 x3 (kick up)", "None" },
      0.0, 0.0, 0.0, "", 1,
      "Three each way: more headroom and level before it clips. One each way clips sooner. None: louder and cleaner until the chip clips." },
    { "bb_bass", "bb", "Blues Buster bass cap", modKindChoice, 3,
      { "100 nF", "220 nF", "47 nF" },
      0.0, 0.0, 0.0, "", 1,
      "The cap into the second stage: bigger keeps more bass." },
    { "bb_early", "bb", "Blues Buster gain network", modKindChoice, 3,
      { "Late (4.7k / 3.3k)", "Early (27k / 33k)", "Mid (12k / 15k)" },
      0.0, 0.0, 0.0, "", 1,
      "Stage 1's network: the original pedal's later values, the earliest ones, or a mid set (12k / 15k with 22 nF caps: more gain and low end)." },
    { "bb_fb_r", "bb", "Blues Buster gain resistor", modKindChoice, 2,
      { "220k (stock)", "330k (more gain)" },
      0.0, 0.0, 0.0, "", 1,
      "The second stage's feedback resistor. Bigger means more gain into the clipping from the same Gain knob." },
    { "bb_tone_cap", "bb", "Blues Buster tone cap", modKindChoice, 3,
      { "10 nF (stock)", "4.7 nF (brighter)", "22 nF (darker)" },
      0.0, 0.0, 0.0, "", 1,
      "The cap after the Tone pot. Smaller lets more top end through at every setting of the Tone knob; bigger rounds it off." },
    { "klon_diodes", "klon", "Goldrush clipping diodes", modKindChoice, 8,
      { "1N34A (stock)", "1N4148 silicon", "Red LED", "D9E germanium", "1N60 germanium", "BAT41 Schottky", "Germanium + silicon", "None" },
      0.0, 0.0, 0.0, "", 1,
      "Lower-voltage diodes clip sooner and softer; silicon and LEDs later and harder. Mixed: one of each, so it clips unevenly." },
    { "klon_treble_cap", "klon", "Goldrush treble cap", modKindChoice, 2,
      { "3.9 nF (stock)", "6.8 nF (lower range)" },
      0.0, 0.0, 0.0, "", 1,
      "The cap in the Treble control. Bigger moves the range the knob works on down, from the top end into the upper mids: turned up it is fuller and more forward, turned down darker." },
    { "klon_gain_cap", "klon", "Goldrush gain-stage cap", modKindChoice, 3,
      { "390 pF (stock)", "100 pF (more edge)", "1 nF (smoother)" },
      0.0, 0.0, 0.0, "", 1,
      "The cap across the gain stage's feedback. Smaller lets more top end into the clipping: more edge and bite. Bigger smooths the drive." },
    { "bd_fat_r", "bd", "Fat switch depth", modKindChoice, 2,
      { "6.8k (stock)", "15k (deeper)" },
      0.0, 0.0, 0.0, "", 1,
      "The resistor the Fat switch works with, in the last stage. Stock, the switch only adds its capacitor: a little louder, a touch warmer. With 15k the switch also deepens the bass bump: clearly fuller. Nothing changes while Fat is off." },
    { "kat_drain1", "kat", "TRIM1 (TP1)", modKindContinuous, 0,
      {},
      2.0, 16.0, 9.0, "V", 1,
      "The first stage's drain voltage. Lower gives more gain and earlier break-up." },
    { "kat_drain2", "kat", "TRIM2 (TP2)", modKindContinuous, 0,
      {},
      2.0, 16.0, 9.0, "V", 1,
      "The second stage's drain voltage." },
    { "kat_jfet", "kat", "Klean Boost JFETs", modKindChoice, 3,
      { "2N5458", "J201", "MPF102" },
      0.0, 0.0, 0.0, "", 1,
      "Each part biases differently; a J201 runs the trimmers out of range." },
    { "kat_boost_cap", "kat", "Boost cap", modKindChoice, 2,
      { u8"2.7 µF", u8"10 µF" },
      0.0, 0.0, 0.0, "", 1,
      u8"2.7 µF matches Neural's boost; 10 µF is the schematic's, with more low end on Boost." },
    { "fuzz_in_cap", "fuzz", "Fuzz input cap", modKindChoice, 3,
      { "220 nF (stock)", "22 nF (tighter)", "10 nF (thinnest)" },
      0.0, 0.0, 0.0, "", 1,
      "The cap into the germanium pair. Smaller lets less bass in: tighter and brighter, then thin and sputtery." },
    { "fuzz_sag", "fuzz", "Battery", modKindContinuous, 0,
      {},
      0.0, 1.0, 0.0, "", 1,
      "Turned up, the supply sags like a dying battery: gated, sputtery." },
} };
// clang-format on

namespace
{
// Choice mods hold whole option indices, so they are written as integers.
juce::var modValueVar (const ModInfo& info, double value)
{
    // Both branches are made into a var by hand: with bare numbers the conditional would turn the
    // int into a double, and option 2 would be written as 2.0. The cast drops nothing, because
    // setModValue has already rounded choices to whole numbers.
    return info.kind == modKindChoice ? juce::var ((int)value) : juce::var (value);
}

// A juce::String built straight from a char pointer expects plain ASCII, which would spoil texts
// such as the "2.7 µF" option. Table text on its way to the page goes through here instead.
juce::var utf8Var (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

// Walks the table and compares whole ids, case included, so "TS_BASS" does not match "ts_bass".
// Callers may pass the -1 on to setModValue, which ignores it.
int findModIndex (juce::StringRef id)
{
    for (size_t i = 0; i < modInfoTable.size(); ++i)
        if (id.text.compare (juce::CharPointer_UTF8 (modInfoTable[i].id)) == 0)
            return (int)i;

    return -1;
}

// For a choice the row's defaultValue is not looked at: option 0 is the default, so the stock
// option has to stay first in a choice's list. Saved text leaves out mods at their default, so a
// changed default also changes what older saved text means.
double getModDefault (const ModInfo& info) noexcept
{
    return info.kind == modKindContinuous ? info.defaultValue : 0.0;
}

// Puts every mod back to its default under stateLock. modsChangeCount stays as it is here, unlike
// in setModValue and applyModsObject.
void QuillarbetProcessor::resetMods()
{
    const juce::ScopedLock lock (stateLock);

    for (size_t i = 0; i < modInfoTable.size(); ++i)
        modValues[i].store (getModDefault (modInfoTable[i]));
}

// Snaps a value to what the row allows before storing it. A continuous mod is clamped to its
// range, so 20 for kat_drain1 becomes 16. A choice is rounded first and clamped second: for the
// six options of ts_diodes, 2.6 becomes 3 and 9 becomes 5.
void QuillarbetProcessor::setModValue (int index, double value)
{
    // Tested before the table is indexed and before clamping: NaN fails every comparison, so it
    // would pass through jlimit unchanged.
    if (index < 0 || index >= (int)modInfoTable.size() || !std::isfinite (value))
        return;

    // applyModsObject already holds this lock when it calls here; that works because a
    // juce::CriticalSection can be entered again by the thread that owns it.
    const juce::ScopedLock lock (stateLock);
    const auto& info = modInfoTable[(size_t)index];

    if (info.kind == modKindContinuous)
        value = juce::jlimit (info.minimum, info.maximum, value);
    else
        value = juce::jlimit (0.0, (double)(info.optionCount - 1), std::round (value));

    // The value goes in before the count rises, so the count does not announce a change that is
    // yet to be stored.
    modValues[(size_t)index].store (value);
    ++modsChangeCount;
}

// Writes the mods away from their defaults. With ts_diodes at option 2, kat_drain1 at 7.5 and the
// rest untouched, the text is {"v": 1, "mods": {"ts_diodes": 2, "kat_drain1": 7.5}}; with nothing
// changed, "mods" is an empty object.
juce::String createModsObject (const QuillarbetProcessor& processor)
{
    auto* changed = new juce::DynamicObject();
    // The var takes a counted reference to the object, which keeps it alive while the loop fills
    // it and frees it with the last var that refers to it.
    const juce::var mods (changed);

    for (size_t i = 0; i < modInfoTable.size(); ++i)
    {
        const auto& info = modInfoTable[i];
        const auto value = processor.modValues[i].load();

        // An exact comparison of doubles is enough: resetMods stores the very same default, and a
        // choice is a whole number.
        if (value != getModDefault (info))
            changed->setProperty (info.id, modValueVar (info, value));
    }

    auto* object = new juce::DynamicObject();
    const juce::var result (object);
    object->setProperty ("v", 1);
    object->setProperty ("mods", mods);
    return juce::JSON::toString (result, true);
}

// Sets just the mods the text names. Since createModsObject leaves out those at their default, a
// caller that wants the saved set exactly must call resetMods first, or earlier changes stay in
// place. The lock is held throughout, so other holders of stateLock see the set before or after,
// not halfway.
void QuillarbetProcessor::applyModsObject (const juce::String& text)
{
    const juce::ScopedLock lock (stateLock);
    // Text that does not parse, or goes past the limits, becomes an empty var. That has no "mods"
    // object, so the values stay as they were. The "v" number is not looked at.
    const auto parsed = quillarbet::parseBoundedJson (text, quillarbet::settingsJsonLimits).value_or (juce::var());

    if (auto* mods = parsed.getProperty ("mods", {}).getDynamicObject())
    {
        // setModValue skips unknown ids (index -1) and non-finite values.
        for (const auto& member : mods->getProperties())
            setModValue (findModIndex (member.name.toString()), (double)member.value);
    }

    // Raised once more even when no mod was set, so each call shows up in the count.
    ++modsChangeCount;
}

// Builds one object per mod, in table order. Both kinds share the first six properties; after that
// a continuous row has "trim" with its range, default and unit, and a choice row has "options"
// instead, so the two can be told apart by which of these is present.
juce::var QuillarbetProcessor::getModsState() const
{
    juce::Array<juce::var> rows;

    for (size_t i = 0; i < modInfoTable.size(); ++i)
    {
        const auto& info = modInfoTable[i];
        auto* row = new juce::DynamicObject();
        // Handed to a var at once, so the array owns the object; row remains valid for filling
        // because the var refers to the same object rather than a copy.
        rows.add (juce::var (row));

        row->setProperty ("id", utf8Var (info.id));
        row->setProperty ("circuit", utf8Var (info.circuit));
        row->setProperty ("name", utf8Var (info.label));
        row->setProperty ("ready", info.ready != 0);
        row->setProperty ("note", utf8Var (info.note));
        row->setProperty ("value", modValueVar (info, modValues[i].load()));

        if (info.kind == modKindContinuous)
        {
            row->setProperty ("trim", true);
            row->setProperty ("lo", info.minimum);
            row->setProperty ("hi", info.maximum);
            row->setProperty ("def", info.defaultValue);
            row->setProperty ("unit", utf8Var (info.unit));
        }
        else
        {
            juce::Array<juce::var> options;

            // Stops at optionCount, not maxOptions: the unused places at the end of a shorter list
            // are null pointers. The position in this array is the number setModValue takes.
            for (int o = 0; o < info.optionCount; ++o)
                options.add (utf8Var (info.options[o]));

            row->setProperty ("options", options);
        }
    }

    return rows;
}

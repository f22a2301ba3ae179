// The standalone program's unattended preset test (QB_PRESET_TEST): the page's preset
// operations on the live program, with every failed check and a summary in the log.

#include "core/Log.h"
#include "core/Mods.h"
#include "core/PluginProcessor.h"
#include "core/PresetLibrary.h"
#include "core/PresetOperations.h"

#include <cmath>

using namespace quillarbet;

namespace
{
// Values pass through the parameter's own range and through text in the file, so they may not come
// back bit for bit.
constexpr float tolerance = 0.0001f; // normalised parameter values

// Keeps the count of failed checks for the summary and shortens access to the processor. A failed
// check is logged and the run goes on.
class PresetChecks
{
  public:
    explicit PresetChecks (QuillarbetProcessor& p) : processor (p) {}

    void check (const juce::String& label, bool passed)
    {
        if (passed)
            return;

        ++failures;
        writeLogLine ("preset test FAIL: " + label);
    }

    // Where the preset text parted from its baseline, for the edited checks.
    juce::String differenceNote()
    {
        const auto now = processor.getPresetTreeText();
        const auto& kept = processor.presetBaseline;
        int shared = 0;

        // Stops at the first character that differs, or at the end of the shorter text.
        while (shared < now.length() && shared < kept.length() && now[shared] == kept[shared])
            ++shared;

        // Shows up to 40 characters before the difference and 60 from it on: a difference at 100
        // gives 60 to 160, one at 10 gives 0 to 70.
        const auto cut = [shared] (const juce::String& text)
        { return text.substring (juce::jmax (0, shared - 40), shared + 60); };

        return " [kept: " + cut (kept) + " | now: " + cut (now) + "]";
    }

    void setParameter (const char* id, float normalised)
    {
        // The id must name an existing parameter, since getParameter returns null for an unknown
        // one.
        processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);
    }

    bool parameterIs (const char* id, float normalised)
    {
        return std::abs (processor.parameters.getParameter (id)->getValue() - normalised) < tolerance;
    }

    // The index is used unchecked, so the id must be one that findModIndex knows.
    double mod (const char* id) const { return processor.modValues[(size_t)findModIndex (id)].load(); }

    juce::String currentFileName() const { return processor.presetPath.getFileName(); }

    int failures = 0;

  private:
    QuillarbetProcessor& processor;
};

// What the test writes outside the root, to see that a project cannot point there.
const char* const outsideFileName = "qb_outside_test.xml";

/** Why the test must not run here, or nothing: it saves, renames, deletes and overwrites
    presets and a file beside the root, so it runs only where none of them is. */
juce::String reasonNotToRun (const juce::File& root)
{
    if (root == juce::File())
        return "there is no preset folder";

    // The stepping checks count on the test's own presets being the only ones in the list.
    if (!findPresetFiles().isEmpty())
        return root.getFullPathName() + " already holds presets";

    if (root.getSiblingFile (outsideFileName).exists())
        return root.getSiblingFile (outsideFileName).getFullPathName() + " is in the way";

    return {};
}
} // namespace

// Runs as one session on the live processor: later steps use the files, the current preset and the
// values left by earlier ones, so a step cannot be moved or removed alone.
void QuillarbetProcessor::runPresetSelfTest()
{
    const auto root = getPresetRoot();

    if (const auto reason = reasonNotToRun (root); reason.isNotEmpty())
    {
        writeLogLine ("preset test: not run, because " + reason);
        return;
    }

    // The test leaves the root as it found it: what it makes, it takes away at the end.
    const auto userFolder = root.getChildFile ("User");
    // Noted before the first save, which creates whichever of these folders is missing.
    const bool rootWasThere = root.isDirectory(), userWasThere = userFolder.isDirectory();

    PresetChecks t (*this);
    const int toneCap = findModIndex ("ts_tone_cap");
    auto& state = parameters.state;

    // Preset A gets Drive 0.2 and tone cap 1; B below gets 0.8 and 2, so a load that misses either
    // the parameters or the mods is noticed.
    t.setParameter ("ts_drive", 0.2f);
    setModValue (toneCap, 1);
    t.check ("save A", savePresetAs ("Test A", false).isEmpty());
    t.check ("just saved: not edited" + t.differenceNote(), !isPresetEdited());

    t.setParameter ("ts_drive", 0.8f);
    t.check ("a knob moved: edited", isPresetEdited());

    setModValue (toneCap, 2);
    t.check ("save B", savePresetAs ("Test B", false).isEmpty());
    // B is current by now, so A's name belongs to another preset and the save stops without
    // writing.
    t.check ("a name in use asks first", savePresetAs ("Test A", false) == "exists");

    // Both are set after the saves and are not part of a preset, so loading A has to leave them
    // exactly so.
    state.setProperty ("midi", "ts_on:1:1:80:0", nullptr);
    t.setParameter ("in_volts", 0.7f);

    t.check ("load A", loadPreset (userFolder.getChildFile ("Test A.xml")).isEmpty());
    t.check ("A's Drive back", t.parameterIs ("ts_drive", 0.2f));
    t.check ("A's tone cap back", t.mod ("ts_tone_cap") == 1.0);
    t.check ("just loaded: not edited" + t.differenceNote(), !isPresetEdited());
    t.check ("MIDI links kept", state.getProperty ("midi").toString() == "ts_on:1:1:80:0");
    t.check ("interface level kept", t.parameterIs ("in_volts", 0.7f));

    // The list is A, B with A current at index 0: one step forward gives 1, the next wraps to 0,
    // and the step back wraps to 1.
    stepPreset (*this, +1);
    t.check ("next is B",
             t.currentFileName() == "Test B.xml" && t.parameterIs ("ts_drive", 0.8f) && t.mod ("ts_tone_cap") == 2.0);

    stepPreset (*this, +1);
    t.check ("next wraps round to A", t.currentFileName() == "Test A.xml");

    stepPreset (*this, -1);
    t.check ("previous wraps back to B", t.currentFileName() == "Test B.xml");

    t.check ("rename B to C", renamePreset ("Test C").isEmpty() && t.currentFileName() == "Test C.xml" &&
                                  !userFolder.getChildFile ("Test B.xml").exists());
    // The refusal leaves C current, which the deletion below relies on.
    t.check ("rename onto a name in use refused", renamePreset ("Test A").isNotEmpty());
    t.check ("delete C", deletePreset().isEmpty() && !userFolder.getChildFile ("Test C.xml").exists() &&
                             presetPath == juce::File());

    // A restored project may name any path: none outside the root becomes the preset.
    const auto noted = state.getProperty ("preset").toString();
    const auto sibling = root.getSiblingFile (outsideFileName);
    const auto temporary = juce::File::createTempFile (".xml");

    // The files must really exist and end in .xml; otherwise restorePresetFromState would turn
    // them down for that reason and the test of the root would go unproved.
    for (const auto& outside : {sibling, temporary})
        outside.replaceWithText ("<x/>", false, false, "\r\n");

    // Three ways out: straight up from the root, an absolute path, and down into User before
    // climbing past the root.
    for (const auto& text : {juce::String ("../") + outsideFileName, temporary.getFullPathName(),
                             "User/../../" + juce::String (outsideFileName)})
    {
        state.setProperty ("preset", text, nullptr);
        restorePresetFromState();
        t.check ("a project naming a preset outside the folder (" + text + ") gets no preset",
                 presetPath == juce::File());
        t.check ("a file outside the folder is never a preset to save over",
                 !isUserPreset (sibling) && !isUserPreset (temporary));
    }

    sibling.deleteFile();
    temporary.deleteFile();
    // Puts back the property that the loop overwrote, then works out the current preset from it
    // again.
    state.setProperty ("preset", noted, nullptr);
    restorePresetFromState();

    startFromScratch();
    const auto& drive = *parameters.getParameter ("ts_drive");
    // Drive and tone cap were last set away from A's values by loading B, so this shows that both
    // parameters and mods are reset.
    t.check ("start from scratch", t.parameterIs ("ts_drive", drive.getDefaultValue()) &&
                                       t.mod ("ts_tone_cap") == getModDefault (modInfoTable[(size_t)toneCap]));
    t.check ("start from scratch keeps the interface level", t.parameterIs ("in_volts", 0.7f));

    // The only preset the test still has in the folder, C having been deleted above.
    userFolder.getChildFile ("Test A.xml").deleteFile();

    // Removed only if the test made it and nothing else has appeared inside. User goes before the
    // root, which does not count as empty while it holds that folder.
    if (!userWasThere && userFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        userFolder.deleteFile();

    if (!rootWasThere && root.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        root.deleteFile();

    writeLogLine (t.failures == 0 ? juce::String ("preset test: all passed")
                                  : "preset test: " + juce::String (t.failures) + " failed");
}

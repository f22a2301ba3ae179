// The functions the page calls on the native side, and the panel state it starts from.

#include "editor/PluginEditor.h"

#include "core/AppData.h"
#include "core/BoundedInput.h"
#include "core/LineEnds.h"
#include "core/Log.h"
#include "core/Mods.h"
#include "core/NumberText.h"
#include "core/PluginProcessor.h"
#include "core/ReplaceFile.h"
#include "core/StandaloneValues.h"
#include "editor/PageText.h"
#include "editor/StandaloneHooks.h"

#include <cmath>
#include <limits>

using namespace quillarbet;

namespace
{
using Args = WebBridge::NativeFunctionArgs;

// The page's own texts (its settings, the names file) are a few hundred characters;
// these bounds only keep a faulty or hostile page from filling the state or the log.
constexpr int pageTextLimit = 20000;                                       // setNames, setUi: fewer characters
constexpr juce::int64 namesFileByteLimit = 4 * (juce::int64)pageTextLimit; // the most setNames writes
constexpr int pageLogLimit = 4000;                                         // characters of a page's log line

const juce::Identifier uiProperty{"ui"}, diagProperty{"diag"};

juce::var argument (const Args& args, int index)
{
    return index < args.size() ? args[index] : juce::var();
}

/** A value the page sent as a number, or as text that is wholly one ("0.5"). JSON has
    no NaN or infinity: the page's JSON.stringify turns them into null, which must not
    read as 0. Anything else gives NaN, which every caller refuses. */
double numberFrom (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return (double)value;

    if (value.isString())
        return finiteNumberInText (value.toString()).value_or (std::numeric_limits<double>::quiet_NaN());

    return std::numeric_limits<double>::quiet_NaN();
}

juce::String buildText()
{
    return juce::String ("QUILLARBET ") + JucePlugin_VersionString + "  BUILD " + __DATE__ + " " + __TIME__;
}

juce::var parameterRecord (const juce::RangedAudioParameter& parameter)
{
    auto* record = new juce::DynamicObject();
    record->setProperty ("id", parameter.getParameterID());
    record->setProperty ("name", parameter.getName (64));
    record->setProperty ("n", parameter.getValue());
    record->setProperty ("def", parameter.getDefaultValue());

    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        record->setProperty ("kind", "choice");
        record->setProperty ("count", choice->choices.size());
    }
    else if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        record->setProperty ("kind", "bool");
    }
    else if (const auto* ranged = dynamic_cast<const juce::AudioParameterFloat*> (&parameter))
    {
        record->setProperty ("kind", "float");
        record->setProperty ("min", ranged->range.start);
        record->setProperty ("max", ranged->range.end);
    }

    return juce::var (record);
}

juce::var handleAudio (const Args& args)
{
    const auto key = argument (args, 0).toString();

    if (key == "meter")
        return standaloneInputPeak.exchange (0.0f);

    if (standaloneHooks.handleAudioAction != nullptr)
        return standaloneHooks.handleAudioAction (key, argument (args, 1), argument (args, 2));

    return {};
}

juce::var handleGetNames()
{
    // Larger than anything setNames writes: not ours, and not read into memory.
    return readBoundedTextFile (getNamesFile(), (size_t)namesFileByteLimit).value_or (juce::String());
}

bool isJsonObjectText (const juce::String& text)
{
    // JUCE counts an array as an object too; only a DynamicObject is one here.
    const auto parsed = parseBoundedJson (text, settingsJsonLimits);
    return parsed.has_value() && parsed->getDynamicObject() != nullptr;
}

void handleSetNames (const Args& args)
{
    if (args.isEmpty() || !args[0].isString())
        return;

    const auto text = args[0].toString();

    if (text.length() >= pageTextLimit)
        return;

    if (!isJsonObjectText (text))
        return;

    const auto file = getNamesFile();

    if (replaceFileWithText (file, withCrLf (text)))
        writeLogLine ("names saved");
    else
        writeLogLine ("names: could not write " + file.getFullPathName());
}

void handleLog (const Args& args)
{
    if (!args.isEmpty())
        writeLogLine (pageTextForLog (args[0].toString(), pageLogLimit));
}
} // namespace

WebBridge::Options QuillarbetEditor::withNativeFunctions (WebBridge::Options options)
{
    using Completion = WebBridge::NativeFunctionCompletion;

    // Each answers exactly once, after its work.
    const auto answering = [this] (juce::var (QuillarbetEditor::*handler) (const Args&))
    { return [this, handler] (const Args& args, Completion completion) { completion ((this->*handler) (args)); }; };

    const auto answeringEmpty = [this] (void (QuillarbetEditor::*handler) (const Args&))
    {
        return [this, handler] (const Args& args, Completion completion)
        {
            (this->*handler) (args);
            completion ({});
        };
    };

    return options
        .withNativeFunction ("getState",
                             [this] (const Args&, Completion completion) { completion (buildPanelState()); })
        .withNativeFunction ("setParam", answeringEmpty (&QuillarbetEditor::handleSetParam))
        .withNativeFunction ("gesture", answeringEmpty (&QuillarbetEditor::handleGesture))
        .withNativeFunction ("setUi", answeringEmpty (&QuillarbetEditor::handleSetUi))
        .withNativeFunction ("setDiag", answeringEmpty (&QuillarbetEditor::handleSetDiag))
        .withNativeFunction ("midi", answering (&QuillarbetEditor::handleMidi))
        .withNativeFunction ("slot", answering (&QuillarbetEditor::handleSlot))
        .withNativeFunction ("plugins", answering (&QuillarbetEditor::handlePlugins))
        .withNativeFunction ("audio", [] (const Args& args, Completion completion) { completion (handleAudio (args)); })
        .withNativeFunction ("mods", answering (&QuillarbetEditor::handleMods))
        .withNativeFunction ("preset", answering (&QuillarbetEditor::handlePreset))
        .withNativeFunction ("getNames", [] (const Args&, Completion completion) { completion (handleGetNames()); })
        .withNativeFunction ("setNames",
                             [] (const Args& args, Completion completion)
                             {
                                 handleSetNames (args);
                                 completion ({});
                             })
        .withNativeFunction ("log",
                             [] (const Args& args, Completion completion)
                             {
                                 handleLog (args);
                                 completion ({});
                             });
}

juce::var QuillarbetEditor::buildPanelState()
{
    // A reloaded page knows nothing of the gestures its former self began: end them here,
    // or the host would hold those parameters until the editor closes.
    for (auto* parameter : openGestures)
        parameter->endChangeGesture();

    openGestures.clear();

    auto* state = new juce::DynamicObject();
    juce::Array<juce::var> params;
    sentValues.clear();

    for (auto* parameter : rangedParameters())
    {
        params.add (parameterRecord (*parameter));
        sentValues.push_back (parameter->getValue());
    }

    state->setProperty ("params", params);

    bool diagOn = false;

    {
        const juce::ScopedLock lock (processorRef.stateLock);
        const auto& tree = processorRef.parameters.state;
        state->setProperty ("ui", tree.hasProperty (uiProperty) ? tree.getProperty (uiProperty).toString()
                                                                : juce::String ("{}"));
        diagOn = (bool)tree.getProperty (diagProperty, false);
    }

    state->setProperty ("midi", midiLearnState());
    state->setProperty ("slot", slotState());
    drawerCountSeen = processorRef.drawerRequestCount.load();
    state->setProperty ("preset", presetState (false));
    presetCountSeen = processorRef.presetChangeCount.load();
    presetEditedSeen = processorRef.isPresetEdited();
    state->setProperty ("build", buildText());
    state->setProperty ("selftest", juce::SystemStats::getEnvironmentVariable ("QB_GUI_SELFTEST", {}));
    diagnosticsOn = diagOn;
    state->setProperty ("diag", diagOn);

    pageReady = true;
    browser.getBridge().markPageReady();
    return juce::var (state);
}

void QuillarbetEditor::handleSetParam (const Args& args)
{
    if (args.size() < 2)
        return;

    const double value = numberFrom (args[1]);

    if (!std::isfinite (value))
        return;

    auto* parameter = processorRef.parameters.getParameter (args[0].toString());

    if (parameter == nullptr)
        return;

    const float clamped = juce::jlimit (0.0f, 1.0f, (float)value);
    parameter->setValueNotifyingHost (clamped);

    // The page holds this value already: the next tick must not send it back. A value
    // the parameter does not take as it is (a choice snapping) still differs, and goes.
    const auto index = rangedParameters().indexOf (parameter);

    if (index >= 0 && index < (int)sentValues.size())
        sentValues[(size_t)index] = clamped;
}

void QuillarbetEditor::handleGesture (const Args& args)
{
    if (args.size() < 2)
        return;

    auto* parameter = processorRef.parameters.getParameter (args[0].toString());

    if (parameter == nullptr)
        return;

    const bool begin = (bool)args[1];

    if (begin && !openGestures.contains (parameter))
    {
        parameter->beginChangeGesture();
        openGestures.add (parameter);
    }
    else if (!begin && openGestures.contains (parameter))
    {
        parameter->endChangeGesture();
        openGestures.removeFirstMatchingValue (parameter);
    }
}

void QuillarbetEditor::handleSetUi (const Args& args)
{
    if (args.isEmpty())
        return;

    const auto text = args[0].toString();

    // The page keeps its settings as one JSON object; anything else is not stored.
    if (text.length() >= pageTextLimit || !isJsonObjectText (text))
        return;

    const juce::ScopedLock lock (processorRef.stateLock);
    processorRef.parameters.state.setProperty (uiProperty, text, nullptr);
}

void QuillarbetEditor::handleSetDiag (const Args& args)
{
    const bool on = (bool)argument (args, 0);
    diagnosticsOn = on;

    {
        const juce::ScopedLock lock (processorRef.stateLock);
        processorRef.parameters.state.setProperty (diagProperty, on, nullptr);
    }

    writeLogLine (juce::String ("diagnostics ") + (on ? "on" : "off"));
}

juce::var QuillarbetEditor::handleMidi (const Args& args)
{
    const auto action = argument (args, 0).toString();
    const auto target = argument (args, 1).toString();

    if (action == "learn")
    {
        processorRef.armMidiLearn (findMidiTarget (target));
    }
    else if (action == "cancel")
    {
        processorRef.armMidiLearn (-1);
    }
    else if (action == "forget")
    {
        processorRef.forgetMidiBinding (target);
    }
    else if (action == "mode" && args.size() >= 3)
    {
        // Converted to an int as the page's number; what is no number, or no mode, changes
        // no binding (the list is still published).
        const double mode = numberFrom (args[2]);
        processorRef.setMidiBindingMode (target, std::isfinite (mode) && std::abs (mode) < 2.0 ? (int)mode : -1);
    }

    writeLogLine (pageTextForLog ("midi " + action + " " + target));
    return midiLearnState();
}

juce::var QuillarbetEditor::handleMods (const Args& args)
{
    if (args.size() >= 3 && args[0].toString() == "set")
    {
        const auto id = args[1].toString();
        processorRef.setModValue (findModIndex (id), numberFrom (args[2]));
        modsCountSeen = processorRef.modsChangeCount.load();
        writeLogLine (pageTextForLog ("mod " + id + " " + args[2].toString()));
    }

    return processorRef.getModsState();
}

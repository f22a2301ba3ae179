// MIDI learn on the message thread: the binding list, what learned and matched presses
// do, and the learn state the page shows.

#include "core/ParameterGesture.h"
#include "core/PluginProcessor.h"
#include "core/PresetOperations.h"

#include <algorithm>

namespace
{
const juce::Identifier midiProperty{"midi"};

// These values are positions in midiLearnTargets. Reordering that list without changing them would
// send presses to the wrong action.
enum TargetIndex
{
    lastSwitchTarget = 7, // ts_on .. s1_phat are the switch parameters
    tsVerTarget = 8,
    s1ModelTarget = 9,
    drawerTarget = 10,
    presetPrevTarget = 11,
    presetNextTarget = 12
};

bool isTarget (int target) noexcept
{
    return target >= 0 && target < (int)midiLearnTargets.size();
}

juce::String targetId (int target)
{
    return isTarget (target) ? juce::String (midiLearnTargets[(size_t)target]) : juce::String();
}
} // namespace

void QuillarbetProcessor::handBindingsToAudio()
{
    // A false result means the audio thread was still reading the buffer to be filled, so nothing
    // was written. The flag then makes applyMidiLearnEvents try again.
    midiBindingsPending = !midiLearn.publishBindings (midiBindings);
}

void QuillarbetProcessor::publishMidiBindings()
{
    // The lock is re-entrant, so callers that already hold stateLock can call this.
    const juce::ScopedLock lock (stateLock);
    parameters.state.setProperty (midiProperty, bindingsToText (midiBindings), nullptr);
    // The state text is set first and does not depend on this hand-over: a binding is kept in the
    // state even while the audio side still matches the older list.
    handBindingsToAudio();
    ++midiChangeCount;
}

void QuillarbetProcessor::applyMidiLearnEvents()
{
    const juce::ScopedLock lock (stateLock);

    if (midiBindingsPending)
        handBindingsToAudio();

    // Empties the queue oldest first. A learned control therefore changes the list before the
    // events queued after it are acted on.
    for (MidiLearnEvent event; midiLearn.popEvent (event);)
    {
        if (!isTarget (event.target))
            continue;

        // A learned press only creates the binding; it does not also operate the target.
        if (!event.learned)
        {
            applyMidiAction (event);
            continue;
        }

        // One control drives one target, and a target has one control: the new binding
        // replaces both.
        midiBindings.erase (std::remove_if (midiBindings.begin(), midiBindings.end(),
                                            [&] (const MidiBinding& b)
                                            {
                                                // With ts_on on CC 80 and kat_on on CC 81, both on
                                                // channel 1, learning CC 80 channel 1 for kat_on
                                                // removes both entries and leaves one. Channels are
                                                // compared exactly, so an any-channel binding (0) of
                                                // another target stays beside the new one.
                                                return b.target == event.target ||
                                                       (b.type == event.type && b.number == event.number &&
                                                        b.channel == event.channel);
                                            }),
                            midiBindings.end());
        midiBindings.push_back ({event.target, event.type, event.channel, event.number, 0});
        publishMidiBindings();
    }
}

void QuillarbetProcessor::applyMidiAction (const MidiLearnEvent& event)
{
    if (event.target == drawerTarget)
    {
        // Only the press counts; a release would otherwise raise the counter a second time for the
        // same pedal stroke.
        if (event.pressed)
            ++drawerRequestCount;

        return;
    }

    if (event.target == presetPrevTarget || event.target == presetNextTarget)
    {
        if (event.pressed)
            stepPresetFromMidi (event.target == presetNextTarget ? 1 : -1);

        return;
    }

    // For the targets that get this far, the target id is also the parameter id.
    auto* parameter = parameters.getParameter (targetId (event.target));
    jassert (parameter != nullptr);

    if (parameter == nullptr)
        return;

    const float value = parameter->getValue();

    // The selector holds normalised values, and 0.75 lies midway between the last two positions,
    // so a slightly inexact 0.5 or 1 still steps correctly.
    if (event.target == tsVerTarget || event.target == s1ModelTarget)
    {
        // The next of the three circuits: 0, 0.5, 1, then 0 again.
        if (event.pressed)
            quillarbet::setAsGesture (*parameter, value > 0.75f ? 0.0f : value + 0.5f);

        return;
    }

    jassert (event.target <= lastSwitchTarget);

    // Where a hand-written state binds a target twice, the last binding's mode counts.
    int mode = 0;

    // A binding can be gone by the time its queued event arrives here. The mode then stays 0 and a
    // press toggles.
    for (const auto& b : midiBindings)
        if (b.target == event.target)
            mode = b.mode;

    // Follow mode needs releases as well as presses: CC 127 sets 1 and CC 0 sets 0. Toggle mode
    // ignores the release, so the switch keeps its new position when the pedal comes up.
    if (mode == 1)
        quillarbet::setAsGesture (*parameter, event.pressed ? 1.0f : 0.0f);
    else if (event.pressed)
        quillarbet::setAsGesture (*parameter, value > 0.5f ? 0.0f : 1.0f);
}

void QuillarbetProcessor::forgetMidiBinding (const juce::String& target)
{
    const juce::ScopedLock lock (stateLock);
    // An unknown id gives -1, which matches no learned or parsed binding, so nothing is erased.
    const int index = findMidiTarget (target);

    midiBindings.erase (std::remove_if (midiBindings.begin(), midiBindings.end(),
                                        [index] (const MidiBinding& b) { return b.target == index; }),
                        midiBindings.end());
    publishMidiBindings();
}

void QuillarbetProcessor::setMidiBindingMode (const juce::String& target, int mode)
{
    const juce::ScopedLock lock (stateLock);
    const int index = findMidiTarget (target);

    // The bindings text keeps only the two known modes; any other would lose the binding
    // at the next load.
    if (mode == 0 || mode == 1)
        for (auto& b : midiBindings)
            if (b.target == index)
                b.mode = mode;

    // Runs even when no mode was changed, so midiChangeCount rises on every call.
    publishMidiBindings();
}

void QuillarbetProcessor::armMidiLearn (int target)
{
    // Any index outside the list disarms. No lock is needed because the value is atomic; the audio
    // thread sets it back to -1 when a press claims it.
    midiLearn.learnTarget.store (isTarget (target) ? target : -1);
    ++midiChangeCount;
}

juce::var QuillarbetProcessor::getMidiLearnState() const
{
    const juce::ScopedLock lock (stateLock);
    juce::Array<juce::var> bindings;

    for (const auto& b : midiBindings)
    {
        // The juce::var made from this pointer below shares ownership by reference count, so there
        // is no delete.
        auto* binding = new juce::DynamicObject();
        binding->setProperty ("target", targetId (b.target));
        binding->setProperty ("label", describeMidiControl (b));
        binding->setProperty ("mode", b.mode);
        bindings.add (juce::var (binding));
    }

    auto* state = new juce::DynamicObject();
    // Empty when nothing is armed. This can already be so just before the new binding appears in
    // the list, because the audio thread disarms first and the event is applied later.
    state->setProperty ("learning", targetId (midiLearn.learnTarget.load()));
    state->setProperty ("bindings", bindings);
    return juce::var (state);
}

bool QuillarbetProcessor::hasMidiBinding (const juce::String& target) const
{
    const juce::ScopedLock lock (stateLock);
    const int index = findMidiTarget (target);
    return std::any_of (midiBindings.begin(), midiBindings.end(),
                        [index] (const MidiBinding& b) { return b.target == index; });
}

void QuillarbetProcessor::stepPresetFromMidi (int direction)
{
    // A pedal press has nowhere to show a message; the page's box shows the new preset
    // through presetChangeCount.
    quillarbet::stepPreset (*this, direction);
}

// The MIDI self-test (QB_MIDI_TEST, standalone program only): messages fed into the
// processor's own audio path as if a controller had sent them learn three controls, and
// each press is checked. The state from before the test is put back at the end.

#include "core/Log.h"
#include "core/PluginProcessor.h"

#include <cmath>

namespace
{
// The pause lets a message pass through the audio path and its event be applied before the next
// step checks the result.
constexpr int ticksPerStep = 30; // one step every 300 ms
constexpr int channel = 1;

// The id must name an existing parameter, since the pointer is used directly.
bool isOn (const juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    return parameters.getParameter (id)->getValue() > 0.5f;
}

float valueOf (const juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    return parameters.getParameter (id)->getValue();
}
} // namespace

// Only queues the message; its effect is checked in a later step.
void QuillarbetProcessor::injectMidiMessage (const juce::MidiMessage& message)
{
    const juce::SpinLock::ScopedLockType lock (midiTestLock);
    midiTestMessages.push_back (message);
}

void QuillarbetProcessor::reportMidiCheck (bool passed, const juce::String& description)
{
    quillarbet::writeLogLine ("midi test: " + juce::String (passed ? "PASS " : "FAIL ") + description);

    if (!passed)
        ++midiTestFailures;
}

void QuillarbetProcessor::runMidiSelfTest()
{
    if (!midiTestActive.load())
        return;

    // The counter is raised before the test, so the first step runs on tick 30 and the next on
    // tick 60.
    if (++midiTestTicks % ticksPerStep != 0)
        return;

    // Held for the whole step; the binding methods called below take the same lock again, which a
    // re-entrant lock allows.
    const juce::ScopedLock lock (stateLock);
    const auto controller = [this] (int value)
    { injectMidiMessage (juce::MidiMessage::controllerEvent (channel, 80, value)); };
    const auto arm = [this] (const char* target) { armMidiLearn (findMidiTarget (target)); };
    const auto loadState = [this] (const juce::MemoryBlock& state)
    { setStateInformation (state.getData(), (int)state.getSize()); };

    // The step number moves on before the case runs. Most cases first check what the previous case
    // sent, then send the next message, so their order matters.
    switch (midiTestStep++)
    {
    case 0:
        midiTestStartState.reset();
        // Taken before anything is armed or learned, so loading it at the end also removes the
        // test's bindings.
        getStateInformation (midiTestStartState);
        arm ("ts_on");
        midiTestSwitchOn = isOn (parameters, "ts_on");
        break;

    case 1:
        // Values above 63 count as a press. This one is used up by learning and leaves the switch
        // alone, so the value stored in step 0 still holds for the check in step 3.
        controller (127);
        break;

    case 2:
        reportMidiCheck (hasMidiBinding ("ts_on"), "learned CC 80 for the left footswitch");
        controller (127);
        break;

    case 3:
        reportMidiCheck (isOn (parameters, "ts_on") != midiTestSwitchOn, "a press toggles it");
        midiTestSwitchOn = isOn (parameters, "ts_on");
        controller (0);
        break;

    case 4:
        reportMidiCheck (isOn (parameters, "ts_on") == midiTestSwitchOn, "the release leaves it (toggle on press)");
        setMidiBindingMode ("ts_on", 1);
        // In follow mode this release must switch the parameter off, whereas the same message in
        // step 3 had to change nothing.
        controller (0);
        break;

    case 5:
        reportMidiCheck (valueOf (parameters, "ts_on") < 0.5f, "follow: CC 0 switches it off");
        controller (127);
        break;

    case 6:
        reportMidiCheck (valueOf (parameters, "ts_on") > 0.5f, "follow: CC 127 switches it on");
        arm ("s1_model");
        injectMidiMessage (juce::MidiMessage::noteOn (channel, 60, (juce::uint8)102));
        break;

    case 7:
        reportMidiCheck (hasMidiBinding ("s1_model"), "learned a note for the step one tape");
        // Read after the learning note, which does not step the selector, and before the next note
        // is queued.
        midiTestSelector = valueOf (parameters, "s1_model");
        injectMidiMessage (juce::MidiMessage::noteOn (channel, 60, (juce::uint8)102));
        // The release must not step again, or the selector would end two positions on instead of
        // one.
        injectMidiMessage (juce::MidiMessage::noteOff (channel, 60, (juce::uint8)0));
        break;

    case 8:
    {
        // The same rule as in applyMidiAction: 0 gives 0.5, 0.5 gives 1, and 1 gives 0.
        const float expected = midiTestSelector > 0.75f ? 0.0f : midiTestSelector + 0.5f;
        reportMidiCheck (std::abs (valueOf (parameters, "s1_model") - expected) <= 0.01f,
                         "the note steps to the next circuit");
        arm ("drawer");
        injectMidiMessage (juce::MidiMessage::programChange (channel, 5));
        break;
    }

    case 9:
        reportMidiCheck (hasMidiBinding ("drawer"), "learned a program change for the drawer");
        // Read before the second program change, so the message that was learned cannot be
        // mistaken for a request.
        midiTestDrawerCount = drawerRequestCount.load();
        injectMidiMessage (juce::MidiMessage::programChange (channel, 5));
        break;

    case 10:
        reportMidiCheck (drawerRequestCount.load() == midiTestDrawerCount + 1,
                         "the program change asks for the drawer");
        midiTestMiddleState.reset();
        // Saved while all three bindings exist and before ts_on is forgotten, so step 11 can show
        // that loading brings it back.
        getStateInformation (midiTestMiddleState);
        forgetMidiBinding ("ts_on");
        reportMidiCheck (!hasMidiBinding ("ts_on"), "forget removes it");
        midiTestSwitchOn = isOn (parameters, "ts_on");
        // Step 6 left the switch on in follow mode, so a binding still alive would turn it off
        // with this 0. A press would prove nothing, as the switch is on already.
        controller (0);
        break;

    case 11:
        reportMidiCheck (isOn (parameters, "ts_on") == midiTestSwitchOn, "a forgotten control ignores its CC");
        loadState (midiTestMiddleState);
        // Checked in the same step as the load, so the binding list must be restored by the time
        // setStateInformation returns.
        reportMidiCheck (hasMidiBinding ("ts_on") && hasMidiBinding ("s1_model") && hasMidiBinding ("drawer"),
                         "the bindings come back with the saved state");
        break;

    // Step 12 restores the starting state and clears the active flag, after which further ticks
    // return at once.
    default:
        loadState (midiTestStartState);
        quillarbet::writeLogLine ("midi test: " + (midiTestFailures == 0
                                                       ? juce::String ("all passed")
                                                       : juce::String (midiTestFailures) + " failed"));
        midiTestActive.store (false);
        break;
    }
}

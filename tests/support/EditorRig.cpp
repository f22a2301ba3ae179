// The real processor with the real editor, serving the real page to a browser test
// (a page rig, PageRig.h). The editor's own web view finds no screen and stays empty:
// the test's browser is the page. Its timer is stopped, so the test decides when the
// editor ticks.
//
// Commands, one JSON object a line:
//   {"tick": n}                     runs the editor's timer callback n times
//   {"allocations": n}              the same, giving the heap allocations those ticks made
//   {"timer": ms}                   runs the editor's own timer at that interval (0 stops it)
//   {"marker": value}               sends the event "marker" through the editor's view
//   {"visible": bool}               shows or hides the editor's web view
//   {"set": id, "value": v}         sets a parameter as the host does ("nan", "inf" allowed)
//   {"param": id}                   a parameter's normalised value
//   {"peaks": [in, out]}            raises the processor's input and output peaks
//   {"peeks": true}                 the two peaks as they stand, not taken
//   {"count": name}                 raises a change counter: midi, drawer, slot, preset, mods
//   {"learn": index}                arms a MIDI-learn target (-1: none)
//   {"midi": [[b0, b1, b2], ...]}   one audio block with these MIDI messages, then one
//                                   tick of the processor's timer; the MIDI-learn state
//   {"mod": id, "value": v}         sets a mod as a state load does
//   {"edited": bool}                makes a preset current and edited (or neither)
//   {"property": name}              a state property as text, null when absent
//   {"host": true}                  what the host has heard since it was last asked:
//                                   [{"gesture": id, "begin": bool} or {"changed": id}]
//   {"prepare": [rate, block]}      prepares the processor as a host does, stereo in and out
//   {"play": n, "level": x}         n blocks of the prepared size of a 196 Hz sine at that
//                                   peak level, as the audio thread would run them
//   {"late": n, "worst": load}      counts n late blocks and raises the worst block's load,
//                                   as a block that ran late does
//   {"restart": row}                counts a restart of that board row, as the board does
//   {"stats": true}                 the processor's load statistics as they stand:
//                                   {"used", "available", "late", "stages": [ns per row]}

#include "AllocationCounter.h"
#include "PageRig.h"

#include "core/Mods.h"
#include "core/PluginProcessor.h"
#include "core/PresetLibrary.h"
#include "editor/PluginEditor.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace
{

/** Hears the processor as a host does; message thread only. */
class HostEars : public juce::AudioProcessorListener
{
  public:
    juce::Array<juce::var> heard;

    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float) override
    {
        heard.add (entry ("changed", processor, index));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index) override
    {
        heard.add (gesture (processor, index, true));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index) override
    {
        heard.add (gesture (processor, index, false));
    }

  private:
    static juce::String idOf (juce::AudioProcessor* processor, int index)
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor->getParameters()[index]))
            return withId->paramID;

        return juce::String (index);
    }

    static juce::DynamicObject* entry (const char* kind, juce::AudioProcessor* processor, int index)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty (kind, idOf (processor, index));
        return object;
    }

    static juce::var gesture (juce::AudioProcessor* processor, int index, bool begin)
    {
        auto* object = entry ("gesture", processor, index);
        object->setProperty ("begin", begin);
        return object;
    }
};

float valueFrom (const juce::var& value)
{
    const auto text = value.toString().trim().toLowerCase();

    if (text == "nan")
        return std::numeric_limits<float>::quiet_NaN();

    if (text == "inf")
        return std::numeric_limits<float>::infinity();

    return (float)(double)value;
}

void raise (std::atomic<float>& peak, float value)
{
    peak.store (juce::jmax (peak.load(), value));
}

} // namespace

int main()
{
    // No screen: the editor's own web view must not load the page as a second client,
    // and X would otherwise fall back to display :0, whoever's that is. No X server
    // listens on this display number (nor could one on its TCP port).
    setenv ("DISPLAY", ":65000", 1);
    unsetenv ("WAYLAND_DISPLAY");

    const juce::ScopedJuceInitialiser_GUI juce;

    std::unique_ptr<QuillarbetProcessor> processor;
    std::unique_ptr<QuillarbetEditor> editor;
    HostEars host;
    juce::int64 playedSamples = 0;

    const auto start = [&]
    {
        processor = std::make_unique<QuillarbetProcessor>();
        processor->addListener (&host);
        editor.reset (dynamic_cast<QuillarbetEditor*> (processor->createEditor()));
        editor->stopTimer();
        return editor->getBrowser().getResourceProviderRoot();
    };

    const auto finish = [&]
    {
        editor.reset();

        if (processor != nullptr)
            processor->removeListener (&host);

        processor.reset();
    };

    const auto parameter = [&] (const juce::var& id) -> juce::RangedAudioParameter&
    {
        if (auto* found = processor->parameters.getParameter (id.toString()))
            return *found;

        throw std::invalid_argument ("no parameter " + id.toString().toStdString());
    };

    const auto drive = [&] (const juce::var& command) -> juce::var
    {
        if (command.hasProperty ("tick"))
        {
            for (int i = 0; i < (int)command["tick"]; ++i)
                editor->timerCallback();

            return true;
        }

        if (command.hasProperty ("allocations"))
        {
            ScopedAllocationCount count;

            for (int i = 0; i < (int)command["allocations"]; ++i)
                editor->timerCallback();

            return (int)count.count();
        }

        if (command.hasProperty ("timer"))
        {
            if (const int ms = command["timer"]; ms > 0)
                editor->startTimer (ms);
            else
                editor->stopTimer();

            return true;
        }

        if (command.hasProperty ("marker"))
        {
            editor->getBrowser().emitEventIfBrowserIsVisible ("marker", command["marker"]);
            return true;
        }

        if (command.hasProperty ("visible"))
        {
            editor->getBrowser().setVisible ((bool)command["visible"]);
            return editor->getBrowser().isVisible();
        }

        if (command.hasProperty ("set"))
        {
            // As a host's automation arrives: the value, then the listeners.
            auto& target = parameter (command["set"]);
            const float value = valueFrom (command["value"]);
            target.setValue (value);
            target.sendValueChangedMessageToListeners (value);
            return target.getValue();
        }

        if (command.hasProperty ("param"))
            return parameter (command["param"]).getValue();

        if (command.hasProperty ("peaks"))
        {
            raise (processor->inputPeak, (float)command["peaks"][0]);
            raise (processor->outputPeak, (float)command["peaks"][1]);
            return true;
        }

        if (command.hasProperty ("peeks"))
            return juce::Array<juce::var>{processor->inputPeak.load(), processor->outputPeak.load()};

        if (command.hasProperty ("count"))
        {
            const auto name = command["count"].toString();
            std::atomic<int>* counter = name == "midi"     ? &processor->midiChangeCount
                                        : name == "drawer" ? &processor->drawerRequestCount
                                        : name == "slot"   ? &processor->slotChangeCount
                                        : name == "preset" ? &processor->presetChangeCount
                                        : name == "mods"   ? &processor->modsChangeCount
                                                           : nullptr;
            if (counter == nullptr)
                throw std::invalid_argument ("no counter " + name.toStdString());

            return ++*counter;
        }

        if (command.hasProperty ("learn"))
        {
            processor->midiLearn.learnTarget.store ((int)command["learn"]);
            return true;
        }

        if (command.hasProperty ("midi"))
        {
            juce::AudioBuffer<float> audio (2, 64);
            audio.clear();
            juce::MidiBuffer block;
            int position = 0;

            for (const auto& bytes : *command["midi"].getArray())
                block.addEvent (juce::MidiMessage ((int)bytes[0], (int)bytes[1], (int)bytes[2]), position++);

            processor->processBlock (audio, block);
            processor->timerCallback();
            return processor->getMidiLearnState();
        }

        if (command.hasProperty ("mod"))
        {
            processor->setModValue (findModIndex (command["mod"].toString()), (double)command["value"]);
            return processor->getModsState();
        }

        if (command.hasProperty ("edited"))
        {
            const bool edited = command["edited"];
            processor->presetPath = edited ? quillarbet::getPresetRoot().getChildFile ("User/rig.xml") : juce::File();
            processor->presetEditedFlag = edited;
            return processor->isPresetEdited();
        }

        if (command.hasProperty ("property"))
        {
            const juce::ScopedLock lock (processor->stateLock);
            const juce::Identifier name (command["property"].toString());
            const auto& state = processor->parameters.state;
            return state.hasProperty (name) ? juce::var (state.getProperty (name).toString()) : juce::var();
        }

        if (command.hasProperty ("host"))
            return std::exchange (host.heard, {});

        if (command.hasProperty ("prepare"))
        {
            const double rate = command["prepare"][0];
            const int block = command["prepare"][1];
            processor->setRateAndBufferSizeDetails (rate, block);
            processor->prepareToPlay (rate, block);
            return processor->getLatencySamples();
        }

        if (command.hasProperty ("play"))
        {
            const int block = processor->getBlockSize();
            const double rate = processor->getSampleRate();
            const float level = command["level"];
            juce::AudioBuffer<float> audio (2, block);
            juce::MidiBuffer midi;

            for (int b = 0; b < (int)command["play"]; ++b)
            {
                for (int i = 0; i < block; ++i)
                {
                    const auto t = (double)(playedSamples++) / rate;
                    const float x = level * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * t);
                    audio.setSample (0, i, x);
                    audio.setSample (1, i, x);
                }

                processor->processBlock (audio, midi);
            }

            return processor->blockCount.load();
        }

        if (command.hasProperty ("late"))
        {
            processor->lateBlocks += (int)command["late"];
            raise (processor->worstLoad, (float)command["worst"]);
            return processor->lateBlocks.load();
        }

        if (command.hasProperty ("restart"))
            return ++processor->stageStats[(int)command["restart"] & 3].resets;

        if (command.hasProperty ("stats"))
        {
            auto* stats = new juce::DynamicObject();
            stats->setProperty ("used", (juce::int64)processor->cpuNanosUsed.load());
            stats->setProperty ("available", (juce::int64)processor->cpuNanosAvailable.load());
            stats->setProperty ("late", processor->lateBlocks.load());
            juce::Array<juce::var> stages;

            for (const auto& stage : processor->stageStats)
                stages.add ((juce::int64)stage.cpuNanoseconds.load());

            stats->setProperty ("stages", stages);
            return stats;
        }

        throw std::invalid_argument ("unknown command");
    };

    return quillarbet::test::runPageRig (start, drive, finish);
}

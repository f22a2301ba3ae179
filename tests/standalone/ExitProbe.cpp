// A process that hosts a plug-in in the amp slot and then ends, for exit_handler_test.py
// and amp_restore_test.py:
//
//     qb_exit_probe BUNDLE STATUS plain|hooked [STATE FILE]
//
// It loads the bundle into a standalone processor's slot twice (two instances), prints
// the load's result, writes the processor's state to the state file when one is named,
// tears the processor and JUCE down, and returns STATUS from main. "hooked" sets the
// slot's hook as the standalone program's start-up does. A static object made first
// prints "static clean-up ran" when the exit-time clean-up reaches it.
#include "core/PluginProcessor.h"
#include "slot/HostedInstanceHook.h"
#include "standalone/platform/ExitWithoutCleanup.h"

#include <cstdio>
#include <cstring>

namespace
{
struct CleanUpWitness
{
    ~CleanUpWitness() { std::printf ("static clean-up ran\n"); }
};
} // namespace

int main (int argc, char** argv)
{
    static CleanUpWitness witness;

    if (argc != 4 && argc != 5)
        return 64;

    const int status = std::atoi (argv[2]);

    if (std::strcmp (argv[3], "hooked") == 0)
        quillarbet::setHostedInstanceHook (&registerExitWithoutCleanup);

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        auto processor = std::make_unique<QuillarbetProcessor>();

        juce::OwnedArray<juce::PluginDescription> types;
        juce::VST3PluginFormat().findAllTypesForFile (types, juce::String::fromUTF8 (argv[1]));

        for (int i = 0; i < 2; ++i)
        {
            const auto result = types.isEmpty() ? juce::String ("no plug-in") : processor->loadSlotPlugin (*types[0]);
            std::printf ("load: %s\n", result.isEmpty() ? "ok" : result.toRawUTF8());
        }

        if (argc == 5)
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            juce::File::getCurrentWorkingDirectory()
                .getChildFile (juce::String::fromUTF8 (argv[4]))
                .replaceWithData (state.getData(), state.getSize());
        }

        processor.reset();
    }

    return status;
}

// A process that hosts plug-ins in the amp slot and then ends, for exit_handler_test.py
// and amp_restore_test.py:
//
//     qb_exit_probe STATUS plain|hooked STATE_FILE|- BUNDLE...
//
// It loads each bundle in turn into a standalone processor's slot and prints each load's
// result, writes the processor's state to the state file (unless "-"), destroys the
// processor and ends with STATUS. "hooked" goes as the standalone program does: the
// slot's hook set at the start, and endIfPluginsWereHosted while JUCE is still up;
// "plain" shuts JUCE down and returns STATUS from main. A static object made first prints
// "static clean-up ran" when the exit-time clean-up reaches it.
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

    if (argc < 5)
        return 64;

    const int status = std::atoi (argv[1]);
    const bool hooked = std::strcmp (argv[2], "hooked") == 0;

    if (hooked)
        quillarbet::setHostedInstanceHook (&registerExitWithoutCleanup);

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        auto processor = std::make_unique<QuillarbetProcessor>();

        for (int i = 4; i < argc; ++i)
        {
            juce::OwnedArray<juce::PluginDescription> types;
            juce::VST3PluginFormat().findAllTypesForFile (types, juce::String::fromUTF8 (argv[i]));
            const auto result = types.isEmpty() ? juce::String ("no plug-in") : processor->loadSlotPlugin (*types[0]);
            std::printf ("load: %s\n", result.isEmpty() ? "ok" : result.toRawUTF8());
        }

        if (std::strcmp (argv[3], "-") != 0)
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            juce::File::getCurrentWorkingDirectory()
                .getChildFile (juce::String::fromUTF8 (argv[3]))
                .replaceWithData (state.getData(), state.getSize());
        }

        processor.reset();

        if (hooked)
            endIfPluginsWereHosted (status);
    }

    return status;
}

#include "standalone/platform/ScanChildStart.h"

#include "slot/ScanCommand.h"

#include <juce_audio_processors/juce_audio_processors.h>
// After the processors' header, which it needs.
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

namespace
{
/** Builds the processor once JUCE is up (JUCE also keeps the command line from here, for
    the processor to read); quits with code 1 if the processor returns. */
class ScanChildApplication final : public juce::JUCEApplicationBase
{
  public:
    const juce::String getApplicationName() override { return "Quillarbet"; }
    const juce::String getApplicationVersion() override { return {}; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        processor = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);
        setApplicationReturnValue (1);
        quit();
    }

    void shutdown() override { processor.reset(); }
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

  private:
    std::unique_ptr<juce::AudioProcessor> processor;
};

juce::JUCEApplicationBase* createScanChildApplication()
{
    return new ScanChildApplication();
}
} // namespace

bool isScanChildStart (int argc, const char* const* argv)
{
    juce::StringArray parameters;

    for (int i = 1; i < argc; ++i)
        parameters.add (juce::CharPointer_UTF8 (argv[i]));

    return quillarbet::readScanCommand (parameters).has_value();
}

int runScanChild (int argc, const char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createScanChildApplication;
    return juce::JUCEApplicationBase::main (argc, argv);
}

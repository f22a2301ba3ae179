// The audio actions and state of the page's sheet on JUCE's standalone holder.
#include "standalone/StandaloneAudio.h"

#include "standalone/AudioSelfTest.h"
#include "standalone/AudioSettings.h"
#include "standalone/StandaloneHolder.h"

namespace quillarbet
{

namespace
{
    // The target holds references into the holder, the lambda included, so it is built afresh for
    // each call and must not outlive the holder.
    AudioSetupTarget targetOf (juce::StandalonePluginHolder& holder)
    {
        return {holder.deviceManager, holder.processor.get(),
                [&holder]
                {
                    holder.getMuteInputValue() = false;
                    holder.showAudioSettingsDialog();
                }};
    }
} // namespace

juce::var handleAudioAction (const juce::String& key, const juce::var& value, const juce::var& secondValue)
{
    auto* holder = findStandaloneHolder();

    if (holder == nullptr)
        return {};

    auto target = targetOf (*holder);
    return applyAudioAction (target, key, value, secondValue);
}

juce::var buildAudioState()
{
    auto* holder = findStandaloneHolder();
    return holder != nullptr ? describeAudioSetup (targetOf (*holder)) : juce::var();
}

AudioTest::~AudioTest()
{
    // Stopped here, before the members are destroyed, so that no later tick can reach steps.
    stopTimer();
}

void AudioTest::timerCallback()
{
    // Without a holder the tick does nothing and the timer keeps running, so the same step is
    // tried again next time.
    if (auto* holder = findStandaloneHolder())
    {
        auto target = targetOf (*holder);
        steps.runStep (target);

        // Asked after the step, so the last step ends the timer in its own tick.
        if (steps.finished())
            stopTimer();
    }
}

} // namespace quillarbet

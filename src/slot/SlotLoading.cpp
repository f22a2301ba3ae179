// Loading, swapping, unloading and retiring the amp slot's instance. All on the message
// thread; the audio thread meets the instance only under slotAudioLock, which the swap
// holds just long enough to exchange the pointer.
#include "core/PluginProcessor.h"
#include "slot/HostedInstanceHook.h"
#include "slot/PluginId.h"
#include "slot/SlotLayout.h"

#include <utility>

namespace
{
constexpr double defaultSlotRate = 48000.0;
constexpr int defaultSlotBlockSize = 512;
constexpr int retiredLifeMs = 5000;
} // namespace

juce::String QuillarbetProcessor::loadSlotPlugin (const juce::PluginDescription& description)
{
    if (onSlotPluginChanging)
        onSlotPluginChanging();

    const auto rate = [this] { return slotPrepareRate > 0.0 ? slotPrepareRate : defaultSlotRate; };
    const auto blockSize = [this] { return slotPrepareBlockSize >= 1 ? slotPrepareBlockSize : defaultSlotBlockSize; };

    juce::String error;
    auto instance = formatManager.createPluginInstance (description, rate(), blockSize(), error);

    if (instance == nullptr)
        return error.isNotEmpty() ? error : "could not open " + description.name;

    if (wrapperType == wrapperType_Standalone)
        quillarbet::callHostedInstanceHook();

    instance->disableNonMainBuses();
    quillarbet::chooseSlotLayout (*instance);

    const auto refusal = quillarbet::slotChannelRefusal (description.name, instance->getTotalNumInputChannels(),
                                                         instance->getTotalNumOutputChannels());

    if (refusal.isNotEmpty())
    {
        releaseSlotPluginLater (std::move (instance));
        return refusal;
    }

    // Prepared before the audio thread can reach it, at the values of a prepare that may
    // have come meanwhile.
    instance->setRateAndBufferSizeDetails (rate(), blockSize());
    instance->prepareToPlay (rate(), blockSize());

    std::unique_ptr<juce::AudioPluginInstance> previous;

    {
        const juce::ScopedLock instanceLock (slotInstanceLock);
        const juce::ScopedLock audioLock (slotAudioLock);
        previous = std::exchange (slotPlugin, std::move (instance));
    }

    releaseSlotPluginLater (std::move (previous));
    addRecentPlugin (description);
    updateLatency();
    ++slotChangeCount;
    return {};
}

void QuillarbetProcessor::unloadSlotPlugin()
{
    if (onSlotPluginChanging)
        onSlotPluginChanging();

    std::unique_ptr<juce::AudioPluginInstance> previous;

    {
        const juce::ScopedLock instanceLock (slotInstanceLock);
        const juce::ScopedLock audioLock (slotAudioLock);
        previous = std::move (slotPlugin);
    }

    releaseSlotPluginLater (std::move (previous));
    updateLatency();
    ++slotChangeCount;
}

void QuillarbetProcessor::releaseSlotPluginLater (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    if (instance == nullptr)
        return;

    // Out of the audio thread's reach: it left the slot under the audio lock, or never
    // entered it.
    instance->releaseResources();
    retiredSlotPlugins.push_back (std::move (instance));

    juce::Timer::callAfterDelay (retiredLifeMs,
                                 [this, alive = aliveFlag]
                                 {
                                     if (*alive)
                                         deleteRetiredSlotPlugin();
                                 });
}

void QuillarbetProcessor::deleteRetiredSlotPlugin()
{
    // One deletion for each retirement, in the order they were scheduled: the oldest.
    if (!retiredSlotPlugins.empty())
        retiredSlotPlugins.erase (retiredSlotPlugins.begin());
}

juce::String QuillarbetProcessor::getSlotPluginName() const
{
    const juce::ScopedLock instanceLock (slotInstanceLock);
    return slotPlugin != nullptr ? slotPlugin->getName() : juce::String();
}

juce::String QuillarbetProcessor::slotPluginId() const
{
    const juce::ScopedLock instanceLock (slotInstanceLock);
    return slotPlugin != nullptr ? quillarbet::makePluginId (slotPlugin->getPluginDescription()) : juce::String();
}

/*
 * Builds up the bridge's settings by value: each call copies the current options, changes one
 * setting in the copy and returns it, so calls can be chained and the object they start from stays
 * as it was.
 */
#include "WebBridge.h"

namespace quillarbet
{

WebBridge::Options WebBridge::Options::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.nativeIntegration = enabled;
    return copy;
}

WebBridge::Options WebBridge::Options::withNativeFunction (const juce::Identifier& name, NativeFunction callback) const
{
    auto copy = *this;
    // A callback given under a name already present replaces the earlier one.
    copy.functions[name] = std::move (callback);
    return copy;
}

WebBridge::Options WebBridge::Options::withResourceProvider (ResourceProvider newProvider) const
{
    auto copy = *this;
    copy.provider = std::move (newProvider);
    return copy;
}

WebBridge::Options WebBridge::Options::withLogFunction (LogFunction log) const
{
    auto copy = *this;
    copy.logFunction = std::move (log);
    return copy;
}

} // namespace quillarbet

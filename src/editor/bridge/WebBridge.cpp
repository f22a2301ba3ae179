#include "WebBridge.h"

namespace quillarbet
{

struct WebBridge::Core
{
    Options options;
    std::function<bool()> isBrowserVisible;
};

WebBridge::WebBridge (Options options, std::function<bool()> isBrowserVisible)
    : core (std::make_shared<Core> (Core { std::move (options), std::move (isBrowserVisible) }))
{
}

WebBridge::~WebBridge()
{
    stop();
}

void WebBridge::stop() {}

bool WebBridge::isRunning() const noexcept { return false; }

juce::String WebBridge::getResourceProviderRoot() const { return {}; }

bool WebBridge::isAllowedPageUrl (const juce::String&) const { return false; }

void WebBridge::emitEventIfBrowserIsVisible (const juce::Identifier&, const juce::var&) {}

void WebBridge::markPageReady() {}

int WebBridge::getPort() const noexcept { return 0; }

} // namespace quillarbet

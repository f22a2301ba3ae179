#include "editor/PageBrowser.h"

namespace quillarbet
{

PageBrowser::PageBrowser (const juce::WebBrowserComponent::Options& browserOptions, WebBridge::Options bridgeOptions)
    : juce::WebBrowserComponent (browserOptions), bridge (std::move (bridgeOptions), [this] { return isVisible(); })
{
}

PageBrowser::~PageBrowser()
{
    // No call or event may reach the page's handlers once the view starts closing.
    bridge.stop();
}

juce::String PageBrowser::getResourceProviderRoot() const
{
    return bridge.getResourceProviderRoot();
}

void PageBrowser::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
{
    bridge.emitEventIfBrowserIsVisible (eventId, object);
}

bool PageBrowser::pageAboutToLoad (const juce::String& newURL)
{
    return bridge.isAllowedPageUrl (newURL);
}

} // namespace quillarbet

#pragma once

#include "editor/bridge/WebBridge.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace quillarbet
{

/** The web view with the page's bridge beside it: the bridge starts with the
    component and stops before the web view closes. It navigates only to the bridge's
    own root; every other address (links, redirects, error pages) is refused.
    Message thread only. */
class PageBrowser : public juce::WebBrowserComponent
{
  public:
    PageBrowser (const juce::WebBrowserComponent::Options& browserOptions, WebBridge::Options bridgeOptions);
    ~PageBrowser() override;

    /** The page's root address; empty when the bridge could not start. */
    juce::String getResourceProviderRoot() const;

    /** Sends the event to a ready page while this component is visible (its own flag); dropped otherwise. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object);

    /** The page's transport, for the native functions that mark the page ready. */
    WebBridge& getBridge() noexcept { return bridge; }

    bool pageAboutToLoad (const juce::String& newURL) override;

  private:
    WebBridge bridge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageBrowser)
};

} // namespace quillarbet

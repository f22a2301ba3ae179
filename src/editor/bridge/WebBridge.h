#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillarbet
{

/** The page's way to the native side: a small HTTP server on 127.0.0.1, on a port the
    system picks, every route under a random 128-bit token. It serves the page's files
    through a resource provider, runs the page's native-function calls (POSTs of JSON)
    on the message thread and pushes events to the page on one Server-Sent Events
    stream. The page side is juce.js, which gives the page getNativeFunction and
    window.__JUCE__.backend.

    The shape follows JUCE 8's web-view API (Options with withNativeFunction and
    withResourceProvider, getResourceProviderRoot, emitEventIfBrowserIsVisible), so a
    web browser component can forward to it and the editor reads as if that API were
    there. The bridge itself knows nothing of the component or of what the functions do.

    Guarantees:
    - every call is answered exactly once; calls run in the order the page made them
      (juce.js numbers them), also when they arrive on several connections at once;
    - native functions and events run on the message thread; no network I/O happens there;
    - an event reaches a page only after the owner has marked that page ready
      (markPageReady, from inside one of its calls) and only while the browser is visible;
      otherwise it is dropped, never queued;
    - the server has stopped, and no handler runs any more, once stop() or the destructor
      has returned.

    Construct, use and destroy on the message thread. */
class WebBridge
{
  public:
    /** A file for the page: its bytes and its MIME type (with charset where wanted). */
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    using NativeFunctionArgs = juce::Array<juce::var>;

    /** Answers a call. Call it exactly once, on any thread, now or later; further calls
        are ignored, and a completion destroyed without being called answers null. */
    using NativeFunctionCompletion = std::function<void (juce::var)>;

    /** Runs on the message thread with the call's positional arguments. */
    using NativeFunction = std::function<void (const NativeFunctionArgs&, NativeFunctionCompletion)>;

    /** Given the path below the root ("/" for the root itself, else e.g. "/app.js",
        query included), returns the file or nothing (the page gets 404). Runs on a
        server thread, never the message thread: it must only read immutable data. */
    using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;

    /** Receives the bridge's own diagnostic lines (never holding the token). Any thread. */
    using LogFunction = std::function<void (const juce::String& line)>;

    /** What the bridge serves and runs. Each with... returns a changed copy. */
    class Options
    {
      public:
        /** Without it the page sees no native functions and gets no events. */
        Options withNativeIntegrationEnabled (bool enabled = true) const;

        /** Registers a native function under its name; a second one of the same name
            replaces the first. */
        Options withNativeFunction (const juce::Identifier& name, NativeFunction callback) const;

        /** The page's files. Without a provider every file is 404. */
        Options withResourceProvider (ResourceProvider provider) const;

        /** Where the bridge's diagnostic lines go; without it they are dropped. */
        Options withLogFunction (LogFunction log) const;

        bool getNativeIntegrationsEnabled() const noexcept { return nativeIntegration; }
        const std::map<juce::Identifier, NativeFunction>& getNativeFunctions() const noexcept { return functions; }
        const ResourceProvider& getResourceProvider() const noexcept { return provider; }
        const LogFunction& getLogFunction() const noexcept { return logFunction; }

      private:
        bool nativeIntegration = false;
        std::map<juce::Identifier, NativeFunction> functions;
        ResourceProvider provider;
        LogFunction logFunction;
    };

    /** Starts the server at once. isBrowserVisible is asked on the message thread by
        emitEventIfBrowserIsVisible; without it the browser counts as visible. When the
        server cannot start, isRunning() is false, the root is empty and a line is logged. */
    explicit WebBridge (Options options, std::function<bool()> isBrowserVisible = {});

    /** Stops the server (see stop). */
    ~WebBridge();

    /** Stops listening, closes every connection, answers calls still waiting with an
        error and waits for the server's threads. Handlers posted but not yet run are
        skipped. Message thread; safe to call twice. */
    void stop();

    /** True between a successful start and stop(). */
    bool isRunning() const noexcept;

    /** The page's root address, "http://127.0.0.1:<port>/<token>/"; the provider answers
        it with path "/". Empty when the server is not running. */
    juce::String getResourceProviderRoot() const;

    /** The check for the web view's pageAboutToLoad: true only for addresses under the
        root (the root itself included) while the server runs. Any thread. */
    bool isAllowedPageUrl (const juce::String& url) const;

    /** Sends the event with its JSON payload to every page marked ready, when the browser
        is visible; otherwise drops it. Message thread. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object);

    /** Marks the page whose native-function call is running now as ready: events reach
        it from now on. A reloaded page is a new page and waits for its own mark. Message
        thread, from inside a native function; anywhere else it does nothing. */
    void markPageReady();

    /** The port the server listens on, 0 when not running. For tests and diagnostics. */
    int getPort() const noexcept;

    struct Core;

  private:
    std::shared_ptr<Core> core;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBridge)
};

} // namespace quillarbet

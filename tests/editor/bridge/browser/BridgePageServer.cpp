// A bridge with a tiny test page, juce.js and test native functions, for the browser
// tests. Prints the page's address on the first line of standard output, then serves
// until standard input closes.

#include "editor/bridge/WebBridge.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <thread>

namespace
{

const char* const testPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bridge test</title>
<script src="juce.js"></script></head>
<body><p id="state">loaded</p></body></html>
)";

std::optional<quillarbet::WebBridge::Resource> makeResource (const juce::String& text, const char* type)
{
    quillarbet::WebBridge::Resource resource;
    resource.mimeType = type;
    const auto* bytes = reinterpret_cast<const std::byte*> (text.toRawUTF8());
    resource.data.assign (bytes, bytes + text.getNumBytesAsUTF8());
    return resource;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: qb_bridge_page_server <path of juce.js>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto script = juce::File (juce::String::fromUTF8 (argv[1])).loadFileAsString();

    if (script.isEmpty())
    {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }

    bool visible = true;      // message thread only
    juce::Array<juce::var> recorded; // message thread only
    std::unique_ptr<quillarbet::WebBridge> bridge;

    const auto options = quillarbet::WebBridge::Options()
        .withNativeIntegrationEnabled()
        .withResourceProvider ([script] (const juce::String& path)
        {
            if (path == "/" || path == "/index.html")
                return makeResource (testPage, "text/html; charset=utf-8");

            if (path == "/juce.js")
                return makeResource (script, "text/javascript; charset=utf-8");

            return std::optional<quillarbet::WebBridge::Resource>();
        })
        .withNativeFunction ("getState", [&] (const auto&, auto completion)
        {
            bridge->markPageReady();
            completion (juce::var (new juce::DynamicObject()));
        })
        .withNativeFunction ("echo", [] (const auto& args, auto completion) { completion (juce::var (args)); })
        .withNativeFunction ("record", [&] (const auto& args, auto completion)
        {
            recorded.add (args[0]);
            completion (recorded.size());
        })
        .withNativeFunction ("recorded", [&] (const auto&, auto completion) { completion (recorded); })
        .withNativeFunction ("later", [] (const auto& args, auto completion)
        {
            // Answers args[0] after args[1] milliseconds.
            juce::Timer::callAfterDelay ((int) args[1], [completion, value = args[0]] { completion (value); });
        })
        .withNativeFunction ("emit", [&] (const auto& args, auto completion)
        {
            completion (true);
            bridge->emitEventIfBrowserIsVisible (juce::Identifier (args[0].toString()), args[1]);
        })
        .withNativeFunction ("setVisible", [&] (const auto& args, auto completion)
        {
            visible = (bool) args[0];
            completion (visible);
        })
        .withLogFunction ([] (const juce::String& line) { std::cerr << line << std::endl; });

    bridge = std::make_unique<quillarbet::WebBridge> (options, [&visible] { return visible; });

    if (! bridge->isRunning())
        return 1;

    std::cout << bridge->getResourceProviderRoot() << std::endl;

    std::thread stdinWatcher ([]
    {
        std::string ignored;

        while (std::getline (std::cin, ignored)) {}

        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    bridge.reset();
    stdinWatcher.join();
    return 0;
}

// A bridge with a tiny test page, juce.js and test native functions, for the browser
// tests of juce.js. A page rig (PageRig.h): the test drives the native side with
//   {"emit": id, "payload": value}   sends an event (emitEventIfBrowserIsVisible)
//   {"visible": bool}                 shows or hides the browser, as the bridge sees it
//   {"recorded": true}                gives what the page's "record" calls recorded

#include "PageRig.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <stdexcept>

namespace
{

using quillarbet::WebBridge;

// The relative script address makes the browser ask for "/juce.js", which the resource provider in
// main answers with the file named on the command line.
const char* const testPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bridge test</title>
<script src="juce.js"></script></head>
<body><p>loaded</p></body></html>
)";

// Copies the text's UTF-8 bytes without the closing zero, so a character outside ASCII counts as
// several bytes. The optional is always filled here; it matches what the resource provider has to
// return.
std::optional<WebBridge::Resource> makeResource (const juce::String& text, const char* type)
{
    WebBridge::Resource resource;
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

    // A missing file and an empty one both read as an empty string, so either ends the program
    // before a page could load without its script.
    if (script.isEmpty())
    {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }

    // All three on the message thread only.
    bool visible = true;
    juce::Array<juce::var> recorded;
    WebBridge* bridge = nullptr;

    // Builds the bridge and hands its ownership to the caller, keeping only a raw pointer for
    // getState and drive. It therefore has to run before drive handles an "emit", and that pointer
    // is good only while the caller keeps the bridge.
    const auto makeBridge = [&]
    {
        const auto options =
            WebBridge::Options()
                .withNativeIntegrationEnabled()
                .withResourceProvider (
                    [script] (const juce::String& path)
                    {
                        if (path == "/" || path == "/index.html")
                            return makeResource (testPage, "text/html; charset=utf-8");

                        if (path == "/juce.js")
                            return makeResource (script, "text/javascript; charset=utf-8");

                        // An empty optional means that there is no such resource.
                        return std::optional<WebBridge::Resource>();
                    })
                .withNativeFunction ("getState",
                                     [&] (const auto&, auto completion)
                                     {
                                         // The pointer is captured by reference because it is
                                         // still null while these options are built; it is set
                                         // once the bridge exists.
                                         bridge->markPageReady();
                                         completion (juce::var (new juce::DynamicObject()));
                                     })
                .withNativeFunction ("echo", [] (const auto& args, auto completion) { completion (juce::var (args)); })
                .withNativeFunction ("record",
                                     [&] (const auto& args, auto completion)
                                     {
                                         // Answers with the number of values held so far, counting
                                         // this one: the first call gets 1, the second 2.
                                         recorded.add (args[0]);
                                         completion (recorded.size());
                                     })
                .withNativeFunction ("later",
                                     [] (const auto& args, auto completion)
                                     {
                                         // Answers args[0] after args[1] milliseconds.
                                         juce::Timer::callAfterDelay ((int)args[1], [completion, value = args[0]]
                                                                      { completion (value); });
                                     })
                .withLogFunction ([] (const juce::String& line) { std::cerr << line << std::endl; });

        // The callback reads the variable whenever the bridge asks, so a "visible" command needs
        // no further call to the bridge.
        auto made = std::make_unique<WebBridge> (options, [&visible] { return visible; });
        bridge = made.get();
        return made;
    };

    // The keys are tried in this order and the first one present decides: a command with both
    // "emit" and "visible" only emits. For "recorded" its presence counts, not its value.
    const auto drive = [&] (const juce::var& command) -> juce::var
    {
        if (command.hasProperty ("emit"))
        {
            // A command without "payload" sends a void value.
            bridge->emitEventIfBrowserIsVisible (juce::Identifier (command["emit"].toString()), command["payload"]);
            return true;
        }

        if (command.hasProperty ("visible"))
        {
            visible = (bool)command["visible"];
            return visible;
        }

        if (command.hasProperty ("recorded"))
            return recorded;

        throw std::invalid_argument ("unknown command");
    };

    return quillarbet::test::runPageRig (makeBridge, drive);
}

/*
 * Splits the work between two threads: a reader blocks on standard input while the calling thread
 * runs the message loop. The reader posts each parsed command to that loop and waits for its
 * reply, so commands never overlap. End of input posts the shutdown, which stops the loop and lets
 * the caller join the reader. The bridge overload only supplies start and finish callbacks.
 */
#include "PageRig.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <string>
#include <thread>

namespace quillarbet::test
{

namespace
{
    juce::var errorReply (const juce::String& message)
    {
        auto* error = new juce::DynamicObject();
        error->setProperty ("error", message);
        return juce::var (error);
    }
} // namespace

int runPageRig (std::function<juce::String()> start, std::function<juce::var (const juce::var& command)> drive,
                std::function<void()> finish)
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto root = start();

    if (root.isEmpty())
    {
        // Also runs after a failed start, so a bridge that was built but isn't running is
        // destroyed here.
        finish();
        return 1;
    }

    std::cout << root << std::endl;

    std::thread commands (
        [&]
        {
            std::string line;

            while (std::getline (std::cin, line))
            {
                juce::var command;
                // This reply stands unless parsing succeeds and the callback replaces it.
                juce::var reply = errorReply ("a command is one line of JSON");

                if (juce::JSON::parse (juce::String::fromUTF8 (line.c_str()), command).wasOk())
                {
                    juce::WaitableEvent done;
                    juce::MessageManager::callAsync (
                        [&]
                        {
                            try
                            {
                                reply = drive (command);
                            }
                            catch (const std::exception& failure)
                            {
                                reply = errorReply (failure.what());
                            }

                            done.signal();
                        });
                    // The callback holds references to this iteration's locals, so they must
                    // outlive it.
                    done.wait (-1);
                }

                std::cout << juce::JSON::toString (reply, true) << std::endl;
            }

            juce::MessageManager::callAsync (
                [&]
                {
                    finish();
                    messageManager->stopDispatchLoop();
                });
        });

    messageManager->runDispatchLoop();
    // Destroying a thread that is still joinable would terminate the program.
    commands.join();
    return 0;
}

int runPageRig (std::function<std::unique_ptr<WebBridge>()> makeBridge,
                std::function<juce::var (const juce::var& command)> drive)
{
    std::unique_ptr<WebBridge> bridge;

    return runPageRig (
        [&]
        {
            bridge = makeBridge();
            return bridge != nullptr && bridge->isRunning() ? bridge->getResourceProviderRoot() : juce::String();
        },
        std::move (drive), [&] { bridge.reset(); });
}

} // namespace quillarbet::test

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

int runPageRig (std::function<std::unique_ptr<WebBridge>()> makeBridge,
                std::function<juce::var (const juce::var& command)> drive)
{
    auto* messageManager = juce::MessageManager::getInstance();
    auto bridge = makeBridge();

    if (bridge == nullptr || !bridge->isRunning())
        return 1;

    std::cout << bridge->getResourceProviderRoot() << std::endl;

    std::thread commands (
        [&]
        {
            std::string line;

            while (std::getline (std::cin, line))
            {
                juce::var command;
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
                    done.wait (-1);
                }

                std::cout << juce::JSON::toString (reply, true) << std::endl;
            }

            juce::MessageManager::callAsync (
                [&]
                {
                    bridge.reset();
                    messageManager->stopDispatchLoop();
                });
        });

    messageManager->runDispatchLoop();
    commands.join();
    return 0;
}

} // namespace quillarbet::test

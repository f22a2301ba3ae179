#pragma once

#include "BridgeClient.h"

#include "editor/bridge/WebBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace quillarbet::test
{

/** A running bridge with a few native functions of the tests' own, built and destroyed on
    the message thread. Every log line is kept, so the tests can check what was logged. */
class BridgeFixture : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    /** Extra functions for one test, given before start(). */
    WebBridge::Options options;

    /** Builds the bridge from options plus the fixture's functions (SetUp does it; a test
        that changes options calls it again). */
    void start();

    int port() const { return bridge->getPort(); }
    std::string root() const { return bridge->getResourceProviderRoot().toStdString(); }

    /** The path of the root without scheme and host: "/<token>/". */
    std::string rootPath() const;

    /** Opens a page session (what juce.js does when it loads) and gives its id. */
    std::string openSession();

    /** Calls a native function as juce.js would, on a new connection. */
    HttpResponse call (const std::string& session, int sequence, const std::string& name,
                       const juce::var& params = juce::var (juce::Array<juce::var>()));

    /** The result of a 200 answer, parsed. */
    static juce::var resultOf (const HttpResponse& response);

    /** Opens the page's event stream and reads its head. */
    std::unique_ptr<RawConnection> openEvents (const std::string& session);

    void emit (const juce::String& eventId, const juce::var& payload);

    std::vector<juce::String> logLines() const;

    std::unique_ptr<WebBridge> bridge;
    std::atomic<bool> visible{true};
    std::atomic<int> readyCalls{0};

  private:
    mutable std::mutex logMutex;
    std::vector<juce::String> lines;
};

} // namespace quillarbet::test

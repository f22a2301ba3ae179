/*
 * Runs a real bridge for each test and talks to it over HTTP as a page would. The bridge is
 * created, replaced and destroyed on the message thread, while requests go out from the calling
 * thread. A session comes first: openSession gives the id that call and openEvents put in their
 * paths. Log lines gather under logMutex until TearDown searches them for the token.
 */
#include "BridgeFixture.h"

namespace quillarbet::test
{

void BridgeFixture::SetUp()
{
    start();
}

void BridgeFixture::TearDown()
{
    // Read before the reset, because rootPath asks the bridge. The log is searched after it, so
    // lines written during destruction count too.
    const auto token = juce::String (rootPath()).removeCharacters ("/");
    onMessageThread ([this] { bridge.reset(); });

    // Whatever a test did, the token never reaches the log.
    for (const auto& line : logLines())
        EXPECT_FALSE (token.isNotEmpty() && line.contains (token)) << line;
}

void BridgeFixture::start()
{
    auto withFixture = options.withNativeIntegrationEnabled()
                           .withNativeFunction ("ready",
                                                [this] (const auto&, auto completion)
                                                {
                                                    ++readyCalls;
                                                    bridge->markPageReady();
                                                    completion ("ready");
                                                })
                           .withLogFunction (
                               [this] (const juce::String& line)
                               {
                                   const std::lock_guard<std::mutex> scope (logMutex);
                                   lines.push_back (line);
                               });

    onMessageThread (
        [&]
        {
            // The old bridge is gone before the new one is built, so two never run side by side
            // when a test calls start again.
            bridge.reset();
            bridge = std::make_unique<WebBridge> (withFixture, [this] { return visible.load(); });
        });

    ASSERT_TRUE (bridge->isRunning());
}

std::string BridgeFixture::rootPath() const
{
    const auto address = juce::String (root());
    return address.fromFirstOccurrenceOf ("//", false, false).fromFirstOccurrenceOf ("/", true, false).toStdString();
}

std::string BridgeFixture::openSession()
{
    const auto response = httpRequest (port(), "GET", rootPath() + "__juce__/init", pageHeaders (port(), false));
    EXPECT_EQ (response.status, 200);
    return juce::JSON::parse (juce::String (response.body)).getProperty ("session", {}).toString().toStdString();
}

HttpResponse BridgeFixture::call (const std::string& session, int sequence, const std::string& name,
                                  const juce::var& params)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("name", juce::String (name));
    body->setProperty ("params", params);

    // The juce::var made from body takes a reference to the object and frees it afterwards.
    // Session "s" and sequence 1 give a path ending in "__juce__/call/s/1".
    return httpRequest (port(), "POST", rootPath() + "__juce__/call/" + session + "/" + std::to_string (sequence),
                        pageHeaders (port(), true), juce::JSON::toString (juce::var (body), true).toStdString());
}

juce::var BridgeFixture::resultOf (const HttpResponse& response)
{
    EXPECT_EQ (response.status, 200) << response.body;
    return juce::JSON::parse (juce::String (response.body)).getProperty ("result", {});
}

std::unique_ptr<RawConnection> BridgeFixture::openEvents (const std::string& session)
{
    // httpRequest would close its connection on return, so the stream gets one of its own, without
    // "Connection: close", which the caller keeps alive.
    auto connection = std::make_unique<RawConnection> (port());
    connection->sendText ("GET " + rootPath() + "__juce__/events/" + session + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string (port()) + "\r\nAccept: text/event-stream\r\n\r\n");

    // Takes the head off the connection, as readEventData requires; events that arrived with it
    // remain buffered there.
    const auto head = connection->readResponse();
    EXPECT_EQ (head.status, 200);
    EXPECT_EQ (head.headers.at ("content-type"), "text/event-stream");
    return connection;
}

void BridgeFixture::emit (const juce::String& eventId, const juce::var& payload)
{
    onMessageThread ([&] { bridge->emitEventIfBrowserIsVisible (eventId, payload); });
}

std::vector<juce::String> BridgeFixture::logLines() const
{
    const std::lock_guard<std::mutex> scope (logMutex);
    return lines;
}

} // namespace quillarbet::test

#include "BridgeFixture.h"

#include "editor/bridge/PageSessions.h"

namespace quillarbet::test
{
namespace
{

    juce::var payloadOf (const std::optional<std::string>& data, const juce::String& expectedEventId)
    {
        EXPECT_TRUE (data.has_value());

        if (!data.has_value())
            return {};

        const auto message = juce::JSON::parse (juce::String (*data));
        EXPECT_EQ (message.getProperty ("eventId", {}).toString(), expectedEventId) << *data;
        return message.getProperty ("payload", {});
    }

    constexpr int quietMs = 500; // how long a stream must stay silent to count as getting nothing

    /** A loaded page with its event stream open, marked ready (its first call). */
    struct ReadyPage
    {
        std::string session;
        std::unique_ptr<RawConnection> stream;
    };

    class WebBridgeEvents : public BridgeFixture
    {
      protected:
        ReadyPage openReadyPage()
        {
            ReadyPage page{openSession(), nullptr};
            page.stream = openEvents (page.session);
            resultOf (call (page.session, 0, "ready"));
            return page;
        }
    };

    TEST_F (WebBridgeEvents, NothingReachesAPageBeforeItIsMarkedReady)
    {
        const auto session = openSession();
        auto stream = openEvents (session);

        emit ("early", 1);
        EXPECT_EQ (resultOf (call (session, 0, "ready")).toString(), "ready");
        emit ("tick", 2);

        // Frames keep their order, so a first frame "tick" shows that "early" was dropped.
        EXPECT_EQ ((int)payloadOf (stream->readEventData (10000), "tick"), 2);
    }

    TEST_F (WebBridgeEvents, EventsWhileTheBrowserIsHiddenAreDroppedNotQueued)
    {
        const auto page = openReadyPage();
        const auto& stream = page.stream;

        visible = false;
        emit ("meter", "hidden");
        visible = true;
        emit ("meter", "shown");

        EXPECT_EQ (payloadOf (stream->readEventData (10000), "meter").toString(), "shown");
        EXPECT_FALSE (stream->readEventData (quietMs).has_value());
    }

    TEST_F (WebBridgeEvents, PayloadsArriveAsJson)
    {
        const auto page = openReadyPage();
        const auto& stream = page.stream;

        auto* object = new juce::DynamicObject();
        object->setProperty ("text", "two\nlines \"quoted\"");
        object->setProperty ("list", juce::Array<juce::var>{1, 2.5, true});
        emit ("slot", juce::var (object));

        const auto payload = payloadOf (stream->readEventData (10000), "slot");
        EXPECT_EQ (payload.getProperty ("text", {}).toString(), "two\nlines \"quoted\"");
        EXPECT_EQ (payload.getProperty ("list", {}).size(), 3);
    }

    TEST_F (WebBridgeEvents, AReloadedPageWaitsForItsOwnReadyMark)
    {
        const auto first = openReadyPage();
        const auto reloaded = openSession();
        auto reloadedStream = openEvents (reloaded);

        emit ("tick", 1);
        EXPECT_EQ ((int)payloadOf (first.stream->readEventData (10000), "tick"), 1);
        EXPECT_FALSE (reloadedStream->readEventData (quietMs).has_value());

        resultOf (call (reloaded, 0, "ready"));
        emit ("tick", 2);
        EXPECT_EQ ((int)payloadOf (reloadedStream->readEventData (10000), "tick"), 2);
        EXPECT_EQ (readyCalls.load(), 2);
    }

    TEST_F (WebBridgeEvents, AStreamEndsWhenItsSessionIsForgottenForNewerOnes)
    {
        const auto oldest = openReadyPage();
        const auto newer = openReadyPage();

        // Enough page loads after them for the least recently used to be forgotten.
        for (size_t i = 2; i < PageSessions::maxSessions + 1; ++i)
            openSession();

        EXPECT_TRUE (oldest.stream->closedByServer (2000));
        EXPECT_EQ (call (oldest.session, 1, "ready").status, 404);

        emit ("tick", 1);
        EXPECT_EQ ((int)payloadOf (newer.stream->readEventData (10000), "tick"), 1);
    }

    TEST_F (WebBridgeEvents, AStreamOfAnUnknownSessionIsRefused)
    {
        const auto response =
            httpRequest (port(), "GET", rootPath() + "__juce__/events/0123456789abcdef", pageHeaders (port(), false));
        EXPECT_EQ (response.status, 404);
    }

    TEST_F (WebBridgeEvents, WithoutNativeIntegrationThePageSeesNoBridge)
    {
        onMessageThread (
            [&]
            {
                bridge = std::make_unique<WebBridge> (WebBridge::Options().withResourceProvider (
                    [] (const juce::String& path) {
                        return path == "/" ? std::optional<WebBridge::Resource> (WebBridge::Resource{{}, "text/html"})
                                           : std::nullopt;
                    }));
            });

        EXPECT_EQ (httpRequest (port(), "GET", rootPath(), pageHeaders (port(), false)).status, 200);
        EXPECT_EQ (httpRequest (port(), "GET", rootPath() + "__juce__/init", pageHeaders (port(), false)).status, 404);
    }

} // namespace
} // namespace quillarbet::test

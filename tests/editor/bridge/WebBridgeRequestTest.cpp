#include "BridgeFixture.h"

#include <deque>
#include <thread>

namespace quillarbet::test
{
namespace
{

    class WebBridgeRequests : public BridgeFixture
    {
      protected:
        void SetUp() override
        {
            options = options
                          .withResourceProvider (
                              [this] (const juce::String& path) -> std::optional<WebBridge::Resource>
                              {
                                  {
                                      const std::lock_guard<std::mutex> scope (pathMutex);
                                      askedPaths.push_back (path);
                                  }

                                  if (path == "/" || path.startsWith ("/app.js"))
                                  {
                                      const std::string text = path == "/" ? "<html></html>" : "let x;";
                                      WebBridge::Resource resource;
                                      resource.mimeType =
                                          path == "/" ? "text/html; charset=utf-8" : "text/javascript; charset=utf-8";

                                      for (const auto c : text)
                                          resource.data.push_back ((std::byte)c);

                                      return resource;
                                  }

                                  return std::nullopt;
                              })
                          .withNativeFunction ("count", [this] (const auto&, auto completion) { completion (++runs); });

            BridgeFixture::SetUp();
        }

        std::mutex pathMutex;
        std::vector<juce::String> askedPaths;
        std::atomic<int> runs{0};
    };

    TEST_F (WebBridgeRequests, FilesComeFromTheProviderBelowTheRoot)
    {
        const auto page = httpRequest (port(), "GET", rootPath(), pageHeaders (port(), false));
        EXPECT_EQ (page.status, 200);
        EXPECT_EQ (page.body, "<html></html>");
        EXPECT_EQ (page.headers.at ("content-type"), "text/html; charset=utf-8");
        EXPECT_EQ (page.headers.count ("access-control-allow-origin"), 0u);

        const auto script = httpRequest (port(), "GET", rootPath() + "app.js?v=2", pageHeaders (port(), false));
        EXPECT_EQ (script.body, "let x;");

        EXPECT_EQ (httpRequest (port(), "GET", rootPath() + "missing.png", pageHeaders (port(), false)).status, 404);

        const std::lock_guard<std::mutex> scope (pathMutex);
        EXPECT_EQ (askedPaths, (std::vector<juce::String>{"/", "/app.js?v=2", "/missing.png"}));
    }

    TEST_F (WebBridgeRequests, RequestsThatAreNotThePagesOwnAreRefused)
    {
        const auto token = juce::String (rootPath()).removeCharacters ("/").toStdString();
        auto wrongToken = token;
        wrongToken[5] = wrongToken[5] == 'a' ? 'b' : 'a';

        const auto own = pageHeaders (port(), false);
        const auto ownHost = own.at ("Host");
        const auto session = openSession();
        const auto callTarget = rootPath() + "__juce__/call/" + session + "/0";
        const std::string callBody = R"({"name":"count","params":[]})";

        struct Case
        {
            const char* what;
            std::string method, target;
            std::map<std::string, std::string> headers;
            std::string body;
            int status;
        };

        const std::vector<Case> cases{
            {"no token", "GET", "/", own, {}, 404},
            {"token without the slash", "GET", "/" + token, own, {}, 404},
            {"wrong token", "GET", "/" + wrongToken + "/", own, {}, 404},
            {"short token", "GET", "/" + token.substr (0, 31) + "/", own, {}, 404},
            {"token in the query", "GET", "/?" + token, own, {}, 404},
            {"foreign host", "GET", rootPath(), {{"Host", "evil.example:80"}}, {}, 403},
            {"localhost by name", "GET", rootPath(), {{"Host", "localhost:" + std::to_string (port())}}, {}, 403},
            {"no host", "GET", rootPath(), {}, {}, 403},
            {"foreign origin",
             "POST",
             callTarget,
             {{"Host", ownHost}, {"Origin", "http://evil.example"}, {"Content-Type", "application/json"}},
             callBody,
             403},
            {"null origin",
             "POST",
             callTarget,
             {{"Host", ownHost}, {"Origin", "null"}, {"Content-Type", "application/json"}},
             callBody,
             403},
            {"form body",
             "POST",
             callTarget,
             {{"Host", ownHost}, {"Content-Type", "application/x-www-form-urlencoded"}},
             callBody,
             415},
            {"text body", "POST", callTarget, {{"Host", ownHost}, {"Content-Type", "text/plain"}}, callBody, 415},
            {"oversized body",
             "POST",
             callTarget,
             {{"Host", ownHost}, {"Content-Type", "application/json"}, {"Content-Length", "1048577"}},
             {},
             413},
            {"chunked body",
             "POST",
             callTarget,
             {{"Host", ownHost}, {"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}},
             callBody,
             400},
            {"preflight", "OPTIONS", callTarget, own, {}, 405},
            {"write to a file", "PUT", rootPath() + "index.html", own, {}, 405},
        };

        for (const auto& c : cases)
        {
            const auto response = httpRequest (port(), c.method, c.target, c.headers, c.body);
            EXPECT_EQ (response.status, c.status) << c.what;
            EXPECT_EQ (response.headers.count ("access-control-allow-origin"), 0u) << c.what;
        }

        // Not one of them ran the function; the page's own call still does.
        EXPECT_EQ (runs.load(), 0);
        EXPECT_EQ ((int)resultOf (call (session, 1, "count")), 1);

        // Refusals are logged, never with the token (checked for every test on tear-down).
        EXPECT_FALSE (logLines().empty());
    }

    TEST_F (WebBridgeRequests, EveryAnswerForbidsFraming)
    {
        const auto session = openSession();
        const auto own = pageHeaders (port(), false);
        const auto call = [&] (int sequence, const std::string& body)
        {
            return httpRequest (port(), "POST",
                                rootPath() + "__juce__/call/" + session + "/" + std::to_string (sequence),
                                pageHeaders (port(), true), body);
        };

        const auto events = [&]
        {
            RawConnection stream (port());
            stream.sendText ("GET " + rootPath() + "__juce__/events/" + session + " HTTP/1.1\r\n" +
                             "Host: " + own.at ("Host") + "\r\n\r\n");
            return stream.readResponse();
        };

        const auto tooSlow = [&]
        {
            RawConnection silent (port());
            return silent.readResponse();
        };

        const std::vector<std::pair<const char*, HttpResponse>> answers{
            {"file", httpRequest (port(), "GET", rootPath(), own)},
            {"missing file", httpRequest (port(), "GET", rootPath() + "missing.png", own)},
            {"init", httpRequest (port(), "GET", rootPath() + "__juce__/init", own)},
            {"call", call (0, R"({"name":"count","params":[]})")},
            {"failed call", call (1, R"({"name":"noSuchFunction","params":[]})")},
            {"malformed call", call (2, "[")},
            {"events", events()},
            {"no token", httpRequest (port(), "GET", "/", own)},
            {"foreign host", httpRequest (port(), "GET", rootPath(), {{"Host", "evil.example"}})},
            {"request too slow", tooSlow()},
        };

        for (const auto& [what, answer] : answers)
        {
            EXPECT_NE (answer.status, 0) << what;
            EXPECT_EQ (answer.headers.count ("x-frame-options") ? answer.headers.at ("x-frame-options") : "", "DENY")
                << what;
            EXPECT_EQ (answer.headers.count ("content-security-policy") ? answer.headers.at ("content-security-policy")
                                                                        : "",
                       "frame-ancestors 'none'")
                << what;
        }
    }

    TEST_F (WebBridgeRequests, ARequestSentTooSlowlyIsCutOff)
    {
        const auto session = openSession();
        const auto host = "Host: 127.0.0.1:" + std::to_string (port()) + "\r\n";

        // Nothing at all, a head that never ends, and a call whose body stops short: each
        // is answered 408 and closed within the server's time-out, all at once.
        const std::string starts[] = {
            "",
            "GET " + rootPath() + " HTTP/1.1\r\n" + host,
            "POST " + rootPath() + "__juce__/call/" + session + "/0 HTTP/1.1\r\n" + host +
                "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"name\":",
        };

        std::vector<std::thread> clients;

        for (const auto& start : starts)
        {
            clients.emplace_back (
                [&, start]
                {
                    RawConnection slow (port());
                    ASSERT_TRUE (slow.sendText (start));
                    const auto sent = juce::Time::getMillisecondCounter();
                    EXPECT_EQ (slow.readResponse (20000).status, 408) << start;
                    EXPECT_TRUE (slow.closedByServer (5000)) << start;

                    // Without even a request line a client gets about two seconds.
                    if (start.empty())
                    {
                        EXPECT_LT (juce::Time::getMillisecondCounter() - sent, 3500u);
                    }
                });
        }

        for (auto& client : clients)
            client.join();

        // The page's next call still runs.
        EXPECT_EQ ((int)resultOf (call (session, 1, "count")), 1);
    }

    TEST_F (WebBridgeRequests, ClientsWithoutTheTokenCannotKeepThePageOut)
    {
        const auto session = openSession();
        const auto host = "Host: 127.0.0.1:" + std::to_string (port()) + "\r\n";
        std::atomic<bool> attacking{true};

        // What each attacker sends on every connection it opens, then holds the connection
        // (or, for a whole request, has it answered and opens the next).
        const std::string attacks[] = {
            "",
            "GET / HTTP/1.1\r\n" + host,
            "GET /" + std::string (32, '0') + "/ HTTP/1.1\r\n" + host + "\r\n",
        };

        std::vector<std::thread> attackers;

        for (const auto& attack : attacks)
        {
            attackers.emplace_back (
                [&, attack]
                {
                    // Many more connections than the server has slots or room to wait, the
                    // oldest dropped and a new one opened, over and over.
                    std::deque<std::unique_ptr<RawConnection>> held;

                    while (attacking)
                    {
                        auto connection = std::make_unique<RawConnection> (port());
                        connection->sendText (attack);
                        held.push_back (std::move (connection));

                        if (held.size() > 120)
                            held.pop_front();
                    }
                });
        }

        juce::Thread::sleep (500);
        const auto attackStart = juce::Time::getMillisecondCounter();
        int calls = 0;

        // The page's calls, each on a connection of its own, all answered meanwhile.
        while (juce::Time::getMillisecondCounter() - attackStart < 4000)
        {
            const auto response = call (session, calls, "count");
            ASSERT_EQ (response.status, 200) << "call " << calls;
            EXPECT_EQ ((int)resultOf (response), ++calls);
            EXPECT_EQ (httpRequest (port(), "GET", rootPath(), pageHeaders (port(), false)).status, 200);
        }

        attacking = false;

        for (auto& attacker : attackers)
            attacker.join();

        const auto seconds = (juce::Time::getMillisecondCounter() - attackStart) / 1000 + 1;

        // Thousands of refusals, logged at most once a second, with their count.
        juce::Thread::sleep (1500);
        int refusalLines = 0, summaries = 0;

        for (const auto& line : logLines())
        {
            refusalLines += line.contains ("refus") || line.contains ("closed a connection") ? 1 : 0;
            summaries += line.contains (" more refusals since the last line: ") ? 1 : 0;
        }

        EXPECT_GE (summaries, 1);
        EXPECT_LE (refusalLines, (int)seconds + 3);
    }

    TEST_F (WebBridgeRequests, ThePageFindsRoomWhenItsOwnIdleConnectionsFillEverySlot)
    {
        const auto request =
            "GET " + rootPath() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port()) + "\r\n\r\n";
        std::vector<std::unique_ptr<RawConnection>> kept;

        // Each keeps its connection open after its answer. Once every slot is held, each
        // new one closes the one that has waited longest for its next request.
        for (int i = 0; i < 40; ++i)
        {
            kept.push_back (std::make_unique<RawConnection> (port()));
            ASSERT_TRUE (kept.back()->sendText (request));
            EXPECT_EQ (kept.back()->readResponse().status, 200) << "connection " << i;
        }

        EXPECT_TRUE (kept.front()->closedByServer (2000));
        ASSERT_TRUE (kept.back()->sendText (request));
        EXPECT_EQ (kept.back()->readResponse().status, 200);
    }

    TEST_F (WebBridgeRequests, ABodyThatIsRefusedIsReadAwaySoThatTheAnswerArrives)
    {
        const auto session = openSession();
        const auto host = "Host: 127.0.0.1:" + std::to_string (port()) + "\r\n";
        const std::string json = "Content-Type: application/json\r\n";

        // Each sent whole before its answer is read, as a simple client does; larger than
        // what the system's buffers hold for a connection nobody reads from.
        struct Case
        {
            const char* what;
            std::string head;
            size_t bodyBytes;
            int status;
        };

        const std::vector<Case> cases{
            {"call too large", "POST " + rootPath() + "__juce__/call/" + session + "/0 HTTP/1.1\r\n" + host + json,
             3 << 20, 413},
            {"body for a file", "POST " + rootPath() + " HTTP/1.1\r\n" + host + json, 3 << 20, 405},
            {"no token", "POST /__juce__/call/" + session + "/1 HTTP/1.1\r\n" + host + json, 3 << 20, 404},
        };

        for (const auto& c : cases)
        {
            RawConnection client (port());
            const auto body = std::string (c.bodyBytes, ' ');
            EXPECT_TRUE (
                client.sendText (c.head + "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body))
                << c.what;
            EXPECT_EQ (client.readResponse().status, c.status) << c.what;
            EXPECT_TRUE (client.closedByServer (5000)) << c.what;
        }
    }

    TEST_F (WebBridgeRequests, AnOversizedHeadIsRefused)
    {
        RawConnection connection (port());
        const std::string padding (20000, 'a');
        ASSERT_TRUE (connection.sendText ("GET " + rootPath() + " HTTP/1.1\r\nX-Padding: " + padding + "\r\n\r\n"));
        EXPECT_EQ (connection.readResponse().status, 431);
    }

    TEST_F (WebBridgeRequests, OneConnectionServesRequestsOneAfterAnother)
    {
        RawConnection connection (port());
        const auto head = "GET " + rootPath() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port()) + "\r\n\r\n";

        // Two requests in one write: both are answered, in order, on the same connection.
        ASSERT_TRUE (connection.sendText (head + head));
        EXPECT_EQ (connection.readResponse().body, "<html></html>");
        EXPECT_EQ (connection.readResponse().body, "<html></html>");
    }

    TEST_F (WebBridgeRequests, TheServerListensOnTheLoopbackAddressOnly)
    {
        EXPECT_TRUE (juce::String (root()).startsWith ("http://127.0.0.1:" + juce::String (port()) + "/"));
        EXPECT_TRUE (RawConnection (port(), "127.0.0.1").isConnected());

        // Bound to 127.0.0.1 itself, not to every address: another address of this machine
        // (here one of the loopback range) finds nothing on the port.
        EXPECT_FALSE (RawConnection (port(), "127.0.0.2").isConnected());
    }

    TEST_F (WebBridgeRequests, TheRootIsSecretAndAlwaysNew)
    {
        const auto token = juce::String (rootPath()).removeCharacters ("/");
        EXPECT_EQ (token.length(), 32);
        EXPECT_TRUE (token.containsOnly ("0123456789abcdef"));

        const auto firstRoot = root();
        start();
        EXPECT_NE (root(), firstRoot);
    }

    TEST_F (WebBridgeRequests, OnlyAddressesBelowTheRootMayLoad)
    {
        const auto base = juce::String (root());
        const auto origin = "http://127.0.0.1:" + juce::String (port());

        struct Case
        {
            juce::String url;
            bool allowed;
        };
        const std::vector<Case> cases{
            {base, true},
            {base + "index.html", true},
            {base + "finder.js?x=1", true},
            {origin + "/", false},
            {base.dropLastCharacters (1), false},
            {origin + "/" + juce::String (rootPath()).removeCharacters ("/").dropLastCharacters (1) + "/", false},
            {"http://localhost:" + juce::String (port()) + juce::String (rootPath()), false},
            {"https://example.com/", false},
            {"about:blank", false},
            {"file:///etc/passwd", false},
        };

        for (const auto& c : cases)
            EXPECT_EQ (bridge->isAllowedPageUrl (c.url), c.allowed) << c.url;
    }

} // namespace
} // namespace quillarbet::test

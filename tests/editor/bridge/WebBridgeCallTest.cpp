#include "BridgeFixture.h"

#include <juce_events/juce_events.h>

#include <thread>

namespace quillarbet::test
{
namespace
{

    class WebBridgeCalls : public BridgeFixture
    {
      protected:
        void SetUp() override
        {
            options = options
                          .withNativeFunction ("record",
                                               [this] (const auto& args, auto completion)
                                               {
                                                   order.push_back ((int)args[0]);
                                                   onMessageThreadEachTime =
                                                       onMessageThreadEachTime &&
                                                       juce::MessageManager::getInstance()->isThisTheMessageThread();
                                                   completion ((int)order.size());
                                               })
                          .withNativeFunction ("twice",
                                               [this] (const auto&, auto completion)
                                               {
                                                   ++twiceRuns;
                                                   completion ("first");
                                                   completion ("second");
                                               })
                          .withNativeFunction ("dropped", [] (const auto&, auto) {})
                          .withNativeFunction (
                              "later",
                              [] (const auto& args, auto completion)
                              {
                                  // Answered from another thread after the handler has returned.
                                  std::thread ([completion, value = args[0]] { completion (value); }).detach();
                              })
                          .withNativeFunction ("throws", [] (const auto&, auto) { throw std::runtime_error ("boom"); })
                          .withNativeFunction ("echo", [] (const auto& args, auto completion)
                                               { completion (juce::var (args)); });

            BridgeFixture::SetUp();
        }

        bool holdsCompletion()
        {
            bool holds = false;
            onMessageThread ([&] { holds = kept != nullptr; });
            return holds;
        }

        WebBridge::NativeFunctionCompletion kept; // message thread only
        std::vector<int> order;                   // message thread only
        bool onMessageThreadEachTime = true;
        int twiceRuns = 0;
    };

    TEST_F (WebBridgeCalls, RacingCallsRunInThePagesOrder)
    {
        const auto session = openSession();
        constexpr int count = 12;
        std::vector<HttpResponse> responses (count);
        std::vector<std::thread> clients;

        // Every call but the first is on its way before the first is sent, each on its own
        // connection, last number first.
        for (int i = count - 1; i >= 1; --i)
            clients.emplace_back ([&, i]
                                  { responses[(size_t)i] = call (session, i, "record", juce::Array<juce::var>{i}); });

        juce::Thread::sleep (300);
        clients.emplace_back ([&] { responses[0] = call (session, 0, "record", juce::Array<juce::var>{0}); });

        for (auto& client : clients)
            client.join();

        std::vector<int> expected;

        for (int i = 0; i < count; ++i)
        {
            expected.push_back (i);
            EXPECT_EQ ((int)resultOf (responses[(size_t)i]), i + 1) << "call " << i;
        }

        onMessageThread (
            [&]
            {
                EXPECT_EQ (order, expected);
                EXPECT_TRUE (onMessageThreadEachTime);
            });
    }

    TEST_F (WebBridgeCalls, EachCallIsAnsweredOnceWithItsFirstCompletion)
    {
        const auto session = openSession();

        EXPECT_EQ (resultOf (call (session, 0, "twice")).toString(), "first");
        EXPECT_TRUE (resultOf (call (session, 1, "dropped")).isVoid()); // a dropped completion answers null
        EXPECT_EQ (resultOf (call (session, 2, "later", juce::Array<juce::var>{"async"})).toString(), "async");
        EXPECT_EQ (resultOf (call (session, 3, "echo", juce::Array<juce::var>{1, "two", juce::var()})).size(), 3);

        // The same number again is not run a second time.
        EXPECT_EQ (call (session, 0, "twice").status, 409);
        onMessageThread ([&] { EXPECT_EQ (twiceRuns, 1); });
    }

    TEST_F (WebBridgeCalls, FailedCallsAreAnsweredAndDoNotHoldTheNextOnes)
    {
        const auto session = openSession();

        EXPECT_EQ (call (session, 0, "noSuchFunction").status, 404);
        EXPECT_EQ (call (session, 1, "throws").status, 500);

        // A body that is not a call still takes its number.
        auto headers = pageHeaders (port(), true);
        EXPECT_EQ (
            httpRequest (port(), "POST", rootPath() + "__juce__/call/" + session + "/2", headers, "[1,2]").status, 400);

        EXPECT_EQ ((int)resultOf (call (session, 3, "record", juce::Array<juce::var>{3})), 1);
        EXPECT_EQ (call ("0123456789abcdef", 0, "record").status, 404); // no such session
    }

    TEST_F (WebBridgeCalls, ACallBodyNestedTooDeeplyIsRefusedAndTheServerGoesOn)
    {
        const auto session = openSession();
        const auto nested = [] (int levels, const std::string& open, const std::string& close)
        {
            std::string text;

            for (int i = 0; i < levels; ++i)
                text += open;

            for (int i = 0; i < levels; ++i)
                text += close;

            return text;
        };

        // 100,000 levels (200 KB, under the body limit) would overflow the stack of a
        // recursive parser on the connection's thread and end the whole process.
        struct Case
        {
            const char* what;
            std::string body;
            int status;
        };

        const std::vector<Case> cases{
            {"bare brackets", nested (100000, "[", "]"), 400},
            {"deep arguments", R"({"name":"echo","params":)" + nested (100000, "[", "]") + "}", 400},
            {"deep objects", R"({"name":"echo","params":[)" + nested (100000, R"({"a":)", "}") + "]}", 400},
            {"just too deep", R"({"name":"echo","params":)" + nested (32, "[", "]") + "}", 400},
            {"as deep as allowed", R"({"name":"echo","params":)" + nested (31, "[", "]") + "}", 200},
        };

        int sequence = 0;

        for (const auto& c : cases)
        {
            const auto response = httpRequest (
                port(), "POST", rootPath() + "__juce__/call/" + session + "/" + std::to_string (sequence++),
                pageHeaders (port(), true), c.body);
            EXPECT_EQ (response.status, c.status) << c.what;
        }

        // Each refused call took its number: the next one runs at once.
        EXPECT_EQ ((int)resultOf (call (session, sequence, "record", juce::Array<juce::var>{7})), 1);
    }

    TEST_F (WebBridgeCalls, AMissingCallNumberIsSkippedAfterAWhile)
    {
        const auto session = openSession();

        // Number 0 never comes in time: 1 runs after the gap time-out, 0 is then refused.
        EXPECT_EQ ((int)resultOf (call (session, 1, "record", juce::Array<juce::var>{1})), 1);
        EXPECT_EQ (call (session, 0, "record", juce::Array<juce::var>{0}).status, 409);
        onMessageThread ([&] { EXPECT_EQ (order, std::vector<int>{1}); });
    }

    TEST_F (WebBridgeCalls, EachPageLoadNumbersItsCallsAfresh)
    {
        const auto first = openSession();
        const auto reloaded = openSession();

        ASSERT_NE (first, reloaded);
        EXPECT_EQ ((int)resultOf (call (first, 0, "record", juce::Array<juce::var>{10})), 1);
        EXPECT_EQ ((int)resultOf (call (reloaded, 0, "record", juce::Array<juce::var>{20})), 2);
    }

    TEST_F (WebBridgeCalls, StopAnswersACallStillWaitingAndClosesThePort)
    {
        options = options.withNativeFunction ("never", [this] (const auto&, auto completion) { kept = completion; });
        start();

        const auto session = openSession();
        const auto portNumber = port();
        HttpResponse waiting;
        std::thread client ([&] { waiting = call (session, 0, "never"); });

        // Stop only once the handler holds the completion.
        for (int i = 0; i < 500 && !holdsCompletion(); ++i)
            juce::Thread::sleep (10);

        ASSERT_TRUE (holdsCompletion());
        onMessageThread ([&] { bridge->stop(); });
        client.join();

        EXPECT_EQ (waiting.status, 503);
        EXPECT_FALSE (bridge->isRunning());
        EXPECT_TRUE (bridge->getResourceProviderRoot().isEmpty());
        EXPECT_FALSE (RawConnection (portNumber).isConnected());

        // Completing after the stop is harmless.
        onMessageThread (
            [&]
            {
                kept ("too late");
                kept = nullptr;
            });
    }

} // namespace
} // namespace quillarbet::test

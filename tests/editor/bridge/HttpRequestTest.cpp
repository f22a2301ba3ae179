/*
 * Checks parseRequestHead on heads passed as plain strings, without the blank line that ends a
 * head on the wire. One test reads the fields of a good head, one expects no value for malformed
 * heads, and one checks how version and Connection header together decide wantsClose.
 */
#include "editor/bridge/HttpRequest.h"

#include <gtest/gtest.h>

namespace quillarbet
{
namespace
{

    TEST (HttpRequestHead, AWellFormedHeadIsRead)
    {
        const auto request = parseRequestHead ("POST /abc/__juce__/call/x/1 HTTP/1.1\r\n"
                                               "Host: 127.0.0.1:4000\r\n"
                                               "Content-Type:  application/json \r\n"
                                               "Accept: a\r\n"
                                               "accept: b");
        // Stops the test here when parsing failed, as the lines below dereference the optional.
        ASSERT_TRUE (request.has_value());
        EXPECT_EQ (request->method, "POST");
        EXPECT_EQ (request->target, "/abc/__juce__/call/x/1");
        EXPECT_EQ (request->header ("host"), juce::String ("127.0.0.1:4000"));
        EXPECT_EQ (request->header ("content-type"), juce::String ("application/json"));
        // Repeated Accept lines are joined in order whatever their case, unlike Host, Origin and
        // Content-Length, whose repeats are refused below.
        EXPECT_EQ (request->header ("accept"), juce::String ("a, b"));
        EXPECT_FALSE (request->header ("origin").has_value());
        EXPECT_FALSE (request->wantsClose());
    }

    TEST (HttpRequestHead, MalformedHeadsAreRefused)
    {
        const char* const heads[] = {
            "",
            "GET /\r\nHost: a",          // no version
            "GET / HTTP/2.0\r\nHost: a", // unknown version
            "GET  / HTTP/1.1",           // two spaces
            "G(T / HTTP/1.1",            // method not a token
            "GET / HTTP/1.1\r\nNo colon here",
            "GET / HTTP/1.1\r\n: empty name",
            "GET / HTTP/1.1\r\nHost: a\r\n folded", // obsolete line folding
            "GET / HTTP/1.1\r\nHost: a\r\nHost: b", // two hosts
            "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2",
            "GET / HTTP/1.1\r\nOrigin: a\r\nOrigin: b",
            "GET / HTTP/1.1\r\nX: a\nHost: b", // bare line feed inside a line
        };

        // The head is printed on failure, since the loop alone would not show which entry got
        // through.
        for (const auto* head : heads)
            EXPECT_FALSE (parseRequestHead (head).has_value()) << head;
    }

    TEST (HttpRequestHead, ConnectionClosesAsTheVersionAndHeaderSay)
    {
        struct Case
        {
            const char* head;
            bool close;
        };
        // HTTP/1.1 stays open and HTTP/1.0 closes unless the Connection header says otherwise. No
        // head here has a Host, so the parser has to accept its absence.
        const Case cases[] = {
            {"GET / HTTP/1.1", false},
            {"GET / HTTP/1.1\r\nConnection: close", true},
            {"GET / HTTP/1.0", true},
            {"GET / HTTP/1.0\r\nConnection: keep-alive", false},
        };

        for (const auto& c : cases)
            EXPECT_EQ (parseRequestHead (c.head)->wantsClose(), c.close) << c.head;
    }

} // namespace
} // namespace quillarbet

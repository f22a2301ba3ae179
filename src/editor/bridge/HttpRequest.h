#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

namespace quillarbet
{

/** One HTTP/1.1 request as the bridge reads it: request line, headers (names lower
    case, values trimmed) and the body bytes. */
struct HttpRequest
{
    juce::String method;
    juce::String target;
    juce::String version;
    std::map<juce::String, juce::String> headers;
    std::string body;

    /** The header's value, or nothing when the request has none. */
    std::optional<juce::String> header (const juce::String& lowerCaseName) const;

    /** Whether the client wants the connection closed after the answer. */
    bool wantsClose() const;
};

/** Parses the request line and headers (the head up to, not including, the blank line).
    Nothing for a malformed head: a bad request line, a header without a name or colon,
    a folded header line, a version other than HTTP/1.0 or 1.1, or a Host or
    Content-Length header given twice. */
std::optional<HttpRequest> parseRequestHead (const std::string& head);

/** The header lines every answer of the bridge carries, each ending in CR LF: no
    caching, no sniffing, no referrer, and no framing by any other page (the framed page
    would be the live panel, with the token in its address). */
std::string fixedResponseHeaderLines();

/** The text of a response head: status line, the given content type and length, the
    connection header, the fixed header lines and any extra lines (each ending in
    CR LF), then the blank line. */
std::string formatResponseHead (int status, const char* contentType, size_t contentLength, bool keepAlive,
                                const std::string& extraHeaderLines = {});

/** The reason phrase of the status codes the bridge sends. */
const char* reasonPhrase (int status) noexcept;

} // namespace quillarbet

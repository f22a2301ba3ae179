/*
 * Turns the text of a request head into an HttpRequest and builds the heads of answers. Parsing is
 * strict: a bad request line, header name or control character rejects the whole head with an
 * empty result, which the connection answers with 400. Header names are stored in lower case, so
 * lookups must use lower case too.
 */
#include "HttpRequest.h"

namespace quillarbet
{

std::optional<juce::String> HttpRequest::header (const juce::String& lowerCaseName) const
{
    const auto found = headers.find (lowerCaseName);

    if (found == headers.end())
        return std::nullopt;

    return found->second;
}

bool HttpRequest::wantsClose() const
{
    // The value can be a list such as "Keep-Alive, Upgrade", so it is searched and not compared as
    // a whole.
    const auto connection = header ("connection").value_or (juce::String()).toLowerCase();

    // HTTP/1.0 closes unless the client asks to keep the connection; HTTP/1.1 keeps it unless
    // asked to close.
    if (version == "HTTP/1.0")
        return !connection.contains ("keep-alive");

    return connection.contains ("close");
}

namespace
{
    bool isTokenCharacter (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               juce::String ("!#$%&'*+-.^_`|~").containsChar (c);
    }

    bool isToken (const std::string& text) noexcept
    {
        // Without this, a header line that begins with its colon would pass with an empty name.
        if (text.empty())
            return false;

        for (const auto c : text)
            if (!isTokenCharacter (c))
                return false;

        return true;
    }

    bool hasControlCharacters (const std::string& text) noexcept
    {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the
        // cast keeps UTF-8 text acceptable.
        for (const auto c : text)
            if ((static_cast<unsigned char> (c) < 0x20 && c != '\t') || c == 0x7f)
                return true;

        return false;
    }
} // namespace

std::optional<HttpRequest> parseRequestHead (const std::string& head)
{
    HttpRequest request;
    size_t lineStart = 0;
    bool firstLine = true;

    while (lineStart < head.size())
    {
        auto lineEnd = head.find ("\r\n", lineStart);

        // The caller cuts the head off before its final line break, so the last line has none.
        if (lineEnd == std::string::npos)
            lineEnd = head.size();

        const auto line = head.substr (lineStart, lineEnd - lineStart);
        // After the last line this lands beyond the end, which stops the loop.
        lineStart = lineEnd + 2;

        // Lines are split only at a full CR LF pair, so a lone CR or LF is still inside the line
        // and is caught here.
        if (hasControlCharacters (line))
            return std::nullopt;

        if (firstLine)
        {
            firstLine = false;
            const auto firstSpace = line.find (' ');
            // Without a first space, npos is carried over, so the next test covers both cases.
            const auto secondSpace = firstSpace == std::string::npos ? firstSpace : line.find (' ', firstSpace + 1);

            if (secondSpace == std::string::npos || line.find (' ', secondSpace + 1) != std::string::npos)
                return std::nullopt;

            const auto method = line.substr (0, firstSpace);
            // In "GET / HTTP/1.1" the spaces are at 3 and 5, so the target starts at 4 and is 5 -
            // 3 - 1 = 1 character long.
            const auto target = line.substr (firstSpace + 1, secondSpace - firstSpace - 1);
            const auto version = line.substr (secondSpace + 1);

            if (!isToken (method) || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
                return std::nullopt;

            request.method = method;
            request.target = target;
            request.version = version;
            continue;
        }

        // Only the first colon splits, so "Host: localhost:8080" keeps its port. The name is not
        // trimmed, so a space before the colon is refused.
        const auto colon = line.find (':');

        // A line starting with white space would continue the previous one (obsolete folding).
        if (colon == std::string::npos || !isToken (line.substr (0, colon)))
            return std::nullopt;

        const auto name = juce::String (line.substr (0, colon)).toLowerCase();
        const auto value = juce::String::fromUTF8 (line.data() + colon + 1, (int)(line.size() - colon - 1)).trim();

        if (request.headers.count (name) != 0)
        {
            // Two values for one of these would leave it open which one counts. Other repeated
            // headers are joined: "a" and "b" become "a, b".
            if (name == "host" || name == "content-length" || name == "origin")
                return std::nullopt;

            request.headers[name] << ", " << value;
        }
        else
        {
            request.headers[name] = value;
        }
    }

    // Still set only when head was empty.
    if (firstLine)
        return std::nullopt;

    return request;
}

const char* reasonPhrase (int status) noexcept
{
    switch (status)
    {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

std::string fixedResponseHeaderLines()
{
    return "Cache-Control: no-store\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "X-Frame-Options: DENY\r\n"
           "Content-Security-Policy: frame-ancestors 'none'\r\n";
}

// The type and the extra lines go in unchanged: the caller keeps line breaks out of the type and
// ends each extra line with CR LF.
std::string formatResponseHead (int status, const char* contentType, size_t contentLength, bool keepAlive,
                                const std::string& extraHeaderLines)
{
    std::string head = "HTTP/1.1 " + std::to_string (status) + " " + reasonPhrase (status) + "\r\n";
    head += "Content-Type: " + std::string (contentType) + "\r\n";
    head += "Content-Length: " + std::to_string (contentLength) + "\r\n";
    head += fixedResponseHeaderLines();
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += extraHeaderLines;
    head += "\r\n";
    return head;
}

} // namespace quillarbet

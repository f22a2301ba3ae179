#pragma once

#include <string>

/** Where the plug-in's editor serves its page: "http://127.0.0.1:<port>/<token>/". */
struct PageAddress
{
    int port = 0;
    std::string token; // 32 hexadecimal digits; empty when none was found

    /** The path of the page's root, "/<token>/". */
    std::string root() const { return "/" + token + "/"; }
};

/** The page's address, read from this process's own memory: the bridge runs here, and
    its token is never logged. The first one found; an empty token when there is none. */
PageAddress pageAddressInMemory();

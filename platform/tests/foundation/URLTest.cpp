/*
 * Checks which texts URL accepts, which origin it derives and which hosts count as loopback, each
 * with a table of spellings. The origin and loopback tests go through URL::parse as well, so a
 * change in parsing can show up in them too.
 */
#include "platform/foundation/URL.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(URLTest, ParsesOnlyWellFormedReferences) {
    struct Case {
        const char* text;
        bool parses;
        // Compared only for texts that parse. It is empty when a reference has no host, as with
        // "localhost", which without a scheme and "//" is just a relative path; an IPv6 host keeps
        // its brackets.
        const char* host;
    };
    const Case cases[] = {
        {"https://api.example.com/api/docs?q=1#top", true, "api.example.com"},
        {"http://user:pw@[::1]:8080/x", true, "[::1]"},
        {"http://127.0.0.1:8080", true, "127.0.0.1"},
        {"localhost", true, ""},
        {"file:///tmp/x", true, ""},
        {"http://h.example:80a/", false, ""},
        {"http://h.example/a b", false, ""},
        {"http://h.example/\xC3\xA9", false, ""},
        {"http://h.example/%4", false, ""},
        {"1http://h.example", false, ""},
        {"http://[::1/", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = URL::parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.parses);
        if (parsed) {
            EXPECT_EQ(parsed->text(), c.text);
            EXPECT_EQ(parsed->host(), c.host);
        }
    }
}

TEST(URLTest, TheOriginNamesOneServerHoweverItsURLIsSpelt) {
    struct Case {
        const char* text;
        // Scheme and host in lower case plus a port, without user info, path or query. A missing
        // port is filled in, 80 for http and 443 for https and wss, and "0443" becomes 443; ftp
        // gets none, and a URL without a host has an empty origin.
        const char* origin;
    };
    const Case cases[] = {
        {"https://api.example.com/api/docs?q=1", "https://api.example.com:443"},
        {"HTTPS://API.Example.COM:443/", "https://api.example.com:443"},
        {"https://api.example.com:0443", "https://api.example.com:443"},
        {"https://api.example.com:8443", "https://api.example.com:8443"},
        {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080"},
        {"http://127.0.0.1", "http://127.0.0.1:80"},
        {"http://user:pw@[::1]:9000/x", "http://[::1]:9000"},
        {"wss://api.example.com/ws", "wss://api.example.com:443"},
        {"ftp://files.example.com", "ftp://files.example.com"},
        {"file:///tmp/x", ""},
        {"/api/docs", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The result is dereferenced unchecked, so a row added here must hold a text that parses.
        EXPECT_EQ(URL::parse(c.text)->origin(), c.origin);
    }
    // A server is not another one's because its name starts with it, nor on another port.
    EXPECT_NE(URL::parse("https://api.example.com.evil.example")->origin(), URL::parse("https://api.example.com")->origin());
    EXPECT_NE(URL::parse("http://127.0.0.1:8081")->origin(), URL::parse("http://127.0.0.1:8080")->origin());
    EXPECT_NE(URL::parse("http://api.example.com")->origin(), URL::parse("https://api.example.com")->origin());
}

TEST(URLTest, LoopbackIsThisMachineOnly) {
    struct Case {
        const char* text;
        bool loopback;
    };
    const Case cases[] = {
        {"http://localhost:8080", true},          {"http://LocalHost", true},
        {"http://127.0.0.1:8787", true},          {"http://127.255.3.9", true},
        {"http://[::1]:8080", true},              {"http://[0:0:0:0:0:0:0:1]", true},
        {"http://localhost.evil.example", false}, {"http://127.0.0.1.evil.example", false},
        {"http://128.0.0.1", false},              {"http://10.0.0.2", false},
        {"http://[::2]", false},                  {"http://[::ffff:8.8.8.8]", false},
        {"http://api.example.com", false},        {"http://0x7f000001", false},
        {"file:///tmp/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(URL::parse(c.text)->hasLoopbackHost(), c.loopback);
    }
}

} // namespace
} // namespace KeloAPIKit

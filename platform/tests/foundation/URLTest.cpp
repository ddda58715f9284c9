#include "platform/foundation/URL.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(URLTest, ParsesOnlyWellFormedReferences) {
    struct Case {
        const char* text;
        bool parses;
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

} // namespace
} // namespace KeloAPIKit

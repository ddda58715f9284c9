/*
 * Checks how the API address is chosen, how request and web socket URLs are built from it, and how
 * query text is escaped. Small helpers turn literals into environments and lookups, so the case
 * tables can hold plain strings. Address building fails in two ways that callers must tell apart:
 * url() throws a transport KeloError, while webSocketURL() gives an empty optional.
 */
#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/testing/RunCommand.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>
#include <random>

namespace KeloAPIKit {
namespace KeloEnvironmentTests {

// A literal that does not parse records a failure but does not stop the test. The built-in base is
// then returned instead, so later mismatches in the same test may be mere follow-ups.
URL url(const char* text) {
    auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(KeloEnvironment::builtIn().apiBaseURL);
}

KeloEnvironment at(const char* base) {
    return {url(base), KeloEnvironment::builtIn().webOrigin};
}

// The lambda holds its own copy of the value, so the lookup outlives the argument. A resolver
// asking for another key gets nothing and moves on to the next source.
std::function<std::optional<std::string>(std::string_view)> holding(std::optional<std::string> value) {
    return [value](std::string_view key) { return key == "KeloAPIBaseURL" ? value : std::nullopt; };
}

TEST(KeloEnvironmentTest, ResolveTakesTheFirstSourceWithAHost) {
    struct Case {
        const char* name;
        std::optional<std::string> variable, userDefault, bundle;
        std::string expectedBase;
    };
    const std::string builtIn = KeloEnvironment::builtIn().apiBaseURL.text();
    // A source counts when its text parses to a URL with a host; a rejected one passes the choice
    // on. With "::", "no host" and "mailto:someone", which has a scheme but no host, the sources
    // are passed over in turn and the built-in base is left.
    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, builtIn},
        {"local server in the variable", "http://127.0.0.1:8080", "https://defaults.example", std::nullopt,
         "http://127.0.0.1:8080"},
        {"bare word in the variable falls to the default", "localhost", "https://defaults.example/api",
         std::nullopt, "https://defaults.example/api"},
        {"default that is no URL falls to the bundle", std::nullopt, "not a url", "https://bundle.example",
         "https://bundle.example"},
        {"nothing valid anywhere", "::", "no host", "mailto:someone", builtIn},
        {"empty variable", "", std::nullopt, "https://bundle.example", "https://bundle.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeloEnvironment::Sources sources{{}, holding(c.userDefault), holding(c.bundle)};
        if (c.variable) sources.environment["KELO_API_BASE_URL"] = *c.variable;
        // A well-formed address under an unrelated name must not be picked up.
        sources.environment["UNRELATED"] = "https://elsewhere.example";
        const KeloEnvironment resolved = KeloEnvironment::resolve(sources);
        EXPECT_EQ(resolved.apiBaseURL.text(), c.expectedBase);
        EXPECT_EQ(resolved.webOrigin, KeloEnvironment::builtIn().webOrigin); // an override never moves it
    }
}

TEST(KeloEnvironmentTest, ResolveWithoutLookupsUsesTheEnvironmentAlone) {
    EXPECT_EQ(KeloEnvironment::resolve({}), KeloEnvironment::builtIn());
}

TEST(KeloEnvironmentTest, URLJoinsPathAndQuery) {
    struct Case {
        const char* name;
        const char* base;
        const char* path;
        std::vector<QueryItem> query;
        const char* expected;
    };
    // Joining merges one slash at the seam: "/v1//" and "/api/docs" meet with three and leave two.
    // Query values are escaped more strictly than paths: "a b&c" becomes a%20b%26c, since a bare &
    // would start another item, while a path keeps its own ?, & and %2F.
    const Case cases[] = {
        {"base with slash, bare path", "https://h.example/", "api/docs", {}, "https://h.example/api/docs"},
        {"base without slash, rooted path", "https://h.example", "/api/docs", {}, "https://h.example/api/docs"},
        {"double slash keeps one", "https://h.example/v1//", "/api/docs", {}, "https://h.example/v1//api/docs"},
        {"pinned query", "https://h.example", "/api/docs", {{"q", "a b&c"}, {"limit", "20"}},
         "https://h.example/api/docs?q=a%20b%26c&limit=20"},
        {"path already has a query", "https://h.example", "/api/docs?kind=sheet", {{"cursor", "x"}},
         "https://h.example/api/docs?kind=sheet&cursor=x"},
        {"non-ASCII value", "https://h.example", "/s", {{"name", "\xC3\xA9"}}, "https://h.example/s?name=%C3%A9"},
        {"unreserved pass, delimiters do not", "https://h.example", "/s", {{"k", "-._~/:+"}},
         "https://h.example/s?k=-._~%2F%3A%2B"},
        {"empty value still writes =", "https://h.example", "/s", {{"flag", ""}}, "https://h.example/s?flag="},
        {"empty query adds no ?", "http://127.0.0.1:9000", "/api/me", {}, "http://127.0.0.1:9000/api/me"},
        {"illegal path characters are escaped", "https://h.example", "/api/docs/a b\"<>\\^`{|}[]\xC3\xA9\x01",
         {}, "https://h.example/api/docs/a%20b%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D%C3%A9%01"},
        {"delimiters and escapes in the path stay", "https://h.example", "/api/x?a=1&b=%2F", {{"c", "d"}},
         "https://h.example/api/x?a=1&b=%2F&c=d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(at(c.base).url(c.path, c.query).text(), c.expected);
    }
}

TEST(KeloEnvironmentTest, URLThatStillDoesNotParseFailsInsteadOfFallingBackToTheBase) {
    // A bad escape survives the escaping; sending to the API root instead would hit the wrong route.
    for (const char* path : {"/api/docs/100%", "/api/docs/%zz/comments"}) {
        SCOPED_TRACE(path);
        // The escaping leaves % alone so that ready-made escapes such as %2F survive. That also
        // lets these two through: the % in 100% is followed by the query's ?, and zz are not hex
        // digits.
        const auto error = SupportTest::expectThrowsExactly<KeloError>(
            [&] { return at("https://h.example").url(path, {{"a", "b"}}); }, KeloError::Kind::transport,
            "Connection failed: the server could not be reached");
        EXPECT_EQ(error, KeloError::transport("the server could not be reached"));
    }
}

TEST(KeloEnvironmentTest, PlainHTTPGoesOnlyToThisMachine) {
    struct Case {
        const char* base;
        const char* refusedHost; ///< nullptr: the URL is built
    };
    const Case cases[] = {
        {"https://api.example.test", nullptr},    {"http://127.0.0.1:8787", nullptr},
        {"http://localhost:8080/v1/", nullptr},   {"HTTP://[::1]:9000", nullptr},
        {"http://api.example.test", "api.example.test"}, {"HTTP://Staging.Example.Test:8080", "Staging.Example.Test"},
        {"http://127.0.0.1.evil.example", "127.0.0.1.evil.example"}, {"http://10.0.0.2:8787", "10.0.0.2"},
        {"ws://api.example.test", "api.example.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        if (!c.refusedHost) {
            EXPECT_NO_THROW(at(c.base).url("/api/me"));
            continue;
        }
        const std::string why =
            std::string(KeloEnvironment::plainHTTPRefusal) + "; " + c.refusedHost + " needs https";
        const auto error = SupportTest::expectThrowsExactly<KeloError>([&] { return at(c.base).url("/api/me"); },
                                                                       KeloError::Kind::transport, "Connection failed: " + why);
        EXPECT_EQ(error, KeloError::transport(why));
        // Nor does a web socket open there.
        EXPECT_EQ(at(c.base).webSocketURL("/api/ws"), std::nullopt);
    }
}

TEST(KeloEnvironmentTest, PercentEncodingMatchesPythonQuote) {
    // Bytes from every class: unreserved, delimiters, controls, DEL, and UTF-8 of 2 to 4 bytes.
    const std::vector<std::string> pieces = {"a", "Z", "0", "-", ".", "_", "~", " ", "/", "?", "&", "=", "%",
                                             "+", ":", "#", "@", "!", "*", "'", "(", ")", "\"", "<", ">", "\\",
                                             "^", "`", "{", "|", "}", "\t", "\n", "\x7F", "\xC3\xA9",
                                             "\xE2\x80\x94", "\xF0\x9F\x8E\xA7", "\xE6\xBC\xA2"};
    // The fixed seed makes a failure repeatable with the same standard library. Another library
    // may draw different texts, because the distribution's algorithm is not standardised.
    std::mt19937 random(20240614);
    std::vector<std::string> texts = {""};
    for (int i = 0; i < 400; ++i) {
        std::string text;
        const int length = std::uniform_int_distribution<int>(1, 12)(random);
        for (int k = 0; k < length; ++k)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        texts.push_back(text);
    }
    // Texts can contain line feeds themselves, so they travel as hex, one per line: "a\n" is sent
    // as 610a. Python drops just the piece after the last line feed, which keeps the blank line of
    // the empty text.
    std::string input;
    for (const auto& text : texts) {
        static constexpr char hex[] = "0123456789abcdef";
        // Where char is signed, 0xC3 would be negative and index before the digits; as unsigned it
        // gives c and 3.
        for (unsigned char byte : text) {
            input += hex[byte >> 4];
            input += hex[byte & 15];
        }
        input += '\n';
    }
    // Python's quote() spares the slash by default. Passing safe replaces that default, so / has
    // to become %2F on both sides.
    const std::string quoted = KeloAPIKitTest::runPython(
        "import sys, urllib.parse\n"
        "for line in sys.stdin.read().split('\\n')[:-1]:\n"
        "    print(urllib.parse.quote(bytes.fromhex(line), safe='-._~'))\n",
        input);
    std::string ours;
    for (const auto& text : texts)
        ours += percentEncodeComponent(text) + "\n";
    EXPECT_EQ(ours, quoted);
}

TEST(KeloEnvironmentTest, WebSocketURLTakesTheMatchingScheme) {
    struct Case {
        const char* name;
        const char* base;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"https becomes wss", "https://api.example.com", "wss://api.example.com/api/ws?a=1"},
        {"upper-case HTTP becomes ws", "HTTP://127.0.0.1:8080/", "ws://127.0.0.1:8080/api/ws?a=1"},
        {"wss stays", "wss://api.example.com/base", "wss://api.example.com/base/api/ws?a=1"},
        {"ws stays", "ws://localhost", "ws://localhost/api/ws?a=1"},
        {"another scheme gives none", "ftp://api.example.com", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = at(c.base).webSocketURL("/api/ws", {{"a", "1"}});
        // Maps the optional URL to an optional string without reading an empty one, so a refused
        // scheme can be compared like the other rows.
        EXPECT_EQ(built ? std::optional(built->text()) : std::nullopt, c.expected);
    }
}

TEST(KeloEnvironmentTest, WebSocketURLDropsTheFragment) {
    const auto built = at("https://api.example.com").webSocketURL("/api/ws#part");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->text(), "wss://api.example.com/api/ws");
}

} // namespace KeloEnvironmentTests
} // namespace KeloAPIKit

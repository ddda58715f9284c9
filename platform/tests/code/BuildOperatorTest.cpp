/*
 * Checks when BuildOperator::fromEnvironment gives a value, and what that value holds. A table of
 * environments drives one loop, and each row is handed over as a map, so rows do not depend on the
 * variables of the process running the tests. A row expects either both settings in trimmed form
 * or nothing.
 */
#include "platform/code/BuildOperator.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(BuildOperatorTest, TakesTrimmedSettingsOnlyWhenBothQualify) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Environment environment;
        // Set both or leave both empty. The loop judges presence by base and then dereferences key
        // as well, so a row with a base but no key would read an empty optional.
        std::optional<std::string> base, key;
    };
    const Case cases[] = {
        {"both set", {{"KELO_BUILD_API", "https://ops.example/"}, {"KELO_BUILD_OPERATOR_KEY", "k1"}},
         "https://ops.example/", "k1"},
        {"spaces and line breaks trimmed",
         {{"KELO_BUILD_API", " \t https://ops.example/ops\n"}, {"KELO_BUILD_OPERATOR_KEY", "\n k1 \r\n"}},
         "https://ops.example/ops", "k1"},
        {"loopback over http", {{"KELO_BUILD_API", "http://127.0.0.1:8080"}, {"KELO_BUILD_OPERATOR_KEY", "k"}},
         "http://127.0.0.1:8080", "k"},
        {"no api", {{"KELO_BUILD_OPERATOR_KEY", "k"}}, std::nullopt, std::nullopt},
        {"api of spaces", {{"KELO_BUILD_API", "   "}, {"KELO_BUILD_OPERATOR_KEY", "k"}}, std::nullopt, std::nullopt},
        {"host without scheme", {{"KELO_BUILD_API", "ops.example"}, {"KELO_BUILD_OPERATOR_KEY", "k"}}, std::nullopt,
         std::nullopt},
        {"not a URL", {{"KELO_BUILD_API", "https://ops example"}, {"KELO_BUILD_OPERATOR_KEY", "k"}}, std::nullopt,
         std::nullopt},
        {"no key", {{"KELO_BUILD_API", "https://ops.example"}}, std::nullopt, std::nullopt},
        {"blank key", {{"KELO_BUILD_API", "https://ops.example"}, {"KELO_BUILD_OPERATOR_KEY", " \n"}}, std::nullopt,
         std::nullopt},
        {"Unicode spaces trimmed",
         {{"KELO_BUILD_API", "\u00a0https://ops.example/ops\u3000"}, {"KELO_BUILD_OPERATOR_KEY", "\u2028k1\u00a0"}},
         "https://ops.example/ops", "k1"},
        {"a key of no-break spaces", {{"KELO_BUILD_API", "https://ops.example"}, {"KELO_BUILD_OPERATOR_KEY", "\u00a0\u00a0"}},
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = BuildOperator::fromEnvironment(c.environment);
        // Must be an ASSERT: it leaves the test before *c.base is read when a value turns up that
        // the row did not expect.
        ASSERT_EQ(found.has_value(), c.base.has_value());
        if (!found) continue;
        EXPECT_EQ(found->apiBaseURL.text(), *c.base);
        EXPECT_EQ(found->operatorKey, *c.key);
    }
}

} // namespace
} // namespace KeloAPIKit

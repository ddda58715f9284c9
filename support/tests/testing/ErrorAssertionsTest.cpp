/*
 * Runs expectThrowsExactly on bodies that throw the right error, a wrong one or nothing, and
 * checks both the failures it reports and the value it returns. Since a wanted failure would fail
 * the test itself, each call goes through failuresOf, which catches gtest's reports and turns them
 * into plain records. The tests then compare those records with the expected messages, file and
 * line.
 */
#include "support/testing/ErrorAssertions.hpp"
#include "support/errors/Error.hpp"

#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using SupportTest::expectThrowsExactly;

// The expected messages below print kinds as numbers, closed as 0 and jammed as 1, so reordering
// these changes them.
enum class GateErrorKind { closed, jammed };

class GateError : public Support::Error<GateErrorKind> {
public:
    GateError(Kind kind, std::string description, int gate = 0)
        : Error(kind, std::move(description)), gate_(gate) {}
    int gate() const noexcept { return gate_; }

private:
    // Not part of the kind or text that the assertion compares, so reading it back shows the
    // thrown object's own data came through.
    int gate_;
};

// Derives from the expected type, so only an exact type check tells them apart.
class SideGateError : public GateError {
public:
    // Kind and text differ from the expected ones too, yet the table wants one message: a wrong
    // type is reported alone.
    SideGateError() : GateError(Kind::closed, "gate 2 is closed") {}
};

struct Failure {
    std::string message;
    std::string file;
    int line;
};

// The non-fatal failures `body` reports, taken away from the running test, each message without
// gtest's "Failed" heading and the scoped traces it appends.
std::vector<Failure> failuresOf(const std::function<void()>& body) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // Runs inside the reporter's scope and must report on this thread; once the scope closes,
        // failures count against the running test again.
        body();
    }
    std::vector<Failure> failures;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        std::string message = result.message();
        if (message.starts_with("Failed\n")) message.erase(0, 7);
        // The caller's SCOPED_TRACE is active while the body runs, so gtest appends it.
        // "Failed\nX\nGoogle Test trace:..." ends up as "X"; without a trace find gives npos and
        // the whole text stays.
        message = message.substr(0, message.find("\nGoogle Test trace:"));
        failures.push_back({message, result.file_name() ? result.file_name() : "", result.line_number()});
    }
    return failures;
}

TEST(ExpectThrowsExactly, PassesOnTheExactTypeKindAndTextAndHandsBackTheError) {
    std::optional<GateError> caught;
    const auto failures = failuresOf([&] {
        caught = expectThrowsExactly<GateError>(
            [] { throw GateError(GateErrorKind::jammed, "gate 7 is jammed", 7); }, GateErrorKind::jammed,
            "gate 7 is jammed");
    });
    EXPECT_TRUE(failures.empty());
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->gate(), 7);
}

TEST(ExpectThrowsExactly, ReportsEachMismatchAtTheCallersLine) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> messages;
    };
    const std::string gate = "(anonymous namespace)::GateError";
    const Case cases[] = {
        {"a derived type",
         [] { throw SideGateError(); },
         {"expected exactly " + gate + ", got (anonymous namespace)::SideGateError: gate 2 is closed"}},
        {"another kind",
         [] { throw GateError(GateErrorKind::closed, "gate 1 is shut"); },
         {gate + " has kind 0, expected kind 1 (\"gate 1 is shut\")"}},
        {"another text",
         [] { throw GateError(GateErrorKind::jammed, "gate 1 is stuck"); },
         {gate + " says \"gate 1 is stuck\", expected \"gate 1 is shut\""}},
        {"kind and text",
         [] { throw GateError(GateErrorKind::closed, "gate 1"); },
         {gate + " has kind 0, expected kind 1 (\"gate 1\")",
          gate + " says \"gate 1\", expected \"gate 1 is shut\""}},
        {"a library error",
         [] { throw std::out_of_range("basic_string::at"); },
         {"expected " + gate + ", got std::out_of_range: basic_string::at"}},
        {"not an exception",
         [] { throw 42; },
         {"expected " + gate + ", got something that is not a std::exception"}},
        {"nothing", [] {}, {"expected " + gate + ", nothing was thrown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set on the same source line as the call, so the reported line can be compared exactly;
        // splitting that line would break the match.
        int line = 0;
        std::optional<GateError> caught;
        const auto failures = failuresOf([&] {
            // clang-format off
            line = __LINE__; caught = expectThrowsExactly<GateError>(c.call, GateErrorKind::jammed, "gate 1 is shut");
            // clang-format on
        });
        std::vector<std::string> messages;
        for (const Failure& failure : failures) {
            messages.push_back(failure.message);
            EXPECT_EQ(failure.file, __FILE__);
            EXPECT_EQ(failure.line, line);
        }
        EXPECT_EQ(messages, c.messages);
        // The error comes back whenever its type is exactly right, even with a wrong kind or text;
        // the other four cases give nullopt.
        const bool rightType = std::string(c.name) == "another kind" ||
                               std::string(c.name) == "another text" ||
                               std::string(c.name) == "kind and text";
        EXPECT_EQ(caught.has_value(), rightType);
    }
}

} // namespace

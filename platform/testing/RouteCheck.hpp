#pragma once

// One call of a live service against the fake platform, checked as the server saw it.

#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/KeloHTTPClient.hpp"
#include "platform/foundation/KeloTokens.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/PlatformFixture.hpp"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKitTest {

/// What one call must put on the wire. `target` is the path and query exactly as sent (still
/// percent-encoded); `body` is the JSON the request must carry, compared as JSON, or nullopt for
/// a request without any body.
struct ExpectedRequest {
    std::string method;
    std::string target;
    std::optional<std::string> body = std::nullopt;
};

/// A signed-in fake platform whose route `method` `path` answers `answer`.
struct RouteCheck {
    PlatformFixture platform;

    RouteCheck(const std::string& method, const std::string& path, FakeAnswer answer) {
        platform.storeIssued(KeloAPIKit::KeloTokens{"access", "refresh", 1900000000});
        platform.server.answer(method, path, std::move(answer));
    }

    const std::shared_ptr<KeloAPIKit::KeloHTTPClient>& client() const { return platform.client; }

    /// Expects exactly one request and that it is `expected`: method, target, body (and a JSON
    /// content type exactly when there is one), "Accept: application/json" and the bearer token.
    void expectOnly(const ExpectedRequest& expected) const {
        const auto requests = platform.server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const RecordedRequest& sent = requests.front();
        EXPECT_EQ(sent.method, expected.method);
        EXPECT_EQ(sent.target, expected.target);
        EXPECT_EQ(sent.header("Accept"), "application/json");
        EXPECT_EQ(sent.header("Authorization"), "Bearer access");
        if (expected.body) {
            EXPECT_EQ(sent.header("Content-Type"), "application/json");
            EXPECT_EQ(KeloAPIKit::JSONValue::parse(sent.body), KeloAPIKit::JSONValue::parse(*expected.body))
                << sent.body;
        } else {
            EXPECT_EQ(sent.header("Content-Type"), std::nullopt);
            EXPECT_EQ(sent.body, "");
        }
    }
};

/// One row of a service's route table: the route the fake platform answers with `answer`, a
/// call on a `Service` made of the client (which also checks what the call returns), and the
/// request it must send.
template <class Service> struct RouteCase {
    const char* name;
    std::string method, path, answer;
    std::function<void(Service&)> call;
    ExpectedRequest expected;
};

template <class Service> void runRouteCase(const RouteCase<Service>& row) {
    SCOPED_TRACE(row.name);
    RouteCheck check(row.method, row.path, FakeAnswer::json(200, row.answer));
    Service service(check.client());
    row.call(service);
    check.expectOnly(row.expected);
}

/// The KeloError a call refused before sending anything; fails the test when it returned or
/// when anything reached the server.
template <class Call> std::optional<KeloAPIKit::KeloError> refusedLocally(const RouteCheck& check, Call&& call) {
    auto error = keloErrorOf(std::forward<Call>(call));
    EXPECT_TRUE(error.has_value());
    EXPECT_TRUE(check.platform.server.requests().empty());
    return error;
}

} // namespace KeloAPIKitTest

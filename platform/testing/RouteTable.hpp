#pragma once

// A table of live service calls against the fake platform: for each row, the one request the
// call sent (method, path as written, query items decoded and in order, JSON body with its
// member types, headers) and what the call made of the answer.

#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/testing/PlatformFixture.hpp"
#include "support/text/PercentCoding.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKitTest {

/// The query items of a recorded request, names and values percent-decoded, in order.
inline std::vector<KeloAPIKit::QueryItem> queryItems(const RecordedRequest& request) {
    std::vector<KeloAPIKit::QueryItem> items;
    const auto mark = request.target.find('?');
    if (mark == std::string::npos) return items;
    const std::string query = request.target.substr(mark + 1);
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        const auto decode = [](const std::string& text) {
            return Support::PercentCoding::decode(text).value_or("<malformed " + text + ">");
        };
        items.emplace_back(decode(item.substr(0, equals)),
                           equals == std::string::npos ? "<no => " : decode(item.substr(equals + 1)));
        start = end + 1;
    }
    return items;
}

/// One call of a service and the request it must send.
struct RouteRow {
    const char* name;
    /// Makes the call with the fixture's client and renders what it returned, for `result`.
    std::function<std::string(PlatformFixture&)> call;
    std::string method;
    std::string path; ///< as written on the request line, escapes and all
    std::vector<KeloAPIKit::QueryItem> query = {};
    /// The JSON body, compared as a value (member order aside, types included); nullopt: none.
    std::optional<std::string> body = std::nullopt;
    /// What the fake platform answers with status 200.
    std::string answer = "{}";
    std::string result = "";
};

/// Runs every row against a fresh fake platform with a stored token pair and checks that
/// exactly one authorised request went out, as the row says.
inline void expectRoutes(const std::vector<RouteRow>& rows) {
    for (const RouteRow& row : rows) {
        SCOPED_TRACE(row.name);
        PlatformFixture platform;
        platform.storeIssued(KeloAPIKit::KeloTokens{"access", "refresh", 1900000000});
        platform.server.answer(row.method, row.path, FakeAnswer::json(200, row.answer));
        std::string result;
        try {
            result = row.call(platform);
        } catch (const std::exception& failure) {
            ADD_FAILURE() << "the call threw: " << failure.what();
        }
        EXPECT_EQ(result, row.result);
        const auto requests = platform.server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const RecordedRequest& request = requests.front();
        EXPECT_EQ(request.method, row.method);
        EXPECT_EQ(request.path, row.path);
        EXPECT_EQ(queryItems(request), row.query);
        EXPECT_EQ(request.header("Authorization"), "Bearer access");
        EXPECT_EQ(request.header("Accept"), "application/json");
        if (row.body) {
            EXPECT_EQ(request.header("Content-Type"), "application/json");
            EXPECT_EQ(KeloAPIKit::JSONValue::parse(request.body), KeloAPIKit::JSONValue::parse(*row.body))
                << "sent " << request.body;
        } else {
            EXPECT_EQ(request.header("Content-Type"), std::nullopt);
            EXPECT_EQ(request.body, "");
        }
    }
}

} // namespace KeloAPIKitTest

#pragma once

#include "platform/foundation/CurlTransport.hpp"
#include "platform/foundation/KeloHTTPClient.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/testing/FakePlatformServer.hpp"
#include "support/concurrency/NotificationCenter.hpp"

#include <atomic>
#include <memory>

namespace KeloAPIKitTest {

/// A fake platform, a memory credential store, a notification center that counts session
/// expiries, and a client over a CurlTransport of its own pointed at the fake platform.
struct PlatformFixture {
    FakePlatformServer server;
    std::shared_ptr<KeloAPIKit::MemoryCredentialStore> store = std::make_shared<KeloAPIKit::MemoryCredentialStore>();
    std::shared_ptr<Support::NotificationCenter> notifications = std::make_shared<Support::NotificationCenter>();
    std::shared_ptr<KeloAPIKit::CurlTransport> transport = std::make_shared<KeloAPIKit::CurlTransport>();
    std::shared_ptr<KeloAPIKit::KeloHTTPClient> client = std::make_shared<KeloAPIKit::KeloHTTPClient>(
        environment(), transport, nullptr, store, notifications);
    std::atomic<int> expiries{0};
    Support::Subscription expiryObserver = notifications->observe(
        std::string(KeloAPIKit::sessionExpiredNotification), [this](const auto&) { ++expiries; });

    KeloAPIKit::KeloEnvironment environment() const {
        return {*KeloAPIKit::URL::parse(server.baseURL()), *KeloAPIKit::URL::parse("https://web.example.test")};
    }

    /// `tokens` as the fake platform issued them: stored with its origin, as the client stores
    /// every pair it is given.
    KeloAPIKit::KeloTokens issued(KeloAPIKit::KeloTokens tokens) const {
        tokens.origin = environment().apiBaseURL.origin();
        return tokens;
    }
    /// Stores `tokens` as a pair the fake platform issued (a sign-in that happened earlier).
    void storeIssued(const KeloAPIKit::KeloTokens& tokens) const { store->save(issued(tokens)); }

    /// Answers GET `path` with 200 and `body` for `good` and 401 for every other bearer token.
    void acceptOnly(const std::string& path, const std::string& good, const std::string& body = R"({"ok":true})") {
        server.on("GET", path, [good, body](const RecordedRequest& request) {
            if (request.header("Authorization") == "Bearer " + good) return FakeAnswer::json(200, body);
            return FakeAnswer::error(401, "token_expired");
        });
    }

    /// Answers the refresh exchange with a new pair.
    void refreshGives(const std::string& access, const std::string& refresh) {
        server.answer("POST", "/api/auth/refresh",
                      FakeAnswer::json(200, R"({"access_token":")" + access + R"(","refresh_token":")" + refresh +
                                                R"(","expires_at":1900000000})"));
    }
};

} // namespace KeloAPIKitTest

#pragma once

#include "tools/tessaly-platform/tests/PlatformProgram.hpp"

#include "platform/foundation/LiveBackend.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "support/concurrency/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace TessalyPlatformTest {

/// The demo seed's account, as the served sign-in knows it.
inline constexpr const char* demoEmail = "maren@halvorne.example";
inline constexpr const char* demoPassword = "kelo";

/// The live back end as the application builds it, pointed at `baseURL`.
struct LiveClient {
    explicit LiveClient(const std::string& baseURL)
        : backend(KeloAPIKit::KeloEnvironment{*KeloAPIKit::URL::parse(baseURL), *KeloAPIKit::URL::parse(baseURL)},
                  store, 60, 600, std::make_shared<Support::NotificationCenter>()) {}

    void signIn() {
        const KeloAPIKit::LoginOutcome outcome = backend.auth()->login(demoEmail, demoPassword);
        ASSERT_NE(outcome.tokens(), nullptr);
    }

    std::shared_ptr<KeloAPIKit::MemoryCredentialStore> store = std::make_shared<KeloAPIKit::MemoryCredentialStore>();
    KeloAPIKit::LiveBackend backend;
};

/// The real program on a free port, and the live back end pointed at it, not yet signed in.
class PlatformProgramTest : public ::testing::Test {
protected:
    PlatformProgram program;
    LiveClient live{program.baseURL()};
};

} // namespace TessalyPlatformTest

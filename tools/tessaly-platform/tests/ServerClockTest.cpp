#include "tools/tessaly-platform/PlatformServer.hpp"
#include "tools/tessaly-platform/tests/LiveClient.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using TessalyPlatformTest::LiveClient;
using TessalyPlatformTest::demoEmail;

// The clock a host gives the server moves the tokens' whole life: the pairs the sign-in and the
// refresh mint expire by it, not only the check at the door.
TEST(PlatformServer, APairLapsedByTheServersClockIsRefreshedOnceIntoOneThatHolds) {
    const auto hoursAhead = std::make_shared<std::atomic<int>>(0);
    TessalyPlatform::ServerOptions options;
    options.now = [hoursAhead] { return std::chrono::system_clock::now() + std::chrono::hours(hoursAhead->load()); };
    TessalyPlatform::PlatformServer server(options);
    server.start();
    {
        LiveClient live(server.baseURL());
        live.signIn();
        const auto signedIn = *live.store->load();
        *hoursAhead = 2;
        EXPECT_FALSE(server.ledger().admits(signedIn.accessToken));

        EXPECT_EQ(live.backend.auth()->me().email, demoEmail);
        const auto refreshed = *live.store->load();
        EXPECT_NE(refreshed.refreshToken, signedIn.refreshToken);
        EXPECT_TRUE(server.ledger().admits(refreshed.accessToken));
        EXPECT_GE(refreshed.expiresAt, signedIn.expiresAt + 2 * 3600) << "minted by the moved clock";
        EXPECT_EQ(live.backend.auth()->workspaces().size(), 2u);
        EXPECT_EQ(live.store->load(), refreshed) << "one refresh, then the new pair holds";
    }
    server.stop();
}

} // namespace

/*
 * Checks the file source that reaches a device through the platform's RPC route, with a fake
 * server in the fixture standing in for the platform. A test queues an envelope with answer(),
 * calls the source, and compares both the value it returns and the params the server recorded.
 * Tokens are stored before each test runs, so the client has a session to send with.
 */
#include "platform/devices/RPCFileSource.hpp"
#include "platform/services/LiveDevicesService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/PlatformFixture.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::PlatformFixture;

struct RPCFileSourceTest : ::testing::Test {
    PlatformFixture platform;
    RPCFileSource source{std::make_shared<LiveDevicesService>(platform.client), "dev 1", "/Users/maren"};

    void SetUp() override { platform.storeIssued(KeloTokens{"access", "refresh", 1900000000}); }

    // The source is built for the id "dev 1", and the answer is queued under "dev%201": the id
    // must be percent-encoded in the request path to reach it.
    void answer(const char* envelope) {
        platform.server.answer("POST", "/api/devices/dev%201/rpc", FakeAnswer::json(200, envelope));
    }
    // Expects exactly one recorded request, so call it after a single source call. EXPECT_EQ does
    // not stop the test, hence the early return that keeps back() off an empty vector.
    JSONValue sentParams() const {
        const auto requests = platform.server.requests();
        EXPECT_EQ(requests.size(), 1u);
        if (requests.empty()) return nullptr;
        return *JSONValue::parse(requests.back().body).member("params");
    }
};

TEST_F(RPCFileSourceTest, HomeIsTheRootWithoutAskingTheDevice) {
    EXPECT_EQ(source.home(), "/Users/maren");
    EXPECT_EQ(RPCFileSource(std::make_shared<LiveDevicesService>(platform.client), "dev1", "").home(), "");
    EXPECT_TRUE(platform.server.requests().empty());
}

TEST_F(RPCFileSourceTest, AListingIsTheDevicesOwnForThePathAsGiven) {
    answer(R"({"ok":true,"result":{"path":"/Users/maren/Mixes","entries":[{"name":"a.wav","path":"/Users/maren/Mixes/a.wav","size":44}]}})");
    const DeviceListing listing = source.list("Mixes");
    EXPECT_EQ(sentParams(), JSONValue::object({{"path", "Mixes"}}));
    // The relative "Mixes" went out unchanged; the absolute path comes from the answer. Fields the
    // answer leaves out read as not a directory, no modification time and not truncated.
    EXPECT_EQ(listing, (DeviceListing{"/Users/maren/Mixes", {{"a.wav", "/Users/maren/Mixes/a.wav", false, 44, {}}}, false}));
}

TEST_F(RPCFileSourceTest, AReadAsksForTheFirstBytesAndKeepsThemByteForByte) {
    answer(R"({"ok":true,"result":{"data":"/wAKDQ=="}})");
    // The length 4 is needed because the bytes include a NUL, at which a plain C string would end.
    EXPECT_EQ(source.read("/Users/maren/a.wav", 0), std::string("\xFF\0\n\r", 4));
    EXPECT_EQ(sentParams(), JSONValue::object({{"path", "/Users/maren/a.wav"}, {"offset", 0}, {"length", 0}}));
}

TEST_F(RPCFileSourceTest, TheDevicesFailuresPassThrough) {
    answer(R"({"ok":false,"error":"permission denied: /root"})");
    // An "ok":false envelope becomes a fabric error even under HTTP 200, whereas an HTTP error
    // becomes a rejected one with its status and code.
    EXPECT_EQ(keloErrorOf([&] { source.list("/root"); }), KeloError::fabric("permission denied: /root"));
    platform.server.answer("POST", "/api/devices/dev%201/rpc", FakeAnswer::error(404, "device_not_found"));
    EXPECT_EQ(keloErrorOf([&] { source.read("/x", 10); }), KeloError::rejected(404, "device_not_found"));
}

} // namespace
} // namespace KeloAPIKit

/*
 * Checks device listing, file access, remote calls, shell capabilities and TV mode as a signed-in
 * client sees them. Requests name a device by id, and what a device advertises decides which calls
 * it accepts. Failures come in two forms: an HTTP-style rejection with a status, or a fabric error
 * for a path the device cannot read. TV mode is stored state, so the calls that depend on it must
 * stand between switching it on and switching it off.
 */
#include "tools/tessaly-platform/tests/LiveClient.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/testing/KeloErrorCapture.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace KeloAPIKit;
using KeloAPIKitTest::keloErrorOf;
using TessalyPlatformTest::PlatformProgramTest;

namespace {

TEST_F(PlatformProgramTest, DevicesAreListedAndTheirFilesServedThroughTheRelay) {
    live.signIn();
    auto devices = live.backend.devices();

    // The order is relied on: "d-mini" is first, and the TV test below reads its flag through
    // index 0.
    const auto listed = devices->list({});
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].id, "d-mini");
    EXPECT_EQ(listed[0].capabilities, (std::vector<std::string>{"infer", "build", "shell", "tv"}));
    EXPECT_EQ(listed[2].modelDisplayName, "Qwen3 32B 2.1");

    const DeviceListing home = devices->fsList("d-mbp", "/Users/maren", {});
    EXPECT_EQ(home.path, "/Users/maren");
    ASSERT_EQ(home.entries.size(), 2u);
    EXPECT_EQ(home.entries[0].path, "/Users/maren/Projects");
    EXPECT_TRUE(home.entries[0].isDirectory);
    EXPECT_EQ(home.entries[1].name, "notes.kelo");
    EXPECT_EQ(home.entries[1].size, 812);

    // Base64 on the wire, the bytes again on arrival.
    EXPECT_EQ(devices->fsRead("d-mbp", "/Users/maren/notes.kelo", 0, 7, {}), "# Notes");

    // The reply is compared in its encoded form, so the payload must arrive as compact JSON with
    // nothing added.
    const auto answered =
        devices->rpc("d-mini", "build", "start", JSONValue::object({{"target", "mix"}}), {});
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->encoded(), R"({"ok":true})");
}

TEST_F(PlatformProgramTest, RefusedDeviceCallsArriveAsTheInMemoryRelayRefusesThem) {
    live.signIn();
    auto devices = live.backend.devices();
    struct Case {
        const char* name;
        std::function<void()> call;
        KeloError refusal;
    };
    // The rows on "d-gx10" name a known device that lacks the capability and get 400, while
    // "d-nowhere" is not known at all and gets 404. Unreadable paths carry no HTTP status and are
    // expected as fabric errors.
    const Case cases[] = {
        {"a path the device cannot read", [&] { devices->fsList("d-mbp", "/Volumes/Stems", {}); },
         KeloError::fabric("path_not_readable")},
        {"a file the device cannot read",
         [&] { devices->fsRead("d-mbp", "/Users/maren/gone.wav", 0, 10, {}); },
         KeloError::fabric("path_not_readable")},
        {"a capability the device does not advertise", [&] { devices->fsList("d-gx10", "/", {}); },
         KeloError::rejected(400, "capability_not_advertised")},
        {"an unknown device", [&] { devices->rpc("d-nowhere", "fs", "list", JSONValue::object({}), {}); },
         KeloError::rejected(404, "not_found")},
        {"TV status while the device is no TV", [&] { devices->tvStatus("d-mini", {}); },
         KeloError::rejected(403, "tv_disabled")},
        {"a shell on a device without one",
         [&] { devices->shellCapability("d-gx10", "maren", std::nullopt, {}); },
         KeloError::rejected(400, "capability_not_advertised")},
        {"TV mode of an unknown device", [&] { devices->setTv("d-nowhere", true, {}); },
         KeloError::rejected(404, "not_found")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keloErrorOf([&] {
                      c.call();
                      return 0;
                  }),
                  c.refusal);
    }
}

TEST_F(PlatformProgramTest, ShellCapabilitiesAndTvModeRoundTrip) {
    live.signIn();
    auto devices = live.backend.devices();

    // Kept with its short lifetime of 1 as the baseline for the expiry comparison below.
    const ShellCapReply brief = devices->shellCapability("d-mini", "maren", 1, {});
    EXPECT_EQ(brief.cap, "cap1.memory.d-mini.maren");
    EXPECT_EQ(brief.keloId, "id:memory");
    EXPECT_EQ(brief.keloPort, 7573);
    // The lifetime asked for reaches the service: the longest one lapses later.
    EXPECT_GT(devices->shellCapability("d-mini", "maren", 900, {}).expiresAt, brief.expiresAt);

    // The second value is the state now in force: true here, and false after switching off, while
    // the first stays true both times.
    EXPECT_EQ(devices->setTv("d-mini", true, {}), (DeviceTvSwitch{true, true}));
    EXPECT_TRUE(devices->list({})[0].useAsTv);
    // This works only while TV mode is on; with it off the same call is refused with
    // "tv_disabled".
    const auto status = devices->tvStatus("d-mini", {});
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->activeService, "streamly");
    ASSERT_EQ(status->services.size(), 2u);
    EXPECT_EQ(status->services[1].name, "Reelbox");

    EXPECT_EQ(devices->setTv("d-mini", false, {}), (DeviceTvSwitch{true, false}));
    EXPECT_FALSE(devices->list({})[0].useAsTv);
}

} // namespace

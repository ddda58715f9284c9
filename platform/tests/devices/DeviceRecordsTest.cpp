/*
 * Pins the JSON form of devices and of the replies of the device routes: what decodes, which
 * faults fail with which message, and which keys are written in which order. Some fields are
 * strict, so a wrong type fails the whole decode, while others are tolerant and fall back to
 * absent or empty. Tables hold the JSON pieces, and the shared wire helpers decode, encode and
 * round-trip them. The answers derived from a device, such as being online or its flavor, are
 * checked on the same decoded values, as are equality and hashing.
 */
#include "platform/devices/Device.hpp"
#include "platform/devices/DeviceFileEntry.hpp"
#include "platform/devices/DeviceReplies.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <unordered_set>

using namespace KeloAPIKit;
using namespace KeloAPIKitTest;

namespace {

// The age of a device whose JSON has no seconds_since_seen. Being the largest 64-bit number, it
// fails the limit for being online without a separate flag.
constexpr auto neverSeen = std::numeric_limits<std::int64_t>::max();

// The members are pasted right behind the id, so a non-empty text must begin with a comma:
// ,"kelo_port":22 gives {"id":"d1","kelo_port":22}.
Device device(const std::string& members) { return decoded<Device>(R"({"id":"d1")" + members + "}"); }

} // namespace

TEST(Device, Decoding) {
    const auto bare = device("");
    // Only the id is required. Missing key, name and platform become "", and use_for_inference and
    // use_as_tv become false, whereas tv_widevine and rpc_connected stay unset, so that "not told"
    // can be distinguished from "no".
    EXPECT_EQ(bare, (Device{"d1", "", "", "", std::nullopt, std::nullopt, std::nullopt, false, neverSeen, {}, false,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt}));
    EXPECT_FALSE(bare.isOnline());
    EXPECT_FALSE(bare.isReachable());
    EXPECT_FALSE(bare.hasShell() || bare.hasTv() || bare.hasFileSystem());
    EXPECT_EQ(bare.flavor(), Device::Flavor::other);
    // The number has to pass as a 64-bit integer in both directions. A double would round it to
    // 9223372036854775808, which no longer fits the field.
    EXPECT_NE(encoded(bare).find(R"("seconds_since_seen":9223372036854775807)"), std::string::npos);
    EXPECT_EQ(device(R"(,"seconds_since_seen":9223372036854775807)").secondsSinceSeen, neverSeen);

    struct Case {
        const char* name;
        std::string members;
        bool online, reachable;
    };
    // Online means an age of at most 120 seconds, and a negative age counts too. Reachable follows
    // rpc_connected when that is a real flag, and falls back to online otherwise. So an age of 3
    // with false is online but not reachable, never seen with true is the reverse, and "yes" is
    // ignored, leaving the age to decide.
    const Case reach[] = {
        {"seen 120 s ago", R"(,"seconds_since_seen":120)", true, true},
        {"seen 121 s ago", R"(,"seconds_since_seen":121)", false, false},
        {"clock ahead", R"(,"seconds_since_seen":-5)", true, true},
        {"rpc says no", R"(,"seconds_since_seen":3,"rpc_connected":false)", true, false},
        {"rpc says yes, never seen", R"(,"rpc_connected":true)", false, true},
        {"rpc flag a text is absent", R"(,"seconds_since_seen":3,"rpc_connected":"yes")", true, true},
    };
    for (const Case& c : reach) {
        SCOPED_TRACE(c.name);
        const auto d = device(c.members);
        EXPECT_EQ(d.isOnline(), c.online);
        EXPECT_EQ(d.isReachable(), c.reachable);
    }

    struct Tolerant {
        const char* name;
        std::string members;
        std::vector<std::string> capabilities;
        std::vector<TvDisplay> displays;
        std::optional<std::string> keloId;
        std::optional<std::int64_t> keloPort;
    };
    // In these fields a malformed value is dropped and the device still decodes. Lists are kept
    // whole or not at all: ["shell",3] gives an empty list, not just "shell", and a display with
    // "1920" as a text empties its list too. A display that merely lacks its height is kept. The
    // port 9223372036854775808 is one above the 64-bit maximum and therefore reads as absent.
    const Tolerant tolerant[] = {
        {"capabilities", R"(,"capabilities":["shell","fs","shell"])", {"shell", "fs", "shell"}, {}, std::nullopt, std::nullopt},
        {"one capability not a text", R"(,"capabilities":["shell",3])", {}, {}, std::nullopt, std::nullopt},
        {"capabilities a text", R"(,"capabilities":"shell")", {}, {}, std::nullopt, std::nullopt},
        {"one display with a text", R"(,"tv_displays":[{"w":1920,"h":1080},{"w":"1920"}])", {}, {}, std::nullopt, std::nullopt},
        {"display without height", R"(,"tv_displays":[{"w":1920}])", {}, {TvDisplay{1920, std::nullopt}}, std::nullopt, std::nullopt},
        {"port a text, id a number", R"(,"kelo_port":"22","kelo_id":7)", {}, {}, std::nullopt, std::nullopt},
        {"port and id", R"(,"kelo_port":2222,"kelo_id":"k1")", {}, {}, "k1", 2222},
        {"port beyond 64 bits", R"(,"kelo_port":9223372036854775808)", {}, {}, std::nullopt, std::nullopt},
    };
    for (const Tolerant& c : tolerant) {
        SCOPED_TRACE(c.name);
        const auto d = device(c.members);
        EXPECT_EQ(d.capabilities, c.capabilities);
        EXPECT_EQ(d.tvDisplays, c.displays);
        EXPECT_EQ(d.keloId, c.keloId);
        EXPECT_EQ(d.keloPort, c.keloPort);
    }
    // The capability may stand anywhere in the list, but its case must match.
    EXPECT_TRUE(device(R"(,"capabilities":["fs","tv","shell"])").hasShell());
    EXPECT_FALSE(device(R"(,"capabilities":["Shell"])").hasShell());

    struct Failure {
        const char* name;
        std::string text, expected;
    };
    // The messages are collected while this table is built; the loop only compares them. Fields
    // are checked in a fixed order, not in that of the JSON: with use_as_tv and name both wrong,
    // name is reported although it comes second in the text. A failure inside a list carries its
    // path, counted from zero, so the second device gives devices.[1].id.
    const Failure failures[] = {
        {"no id", decodeFailure<Device>("{}"), "missing id"},
        {"id null", decodeFailure<Device>(R"({"id":null})"), "id is null, expected String"},
        {"id a number", decodeFailure<Device>(R"({"id":3})"), "id is not String"},
        {"seen as text", decodeFailure<Device>(R"({"id":"d","seconds_since_seen":"4"})"), "seconds_since_seen is not Int"},
        {"model a number", decodeFailure<Device>(R"({"id":"d","model":3})"), "model is not String"},
        {"inference 1", decodeFailure<Device>(R"({"id":"d","use_for_inference":1})"), "use_for_inference is not Bool"},
        {"first failing field in order", decodeFailure<Device>(R"({"id":"d","use_as_tv":1,"name":2})"), "name is not String"},
        {"a failing device fails the list", decodeFailure<DevicesEnvelope>(R"({"devices":[{"id":"a"},{"name":"b"}]})"),
         "missing devices.[1].id"},
        {"list without devices", decodeFailure<DevicesEnvelope>("{}"), "missing devices"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.text, f.expected);
    }
    EXPECT_TRUE(decoded<DevicesEnvelope>(R"({"devices":[]})").devices.empty());
}

TEST(Device, FlavorsEncodingAndCopies) {
    struct Case {
        const char* platform;
        Device::Flavor flavor;
    };
    // The whole platform name is compared without regard to case. Nothing is trimmed and no prefix
    // is enough, so " macos" and "linux-gnu" are both other.
    const Case cases[] = {{"Darwin", Device::Flavor::mac},  {"MAC", Device::Flavor::mac},     {"macOS", Device::Flavor::mac},
                          {"LINUX", Device::Flavor::linux}, {"linux-gnu", Device::Flavor::other}, {" macos", Device::Flavor::other},
                          {"windows", Device::Flavor::other}, {"", Device::Flavor::other}};
    for (const Case& c : cases) {
        Device d;
        d.platform = c.platform;
        EXPECT_EQ(d.flavor(), c.flavor) << c.platform;
    }
    for (const char* raw : {"mac", "linux", "other"})
        EXPECT_EQ(Device::rawValue(*Device::flavorFromRawValue(raw)), raw);
    // Raw values must match exactly, unlike platform names: "Mac" is refused here, though a
    // platform of "MAC" is a mac.
    EXPECT_EQ(Device::flavorFromRawValue("Mac"), std::nullopt);

    // Every optional is set, so all 17 keys show up in the encoded text and the round trip covers
    // each field. The second display lacks its width on purpose.
    const Device full{"d1", "key", "Studio", "macos", "http://10.0.0.2:7000", "Mac14,3", "Mac mini", true, 4,
                      {"shell", "fs", "tv"}, true, "k1", 2222, "tvos", true, {{3840, 2160}, {std::nullopt, 1080}}, false};
    EXPECT_EQ(keyOrder(encoded(full)),
              R"(["id","device_key","name","platform","base_url","model","model_display_name","use_for_inference",)"
              R"("seconds_since_seen","capabilities","use_as_tv","kelo_id","kelo_port","tv_runtime","tv_widevine",)"
              R"("tv_displays","rpc_connected"])");
    expectRoundTrip(full);
    Device withoutModel = full;
    withoutModel.model.reset();
    // An unset optional is left out of the JSON, not written as null.
    EXPECT_EQ(encoded(withoutModel).find("\"model\""), std::string::npos);
    EXPECT_EQ(encoded(TvDisplay{std::nullopt, 1080}), R"({"h":1080})");

    const Device tv = full.withUseAsTv(false);
    Device expected = full;
    expected.useAsTv = false;
    // Comparing with a copy changed by hand shows that withUseAsTv alters that one field and
    // carries over all the others.
    EXPECT_EQ(tv, expected);
    // Three insertions leave two elements: the repeated device must be recognised as equal, and
    // the changed flag must count as a difference.
    EXPECT_EQ((std::unordered_set<Device>{full, tv, full}.size()), 2u);

    const DeviceFileEntry entry{"a.wav", "/mix/a.wav", false, 1024, std::chrono::system_clock::time_point{std::chrono::seconds(5)}};
    DeviceFileEntry later = entry;
    later.modified = std::chrono::system_clock::time_point{std::chrono::seconds(6)};
    // Entries that differ only in their modification time are different entries, so a changed file
    // is not mistaken for the old one.
    EXPECT_NE(entry, later);
    EXPECT_EQ((std::unordered_set<DeviceFileEntry>{entry, later, entry}.size()), 2u);
    EXPECT_NE((DeviceListing{"/mix", {entry}, false}), (DeviceListing{"/mix", {entry}, true}));
}

TEST(Device, RepliesOfTheDevicesRoutes) {
    const auto cap = decoded<ShellCapReply>(R"({"cap":"shell"})");
    EXPECT_EQ(cap, (ShellCapReply{"shell", "", std::nullopt, {}, std::nullopt, 0}));
    // A port given as text and a null relay are both read as absent, which makes this reply equal
    // to the one that only names its cap.
    EXPECT_EQ(decoded<ShellCapReply>(R"({"cap":"shell","kelo_port":"22","relay":null})"), cap);
    const ShellCapReply full{"shell", "k1", 2222, {"10.0.0.2", "fd00::2"}, ShellCapRelay{"relay.example", 443, "tok"},
                             1717000000};
    expectRoundTrip(full);
    EXPECT_EQ(keyOrder(encoded(*full.relay)), R"(["host","port","session_token"])");

    struct Failure {
        const char* name;
        std::string text, expected;
    };
    // A relay that is present must be complete, and a fault in it fails the whole reply with the
    // path relay.session_token. kelo_id is strict here, although a device tolerates a number
    // there. The message for a status that is not an object begins with a blank because the
    // top-level value has no key to name.
    const Failure failures[] = {
        {"relay without token", decodeFailure<ShellCapReply>(R"({"cap":"s","relay":{"host":"h","port":1}})"),
         "missing relay.session_token"},
        {"expiry as text", decodeFailure<ShellCapReply>(R"({"cap":"s","expires_at":"1"})"), "expires_at is not Int"},
        {"kelo id a number", decodeFailure<ShellCapReply>(R"({"cap":"s","kelo_id":1})"), "kelo_id is not String"},
        {"no cap", decodeFailure<ShellCapReply>("{}"), "missing cap"},
        {"switch ok as text", decodeFailure<DeviceTvSwitch>(R"({"ok":"true"})"), "ok is not Bool"},
        {"status not an object", decodeFailure<DeviceTvStatus>(R"("on")"), " is not Dictionary"},
        {"service without id", decodeFailure<DeviceTvService>(R"({"name":"n"})"), "missing id"},
        {"rpc ok as text", decodeFailure<DeviceRpcEnvelope>(R"({"ok":"yes"})"), "ok is not Bool"},
        {"rpc error a number", decodeFailure<DeviceRpcEnvelope>(R"({"error":5})"), "error is not String"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.text, f.expected);
    }
    EXPECT_EQ(decoded<DeviceTvSwitch>("{}"), (DeviceTvSwitch{false, false}));
    EXPECT_EQ(encoded(DeviceTvSwitch{true, true}), R"({"ok":true,"use_as_tv":true})");

    struct StatusCase {
        const char* name;
        std::string json;
        DeviceTvStatus status;
    };
    // activeService is read first, and active_service is used when the former is null or not a
    // text. A malformed widevine is dropped, and one service without an id empties the whole list
    // while widevine beside it is kept; decoded on its own, such a service fails, as the table
    // above shows.
    const StatusCase statuses[] = {
        {"empty", "{}", {}},
        {"camel case wins", R"({"activeService":"netflix","active_service":"youtube"})", {"netflix", std::nullopt, {}}},
        {"camel null", R"({"activeService":null,"active_service":"youtube"})", {"youtube", std::nullopt, {}}},
        {"camel a number", R"({"activeService":3,"active_service":"youtube"})", {"youtube", std::nullopt, {}}},
        {"widevine a text", R"({"widevine":"L1"})", {}},
        {"one bad service", R"({"widevine":true,"services":[{"id":"netflix"},{"name":"x"}]})", {std::nullopt, true, {}}},
        {"services", R"({"services":[{"id":"netflix","name":"Netflix"},{"id":"yt"}]})",
         {std::nullopt, std::nullopt, {{"netflix", "Netflix"}, {"yt", std::nullopt}}}},
    };
    for (const StatusCase& c : statuses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded<DeviceTvStatus>(c.json), c.status);
    }
    const DeviceTvStatus playing{"netflix", true, {{"netflix", "Netflix"}}};
    // Only the camel case key is written, though both spellings are read.
    EXPECT_EQ(encoded(playing), R"({"activeService":"netflix","widevine":true,"services":[{"id":"netflix","name":"Netflix"}]})");
    expectRoundTrip(playing);

    const auto empty = decoded<DeviceRpcEnvelope>("{}");
    EXPECT_FALSE(empty.ok || empty.result || empty.error);
    const auto nullResult = decoded<DeviceRpcEnvelope>(R"({"ok":true,"result":null})");
    EXPECT_EQ(nullResult.ok, true);
    // A null result reads the same as a missing one, so a caller cannot distinguish the two.
    EXPECT_FALSE(nullResult.result.has_value());
    const auto listing = decoded<DeviceRpcEnvelope>(R"({"ok":true,"result":{"entries":[1,"a"]}})");
    ASSERT_TRUE(listing.result);
    // The result is kept as plain JSON, so mixed content such as [1,"a"] passes through without a
    // type of its own.
    EXPECT_EQ(*listing.result, JSONValue::parse(R"({"entries":[1,"a"]})"));
}

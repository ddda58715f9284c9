/*
 * Checks the in-memory devices service through its generic rpc entry, its direct file calls, its
 * shell tokens and its TV switch. A test builds a fixture of its own, whose service works on the
 * fixture's seeded state, so a seed edited through withSeed shows in later calls. Failures are
 * compared as values: keloErrorOf runs a call and hands back its error, or nothing when the call
 * succeeds. Expected base64 comes from the system's base64 command. The last test also sets a
 * signed-out service beside the signed-in one on the same state.
 */
#include "platform/memory/MemoryDevicesService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryServiceFixture.hpp"
#include "platform/testing/RunCommand.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryServiceFixture;

constexpr const char* notes = "/Users/maren/notes.kelo";

struct DevicesFixture : MemoryServiceFixture {
    MemoryDevicesService devices{state, credentials};

    // Goes through rpc and so through the device and capability checks, unlike fsRead. The answer
    // is dereferenced at once, so this suits params that yield one.
    JSONValue read(const JSONValue& params) {
        return *devices.rpc("d-mbp", "fs", "read", params);
    }
};

TEST(MemoryDevicesServiceTest, CallsAreCheckedAgainstTheDeviceAndItsCapabilities) {
    DevicesFixture fixture;
    struct Case {
        const char* name;
        std::string device, capability, method;
        // Without an error the call must succeed, and answer holds the JSON it must return.
        std::optional<KeloError> error;
        std::optional<JSONValue> answer;
    };
    const JSONValue ok = JSONValue::object({{"ok", true}});
    // The checks run in a fixed order. The first row is wrong in both device and capability and
    // gets 404, so the device is looked up first. The tv rows get 403 whatever the method, because
    // d-mini isn't switched to TV use yet. The fs list row fails on its path since the loop passes
    // empty params, while stat and run get a plain ok.
    const Case cases[] = {
        {"unknown device before the capability", "d-nope", "nope", "list", KeloError::rejected(404, "not_found"), {}},
        {"capability not advertised", "d-gx10", "fs", "list", KeloError::rejected(400, "capability_not_advertised"), {}},
        {"capability names match exactly", "d-mbp", "FS", "list", KeloError::rejected(400, "capability_not_advertised"), {}},
        {"another fs method", "d-mbp", "fs", "stat", {}, ok},
        {"a shell call", "d-mbp", "shell", "run", {}, ok},
        {"tv while not used as TV", "d-mini", "tv", "status", KeloError::rejected(403, "tv_disabled"), {}},
        {"tv, any method", "d-mini", "tv", "volume", KeloError::rejected(403, "tv_disabled"), {}},
        {"fs with a path the device lacks", "d-mbp", "fs", "list", KeloError::fabric("path_not_readable"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a failing call leaves it empty, as the error rows
        // expect.
        std::optional<JSONValue> answer;
        EXPECT_EQ(keloErrorOf([&] { answer = fixture.devices.rpc(c.device, c.capability, c.method, JSONValue::object({})); }),
                  c.error);
        EXPECT_EQ(answer, c.answer);
    }

    // The 812 listed for notes.kelo isn't the length of the 38-byte text that reads return, so
    // don't derive one from the other.
    const JSONValue listed = *fixture.devices.rpc("d-mbp", "fs", "list", JSONValue::object({{"path", "/Users/maren"}}));
    EXPECT_EQ(listed, JSONValue::parse(R"({"path": "/Users/maren", "truncated": false, "entries": [
        {"name": "Projects", "path": "/Users/maren/Projects", "is_dir": true, "size": 0},
        {"name": "notes.kelo", "path": "/Users/maren/notes.kelo", "is_dir": false, "size": 812}]})"));
}

TEST(MemoryDevicesServiceTest, ReadsAnswerBase64AndTellTheEndOnlyWhenTheyReachIt) {
    DevicesFixture fixture;
    // Must equal the seeded contents of notes.kelo: 7 bytes of heading, 2 line feeds and 29 bytes
    // of sentence, 38 together.
    const std::string text = "# Notes\n\nHello from the memory device.";
    struct Case {
        const char* name;
        JSONValue params;
        std::size_t bytes;
    };
    // A length is cut to a whole number, so 10.9 reads 10 bytes, and a negative one counts as 0.
    // The length 10 row also passes offset 20 and still expects the first 10 bytes: reads through
    // rpc start at 0.
    const Case cases[] = {
        {"no length reads everything", JSONValue::object({{"path", notes}}), text.size()},
        {"length 10", JSONValue::object({{"path", notes}, {"length", 10}, {"offset", 20}}), 10},
        {"a fraction is dropped", JSONValue::object({{"path", notes}, {"length", 10.9}}), 10},
        {"a negative length reads nothing", JSONValue::object({{"path", notes}, {"length", -5}}), 0},
        {"the exact size", JSONValue::object({{"path", notes}, {"length", static_cast<double>(text.size())}}),
         text.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JSONValue answer = fixture.read(c.params);
        const std::string bytes = text.substr(0, c.bytes);
        // -w0 turns off line wrapping and the closing line feed, so the output can be compared as
        // it is.
        const std::string expected = KeloAPIKitTest::runCommand("base64 -w0", bytes).output;
        EXPECT_EQ(*answer.member("data"), JSONValue(expected));
        // Both size and length report the bytes returned, not the size of the file: reading 10 of
        // the 38 answers 10 twice.
        EXPECT_EQ(*answer.member("size"), JSONValue(static_cast<double>(c.bytes)));
        EXPECT_EQ(*answer.member("length"), JSONValue(static_cast<double>(c.bytes)));
        EXPECT_EQ(*answer.member("offset"), JSONValue(0.0));
        EXPECT_EQ(*answer.member("encoding"), JSONValue("base64"));
        EXPECT_EQ(*answer.member("eof"), JSONValue(c.bytes == text.size()));
    }
    // Every padding length, against the same peer.
    fixture.state->withSeed([](MemorySeed& seed) { seed.deviceFileContents["/bin"] = std::string("\0\xff\x01\xfe", 4); });
    // Lengths 0 to 4 give no padding, two signs, one sign, none, and two again. The explicit count
    // of 4 is needed because the bytes begin with a zero, where a plain C string would end.
    for (int length = 0; length <= 4; ++length) {
        SCOPED_TRACE(length);
        const JSONValue answer = fixture.read(JSONValue::object({{"path", "/bin"}, {"length", length}}));
        EXPECT_EQ(*answer.member("data"),
                  JSONValue(KeloAPIKitTest::runCommand("base64 -w0", std::string("\0\xff\x01\xfe", 4).substr(0, length)).output));
    }
}

TEST(MemoryDevicesServiceTest, DirectFileCallsSkipTheDeviceChecks) {
    DevicesFixture fixture;
    // fsRead doesn't ask whether the device exists, so d-nope reads the file too. Offset 3 with
    // length 4 gives "otes"; offset 34 leaves 4 of the 38 bytes, so a length of 100 is cut short.
    // An offset past the end gives an empty string, and a negative one counts as 0.
    EXPECT_EQ(fixture.devices.fsRead("d-nope", notes, 3, 4), "otes");
    EXPECT_EQ(fixture.devices.fsRead("d-mbp", notes, 34, 100), "ice.");
    EXPECT_EQ(fixture.devices.fsRead("d-mbp", notes, 500, 4), "");
    EXPECT_EQ(fixture.devices.fsRead("d-mbp", notes, -3, 2), "# ");
    EXPECT_EQ(keloErrorOf([&] { return fixture.devices.fsRead("d-mbp", "/nope", 0, 1); }),
              KeloError::fabric("path_not_readable"));
    EXPECT_EQ(fixture.devices.fsList("d-mbp", "/Users/maren/Projects").entries.at(0).name, "halvorne");
    EXPECT_EQ(keloErrorOf([&] { return fixture.devices.fsList("d-mini", "/"); }),
              KeloError::fabric("d-mini serves no files"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.devices.fsList("d-mbp", "/"); }), KeloError::fabric("path_not_readable"));
}

TEST(MemoryDevicesServiceTest, ShellTokensAndTheTelevisionSwitch) {
    DevicesFixture fixture;
    // The fixture's starting time, 2026-09-13T08:00:00Z, in Unix seconds.
    const std::int64_t now = 1'789'286'400;
    // A requested lifetime is held between 1 and 900 seconds, and none at all means 300. So 0 and
    // -9 become 1, 5000 becomes 900, and 60 stays.
    const std::pair<std::optional<std::int64_t>, std::int64_t> ttls[] = {
        {std::nullopt, 300}, {0, 1}, {-9, 1}, {5000, 900}, {60, 60}};
    for (const auto& [ttl, seconds] : ttls) {
        EXPECT_EQ(fixture.devices.shellCapability("d-mbp", "a.b", ttl).expiresAt, now + seconds);
    }
    // The second argument keeps its dot inside the token, so splitting a token at its dots doesn't
    // give back the parts.
    const ShellCapReply reply = fixture.devices.shellCapability("d-mini", "sess.1", std::nullopt);
    EXPECT_EQ(reply.cap, "cap1.memory.d-mini.sess.1");
    EXPECT_EQ(reply.keloId, "id:memory");
    EXPECT_EQ(reply.keloPort, 7573);
    EXPECT_TRUE(reply.candidates.empty());
    EXPECT_EQ(keloErrorOf([&] { return fixture.devices.shellCapability("d-gx10", "s", 5); }),
              KeloError::rejected(400, "capability_not_advertised"));
    EXPECT_EQ(keloErrorOf([&] { return fixture.devices.shellCapability("d-nope", "s", 5); }),
              KeloError::rejected(404, "not_found"));

    EXPECT_EQ(keloErrorOf([&] { return fixture.devices.tvStatus("d-mini"); }), KeloError::rejected(403, "tv_disabled"));
    EXPECT_EQ(fixture.devices.setTv("d-mini", true), (DeviceTvSwitch{true, true}));
    const auto status = fixture.devices.tvStatus("d-mini");
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, fixture.state->withSeed([](const MemorySeed& seed) { return seed.deviceTv.at("d-mini"); }));
    EXPECT_EQ(fixture.devices.list().at(0).useAsTv, true);
    // A TV device without a seeded status answers none.
    fixture.state->withSeed([](MemorySeed& seed) { seed.deviceTv.clear(); });
    EXPECT_EQ(fixture.devices.tvStatus("d-mini"), std::nullopt);
    EXPECT_EQ(keloErrorOf([&] { return fixture.devices.setTv("d-nope", true); }), KeloError::rejected(404, "not_found"));

    MemoryDevicesService signedOut(fixture.state, fixture.signedOut);
    // By now d-mini is switched on, and the devices and paths are ones that work above, so the
    // refusals come from the missing sign-in and not from the arguments.
    const std::function<void()> calls[] = {
        [&] { signedOut.list(); },
        [&] { signedOut.rpc("d-mbp", "fs", "read", JSONValue::object({{"path", notes}})); },
        [&] { signedOut.fsList("d-mbp", "/Users/maren"); },
        [&] { signedOut.fsRead("d-mbp", notes, 0, 1); },
        [&] { signedOut.shellCapability("d-mbp", "s", 5); },
        [&] { signedOut.setTv("d-mini", false); },
        [&] { signedOut.tvStatus("d-mini"); },
    };
    for (const auto& call : calls) EXPECT_EQ(keloErrorOf(call), KeloError::unauthorized());
    // A setTv with false was among the refused calls, so the switch must still be on.
    EXPECT_EQ(fixture.devices.list().at(0).useAsTv, true);
}

} // namespace
} // namespace KeloAPIKit

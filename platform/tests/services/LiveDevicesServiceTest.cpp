/*
 * Runs the device service against a fake platform server and compares both the request sent and
 * the value or failure that comes back. Most cases are rows of one route table: the call's result
 * is flattened to text, by the helpers here or in the row itself, and compared with the row's last
 * column. RPC rows also pass through outcome, so a thrown KeloError becomes text that a row can
 * expect. The later tests build their own PlatformFixture, store tokens and script an answer
 * before calling, except the Base64 test, which needs no server.
 */
#include "platform/services/LiveDevicesService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/RouteTable.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::PlatformFixture;

LiveDevicesService devices(PlatformFixture& platform) { return LiveDevicesService(platform.client); }

// What a call gave, or the failure the user would read, with its kind.
template <class Call> std::string outcome(Call&& call) {
    // Only KeloError becomes text; any other exception passes through to the caller of outcome.
    try {
        return call();
    } catch (const KeloError& error) {
        switch (error.kind()) {
        case KeloErrorKind::fabric: return "fabric: " + error.description();
        // A decoding failure shows text(), which begins with the path of the bad value. When the
        // result itself has the wrong type that path is empty, so the row reads "decoding:  is not
        // Dictionary" with two blanks.
        case KeloErrorKind::decoding: return "decoding: " + error.text();
        default: return "other: " + error.description();
        }
    }
}

// A JSON string keeps its quotes when encoded, so a device that answers the text none cannot be
// mistaken for an absent result.
std::string resultText(const std::optional<JSONValue>& result) { return result ? result->encoded() : "none"; }

// Writes each entry as name@path, with a slash after a directory and #size when a size is present.
// An absent size therefore differs from #0, and a cut listing shows " (cut)" before the colon.
std::string listingText(const DeviceListing& listing) {
    std::string text = listing.path + (listing.truncated ? " (cut):" : ":");
    for (const DeviceFileEntry& entry : listing.entries)
        text += " " + entry.name + "@" + entry.path + (entry.isDirectory ? "/" : "") +
                (entry.size ? "#" + std::to_string(*entry.size) : "");
    return text;
}

// Keeps the three states of widevine apart: a dash for not reported, otherwise yes or no. An empty
// status gives "- widevine:- services:0", while no status at all gives "none".
std::string tvText(const std::optional<DeviceTvStatus>& status) {
    if (!status) return "none";
    return status->activeService.value_or("-") + " widevine:" +
           (status->widevine ? (*status->widevine ? "yes" : "no") : "-") +
           " services:" + std::to_string(status->services.size());
}

// An RPC row: the call, the body it must post on the device's route and the envelope answered.
KeloAPIKitTest::RouteRow rpcRow(const char* name, std::function<std::string(LiveDevicesService&)> call,
                                std::string body, std::string answer, std::string result,
                                std::string path = "/api/devices/dev1/rpc") {
    // Columns in order: name, call, method, path, query, body, answer, expected text. The call is
    // captured by copy because the row outlives this function's parameters.
    return {name,
            [call](PlatformFixture& p) {
                // Needs a name, since call takes a non-const reference and a temporary would not
                // bind to it.
                LiveDevicesService service = devices(p);
                return outcome([&] { return call(service); });
            },
            "POST",
            std::move(path),
            {},
            std::move(body),
            std::move(answer),
            std::move(result)};
}

// These bodies repeat the path, offset and length that the list and read lambdas below pass, so a
// change to one side needs the other.
const char* listParams = R"({"capability":"fs","method":"list","params":{"path":"/tmp"}})";
const char* readParams = R"({"capability":"fs","method":"read","params":{"path":"/a.txt","offset":0,"length":5}})";
const char* tvParams = R"({"capability":"tv","method":"status","params":{}})";

// The rows fix how an envelope is read. An error counts when ok is false and is ignored when ok is
// true; ok false without an error still yields its result, and a missing ok does no harm. A
// missing or null result is an empty optional for rpc, and a null one is so for tvStatus, but
// fsList and fsRead turn a missing result into a fabric failure.
TEST(LiveDevicesServiceTest, SendsEachCallAsItsOneRoute) {
    // Returns a second lambda that holds its own copy of params, because it runs after this one
    // has returned.
    const auto rpc = [](JSONValue params) {
        return [params](LiveDevicesService& s) { return resultText(s.rpc("dev1", "shell", "run", params, {})); };
    };
    // The path shown is the one the device reports, /private/tmp, not the /tmp asked for. In the
    // long listing row the entry without a name is skipped, the directory's size 4096 is dropped,
    // 12.9 becomes 12, and "yes" and "12" count as neither a flag nor a size.
    const auto list = [](LiveDevicesService& s) { return listingText(s.fsList("dev1", "/tmp", {})); };
    // Empty data is a valid read of zero bytes, though 5 were asked for. Missing data, data that
    // is not text and data that strict Base64 refuses end in the same sentence, and the size
    // beside the data is not checked against it.
    const auto read = [](LiveDevicesService& s) { return s.fsRead("dev1", "/a.txt", 0, 5, {}); };
    const auto tv = [](LiveDevicesService& s) { return tvText(s.tvStatus("dev1", {})); };
    // In the shell capability rows an empty sub is still sent, and a ttl of 0 is sent while an
    // absent one leaves the key out. Device ids are encoded as one path segment, so "a/b c"
    // becomes a%2Fb%20c and an empty id leaves a double slash.
    KeloAPIKitTest::expectRoutes({
        {"the device list",
         [](auto& p) { return devices(p).list({}).at(0).id; },
         "GET",
         "/api/devices",
         {},
         std::nullopt,
         R"({"devices":[{"id":"dev1","name":"Studio Mac"}]})",
         "dev1"},
        rpcRow("params passed through unchanged", rpc(JSONValue::stringArray({"ls", "-la"})),
               R"({"capability":"shell","method":"run","params":["ls","-la"]})", R"({"ok":true,"result":{"code":0}})",
               R"({"code":0})"),
        rpcRow("the id as one segment, an error beside ok true ignored",
               [](LiveDevicesService& s) { return resultText(s.rpc("a/b c", "x", "y", nullptr, {})); },
               R"({"capability":"x","method":"y","params":null})", R"({"ok":true,"result":7,"error":"ignored"})", "7",
               "/api/devices/a%2Fb%20c/rpc"),
        rpcRow("an empty id",
               [](LiveDevicesService& s) { return resultText(s.rpc("", "shell", "run", JSONValue::object({}), {})); },
               R"({"capability":"shell","method":"run","params":{}})",
               R"({"result":"x"})", R"("x")", "/api/devices//rpc"),
        rpcRow("ok false with an error is the device's sentence", rpc(JSONValue::object({})),
               R"({"capability":"shell","method":"run","params":{}})",
               R"({"ok":false,"error":"device offline: no route"})", "fabric: device offline: no route"),
        rpcRow("ok false without an error answers its result", rpc(JSONValue::object({})),
               R"({"capability":"shell","method":"run","params":{}})", R"({"ok":false,"result":[1]})", "[1]"),
        rpcRow("no result", rpc(JSONValue::object({})), R"({"capability":"shell","method":"run","params":{}})",
               R"({"ok":false})", "none"),
        rpcRow("a null result", rpc(JSONValue::object({})), R"({"capability":"shell","method":"run","params":{}})",
               R"({"ok":true,"result":null})", "none"),
        rpcRow("a listing as the device reports it", list, listParams,
               R"({"ok":true,"result":{"path":"/private/tmp","truncated":true,"entries":[
                   {"name":"src","path":"/private/tmp/src","is_dir":true,"size":4096},
                   {"path":"/private/tmp/nameless"},
                   {"name":"a.txt","path":"/private/tmp/a.txt","size":12.9},
                   {"name":"b","path":"/private/tmp/b","is_dir":"yes","size":"12"}]}})",
               "/private/tmp (cut): src@/private/tmp/src/ a.txt@/private/tmp/a.txt#12 b@/private/tmp/b"),
        rpcRow("a listing without a result", list, listParams, R"({"ok":true})",
               "fabric: the device answered nothing for /tmp"),
        rpcRow("a listing without a path", list, listParams, R"({"ok":true,"result":{"entries":[]}})",
               "fabric: malformed fs.list answer"),
        rpcRow("bytes from Base64", read, readParams, R"({"ok":true,"result":{"data":"aGVsbG8=","size":99}})",
               "hello"),
        rpcRow("zero bytes", read, readParams, R"({"ok":true,"result":{"data":""}})", ""),
        rpcRow("Base64 split by a line break", read, readParams, R"({"ok":true,"result":{"data":"aGVs\nbG8="}})",
               "fabric: the device answered no bytes for /a.txt"),
        rpcRow("URL-safe Base64", read, readParams, R"({"ok":true,"result":{"data":"-_8="}})",
               "fabric: the device answered no bytes for /a.txt"),
        rpcRow("no data", read, readParams, R"({"ok":true,"result":{"bytes":"aGVsbG8="}})",
               "fabric: the device answered no bytes for /a.txt"),
        rpcRow("data that is no text", read, readParams, R"({"ok":true,"result":{"data":[104]}})",
               "fabric: the device answered no bytes for /a.txt"),
        rpcRow("no result to read", read, readParams, R"({"ok":true})",
               "fabric: the device answered no bytes for /a.txt"),
        rpcRow("a TV status", tv, tvParams,
               R"({"ok":true,"result":{"active_service":"netflix","widevine":true,"services":[{"id":"netflix"}]}})",
               "netflix widevine:yes services:1"),
        rpcRow("an empty TV status", tv, tvParams, R"({"ok":true,"result":{}})", "- widevine:- services:0"),
        rpcRow("no TV status", tv, tvParams, R"({"ok":true,"result":null})", "none"),
        rpcRow("a TV status that is text", tv, tvParams, R"({"ok":true,"result":"on"})",
               "decoding:  is not Dictionary"),
        {"a shell capability without a ttl",
         [](auto& p) { return devices(p).shellCapability("dev1", "", std::nullopt, {}).cap; },
         "POST",
         "/api/devices/dev1/shell-cap",
         {},
         R"({"sub":""})",
         R"({"cap":"cap-1","expires_at":1900000000})",
         "cap-1"},
        {"a shell capability with ttl 0",
         [](auto& p) { return devices(p).shellCapability("dev1", "term", 0, {}).cap; },
         "POST",
         "/api/devices/dev1/shell-cap",
         {},
         R"({"sub":"term","ttl_secs":0})",
         R"({"cap":"cap-2"})",
         "cap-2"},
        {"TV mode",
         [](auto& p) {
             // The two flags are independent: switching TV mode off successfully is ok true with
             // use_as_tv false, hence "ok not tv".
             const DeviceTvSwitch answer = devices(p).setTv("dev1", false, {});
             return std::string(answer.ok ? "ok" : "refused") + (answer.useAsTv ? " tv" : " not tv");
         },
         "POST",
         "/api/devices/dev1/tv",
         {},
         R"({"enabled":false})",
         R"({"ok":true,"use_as_tv":false})",
         "ok not tv"},
    });
}

TEST(LiveDevicesServiceTest, ReadsSendTheRangeAsNumbers) {
    PlatformFixture platform;
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    platform.server.answer("POST", "/api/devices/dev1/rpc", FakeAnswer::json(200, R"({"result":{"data":"AA=="}})"));
    // "AA==" decodes to a single zero byte. The expected string is built by count, since a "\0"
    // literal would convert to an empty string.
    EXPECT_EQ(devices(platform).fsRead("dev1", "/x", 4096, 65536, {}), std::string(1, '\0'));
    const auto requests = platform.server.requests();
    // Stops the test here when the count is off, because requests[0] is read next.
    ASSERT_EQ(requests.size(), 1u);
    // The digits follow the colon directly, so a number sent as quoted text would not match.
    EXPECT_NE(requests[0].body.find(R"("offset":4096)"), std::string::npos) << requests[0].body;
    EXPECT_NE(requests[0].body.find(R"("length":65536)"), std::string::npos) << requests[0].body;
}

// Unlike a nameless entry in fsList, a device without an id is not skipped: the valid d1 before it
// is lost too. The error path counts from zero, so the second device is [1].
TEST(LiveDevicesServiceTest, OneMalformedDeviceFailsTheList) {
    PlatformFixture platform;
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    platform.server.answer("GET", "/api/devices", FakeAnswer::json(200, R"({"devices":[{"id":"d1"},{"name":"x"}]})"));
    EXPECT_EQ(keloErrorOf([&] { devices(platform).list({}); }), KeloError::decoding("missing devices.[1].id"));
}

TEST(LiveDevicesServiceTest, RPCResultsDecodeAsRecordsOrSayWhereTheyDoNot) {
    // fields() ties the JSON key to the member, which is what rpcDecoded goes by to fill the
    // record.
    struct Reply {
        std::string cap;
        static constexpr auto fields() { return std::tuple{Support::Field{"cap", &Reply::cap}}; }
    };
    PlatformFixture platform;
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    LiveDevicesService service = devices(platform);
    // Must run before each rpcDecoded call, as it sets what the server answers next.
    const auto answer = [&](const char* body) {
        platform.server.answer("POST", "/api/devices/d1/rpc", FakeAnswer::json(200, body));
    };
    answer(R"({"result":{"cap":"c1"}})");
    EXPECT_EQ(service.rpcDecoded<Reply>("d1", "shell", "cap", nullptr).value().cap, "c1");
    answer(R"({"result":null})");
    EXPECT_FALSE(service.rpcDecoded<Reply>("d1", "shell", "cap", nullptr));
    answer(R"({})");
    EXPECT_FALSE(service.rpcDecoded<Reply>("d1", "shell", "cap", nullptr));
    // Paths in these errors start at the result, not at the envelope: a result of the wrong type
    // has an empty path, and a bad member is just "cap".
    answer(R"({"result":"c1"})");
    EXPECT_EQ(keloErrorOf([&] { service.rpcDecoded<Reply>("d1", "shell", "cap", nullptr); }),
              KeloError::decoding(" is not Dictionary"));
    answer(R"({"result":{"cap":3}})");
    EXPECT_EQ(keloErrorOf([&] { service.rpcDecoded<Reply>("d1", "shell", "cap", nullptr); }),
              KeloError::decoding("cap is not String"));
}

// Accepted text has a length divisible by four, the standard alphabet, and padding at the very end
// only. "+/+/" is 62, 63, 62, 63, whose 24 bits are FB FF BF. "TQ==TQ==" is refused although each
// half is valid alone, and "T===" because one character carries six bits, less than a byte.
TEST(LiveDevicesServiceTest, StrictBase64) {
    // An empty optional means refused; an empty string means the text decoded to zero bytes.
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", ""},           {"TWFu", "Man"},    {"TWE=", "Ma"},      {"TQ==", "M"},         {"+/+/", "\xFB\xFF\xBF"},
        {"TQ", std::nullopt}, {"TQ=", std::nullopt}, {"T===", std::nullopt}, {"TQ==TQ==", std::nullopt},
        {"TW u", std::nullopt}, {"TWFu\n", std::nullopt}, {"-_8=", std::nullopt}, {"====", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LiveDevicesService::decodeBase64(c.text), c.bytes);
    }
}

} // namespace
} // namespace KeloAPIKit

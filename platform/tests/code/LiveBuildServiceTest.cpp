/*
 * Exercises LiveBuildService over a real CurlTransport, with FakePlatformServer answering on the
 * other end. serviceAt joins a base URL and an operator key into a service, and the tests then
 * compare the request that arrived, the jobs that were decoded or the KeloError that was thrown.
 * An answer must be registered before the call, and the recorded requests are read after it. The
 * last test goes one step further and turns the job list into a DeployPair.
 */
#include "platform/code/LiveBuildService.hpp"
#include "platform/foundation/CurlTransport.hpp"
#include "platform/testing/FakePlatformServer.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "support/testing/UnusedPort.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::FakePlatformServer;
using KeloAPIKitTest::keloErrorOf;

// The base has to be a URL that parses, since the parse result is dereferenced directly.
LiveBuildService serviceAt(const std::string& base, const std::string& key = "op-key") {
    return LiveBuildService(BuildOperator{*URL::parse(base), key}, std::make_shared<CurlTransport>());
}

// The first job has no finished_at and the second has no concurrency_group, so decoding this list
// also covers jobs with optional keys left out.
const char* twoJobs = R"({"jobs":[
    {"id":"j1","status":"building","concurrency_group":"o:r:kelo-api-web","created_at":"2026-03-01T10:00:00.5Z"},
    {"id":"j2","status":"done","created_at":"2026-03-01T10:00:00Z","finished_at":"2026-03-01T10:01:00Z"}]})";

TEST(LiveBuildServiceTest, AsksUnderTheOperatorsBaseWithOnlyAcceptAndTheOperatorKey) {
    struct Case {
        const char* name;
        std::string basePath;
        std::string expectedTarget;
    };
    // The operator's own path is kept and joined with exactly one slash, whether or not the base
    // ends in one: "/ops" and "/ops/" both reach /ops/build/jobs. Resolving the target as an
    // absolute path would lose the /ops part.
    const Case cases[] = {
        {"bare origin", "", "/build/jobs"},
        {"origin with a slash", "/", "/build/jobs"},
        {"path of its own", "/ops/", "/ops/build/jobs"},
        {"path without a slash", "/ops", "/ops/build/jobs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps the request count below at one per case.
        FakePlatformServer server;
        server.answer("GET", c.expectedTarget, FakeAnswer::json(200, twoJobs));
        const auto jobs = serviceAt(server.baseURL() + c.basePath).jobs({});
        ASSERT_EQ(jobs.size(), 2u);
        EXPECT_EQ(jobs[0].id, "j1");
        EXPECT_EQ(jobs[0].concurrencyGroup, "o:r:kelo-api-web");
        EXPECT_EQ(jobs[1].finishedAt, "2026-03-01T10:01:00Z");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].target, c.expectedTarget);
        // The full list of names is compared, so a header added anywhere in the service or the
        // transport makes this fail, not just a missing one.
        EXPECT_EQ(requests[0].headerNames(), (std::vector<std::string>{"accept", "authorization", "host"}));
        EXPECT_EQ(requests[0].header("Accept"), "application/json");
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer op-key");
        EXPECT_EQ(requests[0].body, "");
    }
}

TEST(LiveBuildServiceTest, MapsEveryRefusalWithoutRefreshingOrRepeating) {
    struct Case {
        const char* name;
        FakeAnswer answer;
        std::optional<KeloError> expected;
        std::size_t jobs = 0;
    };
    // An empty expectation means that the call must succeed. The three 401 rows differ:
    // not_a_member stays a rejection with its code, while token_expired and a 401 without a body
    // both become unauthorized.
    const Case cases[] = {
        {"empty list", FakeAnswer::json(200, R"({"jobs":[]})"), std::nullopt},
        {"no jobs key", FakeAnswer::json(200, "{}"), KeloError::decoding("missing jobs")},
        {"empty body", FakeAnswer{200}, KeloError::decoding("")},
        {"server code", FakeAnswer::error(500, "build_api_down"), KeloError::rejected(500, "build_api_down")},
        {"no envelope", FakeAnswer{503}, KeloError::http(503)},
        {"not a member", FakeAnswer::error(401, "not_a_member"), KeloError::rejected(401, "not_a_member")},
        {"refused key", FakeAnswer::error(401, "token_expired"), KeloError::unauthorized()},
        {"bare 401", FakeAnswer{401}, KeloError::unauthorized()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatformServer server;
        server.answer("GET", "/build/jobs", c.answer);
        // The refresh route would succeed if it were called. An attempt to renew the session would
        // therefore show up as an extra request in the count at the end, as would a repeated GET.
        server.answer("POST", "/api/auth/refresh", FakeAnswer::json(200, "{}"));
        LiveBuildService service = serviceAt(server.baseURL());
        const auto error = keloErrorOf([&] { return service.jobs({}); });
        if (!c.expected) {
            EXPECT_EQ(error, std::nullopt);
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), c.expected->kind());
            EXPECT_EQ(error->status(), c.expected->status());
            // A decoding failure of an empty body carries the JSON reader's own words.
            if (c.expected->kind() != KeloErrorKind::decoding || !c.expected->text().empty()) {
                EXPECT_EQ(error->text(), c.expected->text());
            }
        }
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST(LiveBuildServiceTest, AnUnreachableAPIIsOffline) {
    // Nothing is expected to listen on this port, so the connection itself fails. That must be
    // reported as offline and not as an HTTP error, because no status was received.
    LiveBuildService service = serviceAt("http://127.0.0.1:" + std::to_string(SupportTest::unusedPort()));
    EXPECT_EQ(keloErrorOf([&] { return service.jobs({}); }), KeloError::offline());
}

TEST(LiveBuildServiceTest, FeedsTheDeployPair) {
    FakePlatformServer server;
    // The group o:r:kelo-api is a prefix of o:r:kelo-api-web, so the pair needs whole group names
    // to tell the two jobs apart.
    server.answer("GET", "/build/jobs", FakeAnswer::json(200, R"({"jobs":[
        {"id":"w","status":"building","concurrency_group":"o:r:kelo-api-web","created_at":"2026-03-01T10:00:00.5Z"},
        {"id":"b","status":"done","concurrency_group":"o:r:kelo-api","created_at":"2026-03-01T10:00:00Z"}]})"));
    LiveBuildService service = serviceAt(server.baseURL());
    const DeployPair pair = service.deployPair("o", "r", std::nullopt);
    // 0.75 is the average of 1 for the finished job and 0.5 for the one still building: (1 + 0.5)
    // / 2.
    EXPECT_EQ(pair.progress(), 0.75);
    EXPECT_FALSE(pair.isComplete());
}

} // namespace
} // namespace KeloAPIKit

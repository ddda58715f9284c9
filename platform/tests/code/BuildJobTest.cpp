/*
 * Tests build jobs and the backend and web pair made from them. The job half covers what is
 * derived from its text fields: phase and progress from the status, scope and component from the
 * concurrency group, and a time from a timestamp, which GNU date confirms. The pair half builds on
 * those values: the newest matching job is chosen per component, and the two jobs are combined
 * into one progress, completion and failure. Decoding keeps unknown status text, so a job with a
 * new status still loads.
 */
#include "platform/code/BuildJob.hpp"
#include "platform/code/DeployPair.hpp"
#include "platform/testing/WireTesting.hpp"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace BuildJobTests {

using Phase = BuildJob::Phase;

// Sets the fields that the derived values depend on and leaves the others at their defaults, so
// tests can compare whole jobs. The empty createdAt stands for a job without a date.
BuildJob job(std::string id, std::string status, std::optional<std::string> group = std::nullopt,
             std::string createdAt = "") {
    BuildJob job;
    job.id = std::move(id);
    job.status = std::move(status);
    job.concurrencyGroup = std::move(group);
    job.createdAt = std::move(createdAt);
    return job;
}

// Nanoseconds since the epoch as GNU date reads `text` (its %s%N is not one number before 1970:
// %s is floored and %N counts up from it).
long long dateNanoseconds(const std::string& text) {
    // The text is placed inside single quotes in a shell command, so it must not contain a single
    // quote itself.
    const std::string command = "date -u -d '" + text + "' '+%s %N'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // Zero reports a failed command or unreadable output. None of the valid timestamps below names
    // the epoch, so a failure shows up as a mismatch.
    if (!pipe) return 0;
    std::array<char, 64> output{};
    const bool read = std::fgets(output.data(), output.size(), pipe) != nullptr;
    ::pclose(pipe);
    long long seconds = 0, nanoseconds = 0;
    if (!read || std::sscanf(output.data(), "%lld %lld", &seconds, &nanoseconds) != 2) return 0;
    // For 1969-12-31T23:59:59.999999Z date prints -1 and 999999000, and -1000000000 + 999999000
    // gives -1000, one microsecond before the epoch.
    return seconds * 1'000'000'000 + nanoseconds;
}

TEST(BuildJobTest, StatusGivesPhaseProgressAndTerminality) {
    struct Case {
        const char* status;
        Phase phase;
        std::optional<double> progress;
        bool terminal;
    };
    // Building counts as half done. Failed and cancelled jobs are terminal yet have no progress,
    // and any unrecognized status, including "Done" with a capital or an empty one, is unknown and
    // not terminal, so it is not taken for finished.
    const Case cases[] = {
        {"pending", Phase::pending, 0.0, false},     {"building", Phase::building, 0.5, false},
        {"done", Phase::done, 1.0, true},            {"failed", Phase::failed, std::nullopt, true},
        {"cancelled", Phase::cancelled, std::nullopt, true}, {"unknown", Phase::unknown, std::nullopt, false},
        {"Done", Phase::unknown, std::nullopt, false}, {"", Phase::unknown, std::nullopt, false},
        {"queued", Phase::unknown, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const BuildJob j = job("j", c.status);
        EXPECT_EQ(j.phase(), c.phase);
        EXPECT_EQ(j.progress(), c.progress);
        EXPECT_EQ(j.isTerminal(), c.terminal);
    }
}

TEST(BuildJobTest, GroupSplitsAtTheLastColon) {
    struct Case {
        std::optional<std::string> group, scope, component;
    };
    // "a:b:c" splits into "a:b" and "c", since a scope may contain colons. Without a colon there
    // is neither part. The empty sides differ: "a:" has no component at all, while ":c" has a
    // scope that is present but empty.
    const Case cases[] = {
        {"a:b:c", "a:b", "c"}, {"c", std::nullopt, std::nullopt}, {"a:", "a", std::nullopt},
        {":c", "", "c"},       {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group.value_or("(none)"));
        const BuildJob j = job("j", "done", c.group);
        EXPECT_EQ(j.groupScope(), c.scope);
        EXPECT_EQ(j.groupComponent(), c.component);
    }
}

TEST(BuildJobTest, TimestampsReadAsGnuDateReadsThem) {
    // Offsets are applied: 11:26:53+02:00 is the same instant as 09:26:53Z. Fractions range from
    // one to nine digits, and the nine-digit one matches only if the time point keeps whole
    // nanoseconds.
    const char* valid[] = {
        "2025-03-14T09:26:53.589793Z", "2025-03-14T09:26:53Z",        "2025-03-14T11:26:53+02:00",
        "2025-03-14T04:26:53.5-05:30", "1969-12-31T23:59:59.999999Z", "2024-02-29T23:59:59.123456789+00:00",
        "2000-01-01T00:00:00-00:00",
    };
    for (const char* text : valid) {
        SCOPED_TRACE(text);
        const auto parsed = BuildJob::parseTimestamp(std::string(text));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(parsed->time_since_epoch()).count(),
                  dateNanoseconds(text));
    }
    // Refused are a missing zone, a day that does not exist, an offset without a colon, a dot
    // without digits and a date without a time. Refusal is an empty result, not an exception.
    const char* invalid[] = {"", "yesterday", "2025-03-14T09:26:53", "2025-02-30T00:00:00Z",
                             "2025-03-14T09:26:53+0200", "2025-03-14T09:26:53.Z", "2025-03-14"};
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_EQ(BuildJob::parseTimestamp(std::string(text)), std::nullopt);
    }
    EXPECT_EQ(BuildJob::parseTimestamp(std::nullopt), std::nullopt);
    EXPECT_EQ(job("j", "done", std::nullopt, "2025-03-14T09:26:53Z").createdDate(),
              BuildJob::parseTimestamp(std::string("2025-03-14T09:26:53Z")));
}

TEST(BuildJobTest, DecodesWithOnlyAnIdAndKeepsTheStatusText) {
    using KeloAPIKitTest::decodingFailure;
    const auto bare = KeloWire::decode<BuildJob>({{"id", "j1"}});
    // The id is the one required key; a missing status becomes "", which then reads as the unknown
    // phase.
    EXPECT_EQ(bare, job("j1", ""));
    EXPECT_EQ(bare.phase(), Phase::unknown);
    EXPECT_EQ(KeloWire::decode<BuildJob>({{"id", "j1"}, {"status", nullptr}}).status, "");
    EXPECT_EQ(decodingFailure<BuildJob>({{"status", "done"}}), "missing id");
    // Optional keys may be absent, but a present value of the wrong type still fails the job.
    EXPECT_EQ(decodingFailure<BuildJob>({{"id", "j1"}, {"image", 3}}), "image is not String");
    EXPECT_EQ(decodingFailure<BuildJob>({{"id", "j1"}, {"created_at", false}}), "created_at is not String");

    // "rebuilding" is no known status and "c" is no valid timestamp; both are carried as plain
    // text, because interpretation happens when phase() or createdDate() is called, not while
    // decoding.
    const nlohmann::json wire = {{"id", "j1"},          {"status", "rebuilding"},     {"kind", "repo-deploy"},
                                 {"worker_id", "w"},    {"concurrency_group", "o:r:c"}, {"owner_ref", "o/r"},
                                 {"image", "img"},      {"error", "e"},               {"created_at", "c"},
                                 {"started_at", "s"},   {"finished_at", "f"},         {"extra", 1}};
    const auto full = KeloWire::decode<BuildJob>(wire);
    EXPECT_EQ(full.workerId, "w");
    EXPECT_EQ(KeloAPIKitTest::jqKeys(KeloWire::encode(full)),
              R"(["id","status","kind","image","error","worker_id","concurrency_group","owner_ref",)"
              R"("created_at","started_at","finished_at"])");
    EXPECT_EQ(KeloAPIKitTest::roundTrip(full), full);
    // Id, status and created_at are written even when empty; the absent optionals are left out.
    EXPECT_EQ(KeloWire::encode(bare).dump(), R"({"id":"j1","status":"","created_at":""})");

    EXPECT_EQ(decodingFailure<BuildJobsEnvelope>(nlohmann::json::object()), "missing jobs");
    // An empty list is a valid answer, but a missing "jobs" key is an error.
    EXPECT_TRUE(KeloWire::decode<BuildJobsEnvelope>({{"jobs", nlohmann::json::array()}}).jobs.empty());
    EXPECT_EQ(decodingFailure<BuildJobsEnvelope>({{"jobs", {{{"id", "a"}}, {{"kind", "x"}}}}}), "missing jobs.[1].id");
}

TEST(BuildJobTest, KeysAreReadInTheOrderOfTheFields) {
    using KeloAPIKitTest::decodingFailure;
    struct Case {
        const char* name;
        nlohmann::json json;
        const char* failure;
    };
    // Both values are of the wrong type, so the message reveals which was read first. This differs
    // from the written order, where "image" and "error" come before "worker_id" and "owner_ref".
    const Case cases[] = {
        {"worker before image", {{"id", "j"}, {"image", 1}, {"worker_id", 2}}, "worker_id is not String"},
        {"owner before error", {{"id", "j"}, {"error", 1}, {"owner_ref", 2}}, "owner_ref is not String"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodingFailure<BuildJob>(c.json), c.failure);
    }
}

TEST(BuildJobTest, JobsAreHashedKeys) {
    BuildJob full = job("j1", "done", "o:r:web", "2025-01-01T00:00:00Z");
    full.workerId = "w";
    BuildJob other = full;
    // The two jobs differ in the finish time alone, so that field has to count when jobs serve as
    // keys.
    other.finishedAt = "2025-01-01T00:01:00Z";
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(full, other));
}

TEST(DeployPairTest, ReportsProgressCompletionAndTheFailedJob) {
    struct Case {
        const char* name;
        DeployPair pair;
        std::optional<double> progress;
        bool complete;
        std::optional<std::string> failedId;
    };
    // Progress is the mean over the jobs present: done and building give (1.0 + 0.5) / 2 = 0.75,
    // and a lone done job gives 1.0. One job without progress leaves the pair without any. A
    // cancelled job counts as failed, and the backend is reported ahead of the web job. An empty
    // pair is not complete.
    const Case cases[] = {
        {"empty", {}, std::nullopt, false, std::nullopt},
        {"backend done only", {job("b", "done"), std::nullopt}, 1.0, true, std::nullopt},
        {"done and building", {job("b", "done"), job("w", "building")}, 0.75, false, std::nullopt},
        {"both done", {job("b", "done"), job("w", "done")}, 1.0, true, std::nullopt},
        {"backend cancelled, web failed", {job("b", "cancelled"), job("w", "failed")}, std::nullopt, false, "b"},
        {"web failed", {job("b", "done"), job("w", "failed")}, std::nullopt, false, "w"},
        {"unknown status", {job("b", "done"), job("w", "queued")}, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pair.progress(), c.progress);
        EXPECT_EQ(c.pair.isComplete(), c.complete);
        const auto failed = c.pair.failedJob();
        EXPECT_EQ(failed ? std::optional(failed->id) : std::nullopt, c.failedId);
        EXPECT_EQ(c.pair.isEmpty(), c.pair.jobs().empty());
    }
}

TEST(DeployPairTest, LatestJobPicksTheNewestOfExactlyTheComponentAndScope) {
    const std::string scope = "owner:repo";
    const auto t = [](const char* time) { return BuildJob::parseTimestamp(std::string(time)); };
    struct Case {
        const char* name;
        std::vector<BuildJob> jobs;
        std::optional<Support::TimePoint> since;
        std::optional<std::string> latestId;
    };
    // Instants are compared, not texts: 01:00+01:00 equals 00:00Z, so the greatest id, "c",
    // decides. An undated job loses to a dated one even with a greater id. The `since` bound
    // includes its own instant and drops older dated jobs but keeps undated ones, which is why "z"
    // remains after the 2020 job is gone. The component must match exactly, so "web-x" is not
    // "web", and "owner:repo" splits into scope "owner" and component "repo".
    const Case cases[] = {
        {"no jobs", {}, std::nullopt, std::nullopt},
        {"newest wins",
         {job("1", "done", "owner:repo:web", "2025-01-01T00:00:00Z"),
          job("2", "done", "owner:repo:web", "2025-01-02T00:00:00Z"),
          job("3", "done", "owner:repo:web", "2025-01-01T12:00:00Z")},
         std::nullopt,
         "2"},
        {"same instant: greatest id",
         {job("b", "done", "owner:repo:web", "2025-01-01T00:00:00Z"),
          job("c", "done", "owner:repo:web", "2025-01-01T01:00:00+01:00"),
          job("a", "done", "owner:repo:web", "2025-01-01T00:00:00.000Z")},
         std::nullopt,
         "c"},
        {"full tie keeps the earlier job",
         {job("same", "done", "owner:repo:web", "2025-01-01T00:00:00Z"),
          job("same", "failed", "owner:repo:web", "2025-01-01T00:00:00Z")},
         std::nullopt,
         "same"},
        {"undated loses to a dated job",
         {job("z", "done", "owner:repo:web", "garbage"), job("a", "done", "owner:repo:web", "2020-01-01T00:00:00Z")},
         std::nullopt,
         "a"},
        {"a server's unset time is no date",
         {job("z", "done", "owner:repo:web", "0001-01-01T00:00:00Z"),
          job("a", "done", "owner:repo:web", "2020-01-01T00:00:00Z")},
         std::nullopt,
         "a"},
        {"undated survives since",
         {job("z", "done", "owner:repo:web", ""), job("a", "done", "owner:repo:web", "2020-01-01T00:00:00Z")},
         t("2021-01-01T00:00:00Z"),
         "z"},
        {"since keeps jobs created at that instant",
         {job("a", "done", "owner:repo:web", "2021-01-01T00:00:00Z")},
         t("2021-01-01T00:00:00Z"),
         "a"},
        {"other component or scope",
         {job("1", "done", "owner:repo:web-x", "2025-01-01T00:00:00Z"),
          job("2", "done", "other:repo:web", "2025-01-01T00:00:00Z"),
          job("3", "done", "owner:repo", "2025-01-01T00:00:00Z"), job("4", "done", std::nullopt, "")},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto latest = DeployPair::latestJob("web", c.jobs, scope, c.since);
        EXPECT_EQ(latest ? std::optional(latest->id) : std::nullopt, c.latestId);
    }
    // Both jobs of the full tie have the id "same", so the table cannot tell them apart; the
    // status shows that the first was kept. The index 3 refers to that row and must follow it if
    // rows are added above or moved.
    const auto tie = DeployPair::latestJob("web", cases[3].jobs, scope, std::nullopt);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->status, "done");
}

TEST(DeployPairTest, PairsTheBackendAndWebJobsOfOneScope) {
    // The older failed backend job is superseded by the newer done one and must not make the pair
    // look failed. "api" is a prefix of "api-web", so loose matching would mix up the two
    // components.
    const std::vector<BuildJob> jobs = {job("b1", "done", "o:r:api", "2025-01-01T00:00:00Z"),
                                        job("w1", "building", "o:r:api-web", "2025-01-01T00:00:01Z"),
                                        job("b0", "failed", "o:r:api", "2024-01-01T00:00:00Z")};
    const DeployPair pair = DeployPair::of(jobs, "o", "r", "api", "api-web", std::nullopt);
    EXPECT_EQ(pair, (DeployPair{jobs[0], jobs[1]}));
    // The bound is later than each job's date, so neither side finds a job and the pair is empty.
    EXPECT_TRUE(DeployPair::of(jobs, "o", "r", "api", "api-web", BuildJob::parseTimestamp(std::string("2026-01-01T00:00:00Z")))
                    .isEmpty());
}

} // namespace BuildJobTests
} // namespace KeloAPIKit

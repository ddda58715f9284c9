/*
 * Checks the in-memory build service: its demo rows, the choice of a web and back-end job pair
 * from them, a set failure, and reads during writes. Rows are replaced whole with setRows and read
 * through jobs or deployPair, and a set failure takes precedence over both reads until it is
 * cleared.
 */
#include "platform/memory/MemoryBuildService.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace KeloAPIKit {
namespace {

TEST(MemoryBuildServiceTest, DemoRowsShowADoneBackendAndABuildingWeb) {
    const auto rows = MemoryBuildService::demoRows("kelo", "mixroom");
    ASSERT_EQ(rows.size(), 2u);
    for (const BuildJob& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.id.size(), 36u);
        EXPECT_EQ(row.workerId->size(), 51u);
        EXPECT_EQ(row.kind, "repo-deploy");
        EXPECT_TRUE(row.createdDate());
        EXPECT_TRUE(row.startedDate());
    }
    EXPECT_EQ(rows[0].groupComponent(), BuildService::webComponent);
    EXPECT_EQ(rows[1].groupComponent(), BuildService::backendComponent);
    EXPECT_EQ(rows[0].groupScope(), "kelo:mixroom");
    // The back end was created first and had finished before the web job started, so the rows run
    // newest first.
    EXPECT_LT(*rows[1].createdDate(), *rows[0].createdDate());
    EXPECT_LT(*rows[1].finishedDate(), *rows[0].startedDate());

    MemoryBuildService service(rows);
    const DeployPair pair = service.deployPair("kelo", "mixroom", std::nullopt);
    EXPECT_EQ(pair.backend, rows[1]);
    EXPECT_EQ(pair.web, rows[0]);
    EXPECT_EQ(pair.progress(), 0.75);
    EXPECT_FALSE(pair.isComplete());
    EXPECT_EQ(pair.failedJob(), std::nullopt);

    EXPECT_TRUE(service.deployPair("kelo", "other", std::nullopt).isEmpty());
    const auto later = BuildJob::parseTimestamp(std::string("2030-01-01T00:00:00Z"));
    // The cut-off lies after both rows were created, so neither is picked. An empty pair does not
    // count as complete, which keeps a caller that waits for a deploy from stopping too early.
    const DeployPair none = service.deployPair("kelo", "mixroom", later);
    EXPECT_TRUE(none.jobs().empty());
    EXPECT_FALSE(none.isComplete());
}

TEST(MemoryBuildServiceTest, FailureHoldsUntilCleared) {
    MemoryBuildService service(MemoryBuildService::demoRows("o", "r"));
    const KeloError failure = KeloError::rejected(503, "maintenance");
    service.setFailure(failure);
    for (int call = 0; call < 2; ++call) {
        try {
            service.jobs({});
            ADD_FAILURE() << "no failure thrown";
        } catch (const KeloError& error) {
            EXPECT_EQ(error, failure);
        }
        // Setting rows between the two calls shows that new rows do not lift the failure. They are
        // still stored, which is why the list is empty once it is cleared.
        service.setRows({});
    }
    EXPECT_THROW(service.deployPair("o", "r", std::nullopt), KeloError);
    service.setFailure(std::nullopt);
    EXPECT_TRUE(service.jobs({}).empty());
    service.setRows(MemoryBuildService::demoRows("o", "r"));
    EXPECT_EQ(service.jobs({}).size(), 2u);
}

TEST(MemoryBuildServiceTest, ReadersSeeWholeSnapshotsWhileRowsChange) {
    MemoryBuildService service;
    const auto demo = MemoryBuildService::demoRows("o", "r");
    // Declared after the service and the rows it uses, so its destructor requests a stop and joins
    // before they go away, even when the assertion below leaves the test early.
    std::jthread writer([&](std::stop_token stop) {
        for (int i = 0; !stop.stop_requested() && i < 2000; ++i)
            service.setRows(i % 2 ? demo : std::vector<BuildJob>{});
    });
    for (int i = 0; i < 2000; ++i) {
        const auto rows = service.jobs({});
        ASSERT_TRUE(rows.empty() || rows == demo);
    }
}

} // namespace
} // namespace KeloAPIKit

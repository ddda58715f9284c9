/*
 * Checks that DAWStateFile keeps the newest state on disk when many threads write at once, and
 * that a failed write is thrown to its caller. Each write carries a sequence number, repeated in
 * the JSON so that the file shows which write it holds.
 */
#include "tools/tessaly-daw/DAWStateFile.hpp"

#include "support/files/AtomicFile.hpp"
#include "support/testing/ScratchFolder.hpp"
#include "tools/tessaly-daw/DAWError.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace TessalyDAW;
namespace fs = std::filesystem;

TEST(DAWStateFile, EveryWriterReturnsWithItsStateOrANewerOneOnDisk) {
    const SupportTest::ScratchFolder scratch;
    const fs::path& folder = scratch.path();
    {
        DAWStateFile file(folder / "state.json");
        std::atomic<std::uint64_t> next{0};
        std::vector<std::jthread> writers;
        for (int w = 0; w < 8; ++w)
            writers.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    // Numbers are unique, but threads may reach write() in another order: 7 can
                    // arrive after 8 and must then not replace it.
                    const std::uint64_t sequence = ++next;
                    file.write({{"sequence", sequence}}, sequence);
                    const auto onDisk = nlohmann::json::parse(Support::readWholeFile(folder / "state.json"));
                    EXPECT_GE(onDisk.at("sequence").get<std::uint64_t>(), sequence);
                }
            });
        // Destroying the jthreads joins them, so all 8 * 50 = 400 writes are over before the last
        // read.
        writers.clear();
        EXPECT_EQ(nlohmann::json::parse(Support::readWholeFile(folder / "state.json")).at("sequence"), 400);
    }
}

TEST(DAWStateFile, AFailedWriteReachesItsWriter) {
    const SupportTest::ScratchFolder scratch;
    // The parent folder does not exist, so the write has to fail.
    DAWStateFile file(scratch / "no-such-folder" / "state.json");
    try {
        file.write({{"tracks", nlohmann::json::array()}}, 1);
        ADD_FAILURE() << "written";
    } catch (const DAWError& error) {
        EXPECT_EQ(error.kind(), DAWError::Kind::io);
        EXPECT_NE(error.description().find("state.json"), std::string::npos) << error.description();
    }
}

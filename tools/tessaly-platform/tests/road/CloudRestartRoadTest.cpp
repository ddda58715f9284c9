// A cloud delivery over the live back end against the served platform, restarted between two
// deliveries of one run within the same second: the upload map kept on disk outlives the
// server, which then holds another member's files of the prints' names and sizes.

#include "tools/tessaly-platform/PlatformServer.hpp"

#include "core/cloud/TessalyCloud.hpp"
#include "core/print/SHA256.hpp"
#include "core/store/LocalStore.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "platform/foundation/LiveBackend.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "support/concurrency/NotificationCenter.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using TessalyCore::PrintRun;
using TessalyCore::TessalyCloud;
using TessalyPlatform::PlatformServer;
namespace fs = std::filesystem;

/// The served platform on `port` (0: a free one), its clock stopped at `now`.
std::unique_ptr<PlatformServer> serve(int port, std::chrono::system_clock::time_point now) {
    auto server = std::make_unique<PlatformServer>(
        TessalyPlatform::ServerOptions{port, std::nullopt, std::nullopt, [now] { return now; }});
    server->start();
    return server;
}

/// The live back end as the application builds it, signed in to the server at `baseURL`.
std::shared_ptr<KeloAPIKit::LiveBackend> signedIn(const std::string& baseURL) {
    const auto url = *KeloAPIKit::URL::parse(baseURL);
    auto backend = std::make_shared<KeloAPIKit::LiveBackend>(
        KeloAPIKit::KeloEnvironment{url, url}, std::make_shared<KeloAPIKit::MemoryCredentialStore>(), 60, 600,
        std::make_shared<Support::NotificationCenter>());
    EXPECT_NE(backend->auth()->login("maren@halvorne.example", "kelo").tokens(), nullptr);
    return backend;
}

/// The SHA-256 of the bytes served at each path the delivery document lists.
std::vector<std::string> linkedDigests(KeloAPIKit::LiveBackend& backend, const std::string& document) {
    std::vector<std::string> digests;
    for (auto at = document.find("\n- `", document.find("## Delivered")); at != std::string::npos;
         at = document.find("\n- `", at + 1)) {
        const auto start = at + 4;
        const std::string path = document.substr(start, document.find('`', start) - start);
        digests.push_back(TessalyCore::SHA256::hex(backend.client()->download(path).data));
    }
    return digests;
}

TEST(CloudRestartRoad, AfterARestartInTheSameSecondEveryPrintIsSentAgainAndTheLinkServesItsBytes) {
    TessalyCoreTest::ScratchFolder scratch;
    PrintRun run = TessalyCoreTest::sampleRun();
    run.receipts = {TessalyCoreTest::sampleReceipt("Master", "Master.wav"),
                    TessalyCoreTest::sampleReceipt("Inst", "Inst.wav")};
    std::vector<std::string> receiptDigests;
    for (unsigned seed = 0; seed < run.receipts.size(); ++seed) {
        auto& receipt = run.receipts[seed];
        receipt.path = (scratch.path() / receipt.file).string();
        TessalyCoreTest::writeBytes(receipt.path, TessalyCoreTest::noise(3000 + seed, seed));
        receipt.sha256 = TessalyCore::SHA256::hexOfFile(receipt.path);
        receiptDigests.push_back(receipt.sha256);
    }
    const TessalyCore::LocalStore store(scratch.path() / "store");
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());

    auto server = serve(0, now);
    const int port = server->port();
    auto backend = signedIn(server->baseURL());
    const auto first = TessalyCloud(backend, "Maren").upload(run, store);
    ASSERT_EQ(first.files.size(), 2u);

    // Delivered again to the same server, the stored files are read back, proven and linked.
    const auto proven = TessalyCloud(backend, "Maren").upload(run, store);
    EXPECT_EQ(proven.files, first.files);
    EXPECT_EQ(server->backend().files()->list().size(), 2u);

    // Restarted empty in the same second; another member stores files of the prints' names and
    // sizes, with other bytes, once the engineer's folders stand again.
    backend.reset();
    server->stop();
    server = serve(port, now);
    backend = signedIn(server->baseURL());
    TessalyCloud cloud(backend, "Maren");
    cloud.ensureFolders();
    std::vector<KeloAPIKit::StoredFile> theirs;
    for (unsigned seed = 0; seed < run.receipts.size(); ++seed) {
        const auto& receipt = run.receipts[seed];
        theirs.push_back(backend->files()->upload(receipt.file, "audio/wav",
                                                  TessalyCoreTest::noise(fs::file_size(receipt.path), 7 + seed)));
        EXPECT_EQ(theirs.back().createdAt, first.files[seed].createdAt) << "the same second, to the second";
        EXPECT_NE(theirs.back().id, first.files[seed].id) << "no id is handed out twice";
    }

    const auto again = cloud.upload(run, store);
    ASSERT_EQ(again.files.size(), 2u);
    EXPECT_EQ(server->backend().files()->list().size(), 4u) << "both prints uploaded afresh";
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(again.files[i].id, theirs[i].id) << i;
        EXPECT_NE(again.files[i].id, first.files[i].id) << i;
    }
    EXPECT_EQ(linkedDigests(*backend, again.document.content), receiptDigests);
    backend.reset();
    server->stop();
}

} // namespace

// The application model on the live back end against the served platform: the composition picks
// the live back end from KELO_API_BASE_URL, the model signs in through its session, connects the
// workspace and delivers real prints of the stand-in DAW to the cloud. The server runs in process,
// so the test owns the clock the tokens expire by and can look at what the workspace holds.

#include "tools/tessaly-platform/PlatformServer.hpp"

#include "Tessaly/model/AppComposition.hpp"
#include "Tessaly/model/MemorySettings.hpp"
#include "Tessaly/model/testing/DAWHarness.hpp"
#include "platform/documents/DocListQuery.hpp"
#include "platform/foundation/FileSecretItemStore.hpp"
#include "platform/foundation/KeychainCredentialStore.hpp"
#include "platform/foundation/LiveBackend.hpp"
#include "platform/testing/NextWithin.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace {

using KeloAPIKit::EventsChange;
using TessalyCore::DeliveryDestination;
using TessalyCore::PrintRun;
using TessalyModel::AppComposition;
using TessalyModel::AppModel;
using TessalyModelTest::DAWHarness;
namespace fs = std::filesystem;

constexpr const char* demoEmail = "maren@halvorne.example";
constexpr const char* demoPassword = "kelo";

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ModelRoad : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        const std::string base = server.baseURL();
        const AppModel::Environment environment = [base](std::string_view name) -> std::optional<std::string> {
            if (name == "KELO_API_BASE_URL") return base;
            return std::nullopt;
        };
        TessalyModel::MemorySettings settings;
        platform = AppComposition::backend(environment, settings, std::make_shared<Support::NotificationCenter>(),
                                           keychainItems);
        harness = std::make_unique<DAWHarness>(std::vector<std::string>{}, platform);
    }
    void TearDown() override {
        // The model and its streams go first, so the server's workers are not kept waiting on
        // idle connections while it winds down.
        harness.reset();
        platform.reset();
        server.stop();
    }

    /// The pair the model's keychain holds.
    std::optional<KeloAPIKit::KeloTokens> keychainPair() {
        return KeloAPIKit::KeychainCredentialStore::application(std::string(AppComposition::applicationId), keychainItems)
            .load();
    }
    KeloAPIKit::KeloHTTPClient& client() {
        return *std::dynamic_pointer_cast<KeloAPIKit::LiveBackend>(platform)->client();
    }

    /// How far the server's clock runs ahead of the machine's.
    std::shared_ptr<std::atomic<std::int64_t>> secondsAhead = std::make_shared<std::atomic<std::int64_t>>(0);
    TessalyPlatform::PlatformServer server{TessalyPlatform::ServerOptions{
        0, std::nullopt, std::nullopt, [ahead = secondsAhead] {
            return std::chrono::system_clock::now() + std::chrono::seconds(ahead->load());
        }}};
    SupportTest::ScratchFolder keys;
    std::shared_ptr<KeloAPIKit::SecretItemStore> keychainItems =
        std::make_shared<KeloAPIKit::FileSecretItemStore>(keys.path() / "keychain");
    std::shared_ptr<KeloAPIKit::KeloBackend> platform;
    std::unique_ptr<DAWHarness> harness;
};

TEST_F(ModelRoad, SignInConnectAndACloudDeliveryReachTheServerAsPrinted) {
    AppModel& model = *harness->model;
    ASSERT_TRUE(std::dynamic_pointer_cast<KeloAPIKit::LiveBackend>(model.backend()));
    ASSERT_TRUE(model.session());
    model.session()->signIn(demoEmail, demoPassword);
    harness->settle();
    const auto profile = model.session()->state().profile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->email, demoEmail);
    const auto signedIn = keychainPair();
    ASSERT_TRUE(signedIn) << "the pair goes to the keychain the composition was given";

    auto stream = model.backend()->events()->stream("ws-halvorne", [] { return std::nullopt; }, "desk", "linux");
    const auto hello = KeloAPIKitTest::nextWithin(stream);
    ASSERT_TRUE(hello && hello->event);

    // Two hours on, the access token has lapsed: the first call of the connect is refused, the
    // pair is traded once, and every later call goes through on the new one.
    *secondsAhead = 2 * 3600;
    EXPECT_FALSE(server.ledger().admits(signedIn->accessToken));
    model.connectCloud();
    harness->settle();
    const auto refreshed = keychainPair();
    ASSERT_TRUE(refreshed);
    EXPECT_NE(refreshed->refreshToken, signedIn->refreshToken);
    EXPECT_TRUE(server.ledger().admits(refreshed->accessToken));
    // The sign-in took the first two numbers of the server's counter; a single refresh the next
    // two. The client holds random tokens standing for those pairs.
    const std::string minted = "mem-access-t-103-" + server.backend().state()->minting().tag;
    EXPECT_EQ(server.ledger().load()->accessToken, minted);
    EXPECT_NE(refreshed->accessToken, minted);
    EXPECT_TRUE(model.session()->state().profile()) << "the session outlives the lapsed token";

    // The engineer's folder tree stands on the server, and the event stream saw each folder made.
    ASSERT_TRUE(model.cloud());
    const auto folders = model.cloud()->folders();
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->root.name, profile->displayName.value_or(profile->email));
    std::set<std::string> made;
    for (const auto& folder : server.backend().folders()->list()) {
        if (folder.parentId == folders->root.id) made.insert(folder.name);
    }
    EXPECT_EQ(made, (std::set<std::string>{"Deliveries", "Print Lists", "Recipes", "Specs"}));
    std::set<std::string> announced;
    const std::set<std::string> expected{folders->root.id, folders->specs.id, folders->recipes.id,
                                         folders->printLists.id, folders->deliveries.id};
    while (!std::includes(announced.begin(), announced.end(), expected.begin(), expected.end())) {
        const auto next = KeloAPIKitTest::nextWithin(stream);
        ASSERT_TRUE(next) << "the stream ended before every folder was announced";
        if (!next->event) continue;
        if (const auto* change = std::get_if<EventsChange>(&next->event->value); change && change->kind == "folder.created")
            announced.insert(change->id);
    }

    // The Spec Sheet, the recipes and the print lists are workspace documents in their folders.
    ASSERT_TRUE(model.specDoc.get());
    for (const auto* folder : {&folders->specs, &folders->recipes, &folders->printLists}) {
        SCOPED_TRACE(folder->name);
        KeloAPIKit::DocListQuery inFolder;
        inFolder.folderID = folder->id;
        EXPECT_FALSE(server.backend().docs()->query(inFolder).docs.empty());
    }
    EXPECT_FALSE(model.printLists.get().empty());

    // Real prints of the stand-in, delivered to the cloud alone.
    harness->build();
    model.selectedList.set("Full delivery");
    model.startPrint();
    harness->settle();
    ASSERT_TRUE(model.currentRun.get());
    const PrintRun run = *model.currentRun.get();
    ASSERT_GT(run.passed(), 0) << (model.toast.get() ? model.toast.get()->text : "");
    model.destinations.set({DeliveryDestination::cloud()});
    model.deliver(run);
    harness->settle();

    // Every passed print arrived once, in order, with the bytes the receipt vouches for, read back
    // from the server at the path its record names.
    std::vector<KeloAPIKit::StoredFile> stored = model.backend()->files()->list();
    std::reverse(stored.begin(), stored.end());
    std::vector<const TessalyCore::PrintReceipt*> passed;
    for (const auto& receipt : run.receipts) {
        if (receipt.verdict.pass) passed.push_back(&receipt);
    }
    ASSERT_EQ(stored.size(), passed.size());
    for (std::size_t i = 0; i < passed.size(); ++i) {
        SCOPED_TRACE(passed[i]->file);
        EXPECT_EQ(stored[i].originalFilename, passed[i]->file);
        EXPECT_EQ(stored[i].contentType, "audio/wav");
        const std::string served = client().download(stored[i].publicPath).data;
        EXPECT_EQ(static_cast<std::int64_t>(served.size()), stored[i].sizeBytes);
        EXPECT_EQ(sha256Hex(served), passed[i]->sha256);
        EXPECT_TRUE(served == fileBytes(passed[i]->path));
    }
    // The delivery document is filed in the engineer's Deliveries folder, and the toast links it.
    ASSERT_TRUE(model.toast.get());
    const std::string& toast = model.toast.get()->text;
    KeloAPIKit::DocListQuery inDeliveries;
    inDeliveries.folderID = folders->deliveries.id;
    const auto written = server.backend().docs()->query(inDeliveries).docs;
    EXPECT_EQ(written.size(), 1u) << toast;
    const std::string link = model.backend()->webOrigin().text();
    EXPECT_TRUE(toast.starts_with("delivered 1 item(s) \u00B7 " + link)) << toast;
    EXPECT_EQ(keychainPair(), refreshed) << "no further refresh on the rest of the road";
}

TEST_F(ModelRoad, AnEditMadeSignedOutIsInTheServersSpecSheetAfterSignIn) {
    AppModel& model = *harness->model;
    ASSERT_FALSE(model.session()->state().profile());
    auto row = *model.specSheet.get().row("streaming-general");
    row.integratedLUFS = -23;
    model.saveSpecRow(row);
    model.setEngineerName("Mix Room B ");
    harness->settle();

    model.session()->signIn(demoEmail, demoPassword, [&model] { model.connectCloud(); });
    harness->settle();
    ASSERT_TRUE(model.specDoc.get());
    EXPECT_FALSE(model.cloudError.get()) << *model.cloudError.get();
    EXPECT_EQ(model.specSheet.get().row("streaming-general")->integratedLUFS, -23);
    const auto served = TessalyCore::SpecSheet::parse(server.backend().docs()->get(model.specDoc.get()->id).content);
    EXPECT_EQ(served.row("streaming-general")->integratedLUFS, -23);

    // Connecting again finds the one engineer folder it made.
    const auto before = server.backend().folders()->list().size();
    model.connectCloud();
    harness->settle();
    EXPECT_FALSE(model.cloudError.get()) << *model.cloudError.get();
    EXPECT_EQ(server.backend().folders()->list().size(), before);
    EXPECT_EQ(model.cloud()->folders()->root.name, "Mix Room B");
    EXPECT_EQ(model.specSheet.get().row("streaming-general")->integratedLUFS, -23);
}

} // namespace

// An engineer's whole day in the program, on a desktop of its own, against the stand-in platform
// as the live back end and the stand-in DAW: signed out, a Spec Sheet row edited, signed in
// through the settings window, two builds, two prints with the sheet changed between them, a
// delivery to a folder and the workspace, a print of the whole "Full delivery" list, and a quit
// and a start again that finds all of it kept; apart, a print after the DAW restarted. Only
// keys and clicks reach the program; what it did is read back from its files, the DAW's state
// and the platform. A screenshot of every step goes under the build folder.

#include "Tessaly/app/testing/ShortFolder.hpp"
#include "Tessaly/app/testing/XvfbDesktop.hpp"
#include "Tessaly/model/AppComposition.hpp"
#include "Tessaly/model/MemorySettings.hpp"
#include "Tessaly/model/testing/ModelFixtures.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/sheet/SpecSheet.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/store/LocalStore.hpp"
#include "platform/documents/DocListQuery.hpp"
#include "platform/foundation/FileSecretItemStore.hpp"
#include "platform/foundation/LiveBackend.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"
#include "support/testing/ListeningProgram.hpp"
#include "support/testing/ScratchFolder.hpp"
#include "support/testing/StoppedProcess.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using TessalyCore::PrintRun;
using TessalyTest::XvfbDesktop;
namespace fs = std::filesystem;

constexpr const char* demoEmail = "maren@halvorne.example";
constexpr const char* demoPassword = "kelo";
constexpr auto printLimit = 180s;
// The Deliver face's history, newest first: the older of two runs is its second row.
constexpr int historyX = 520, firstRowY = 115, secondRowY = 200;

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string sha256(const fs::path& path) {
    const auto result = Support::ChildProcess::run({"sha256sum", path.string()}, 60s);
    return result.output.substr(0, 64);
}

/// The platform as a second client sees it: signed in with the demo account on a keychain of
/// its own, so the program's sign-in is left alone.
struct Workspace {
    SupportTest::ScratchFolder keys;
    std::shared_ptr<KeloAPIKit::KeloBackend> backend;

    explicit Workspace(const std::string& baseURL) {
        const TessalyModel::AppModel::Environment environment =
            [baseURL](std::string_view name) -> std::optional<std::string> {
            if (name == "KELO_API_BASE_URL") return baseURL;
            return std::nullopt;
        };
        TessalyModel::MemorySettings settings;
        backend = TessalyModel::AppComposition::backend(
            environment, settings, nullptr, std::make_shared<KeloAPIKit::FileSecretItemStore>(keys.path()));
        backend->auth()->login(demoEmail, demoPassword);
    }

    /// The folder named `name` under the folder `parent` (none: at the top).
    std::optional<KeloAPIKit::Folder> folder(const std::string& name, const std::optional<std::string>& parent) {
        for (const auto& each : backend->folders()->list())
            if (each.name == name && each.parentId == parent) return each;
        return std::nullopt;
    }

    /// The Spec Sheet document of the engineer `engineer`, read from its folder.
    std::optional<TessalyCore::SpecSheet> specSheet(const std::string& engineer) {
        const auto product = folder("Tessaly", std::nullopt);
        if (!product) return std::nullopt;
        const auto root = folder(engineer, product->id);
        if (!root) return std::nullopt;
        const auto specs = folder("Specs", root->id);
        if (!specs) return std::nullopt;
        KeloAPIKit::DocListQuery inFolder;
        inFolder.folderID = specs->id;
        const auto docs = backend->docs()->query(inFolder).docs;
        if (docs.size() != 1) return std::nullopt;
        return TessalyCore::SpecSheet::parse(backend->docs()->get(docs.front().id).content);
    }

    /// The bytes the platform serves at a stored file's public path.
    std::string served(const KeloAPIKit::StoredFile& file) {
        return std::dynamic_pointer_cast<KeloAPIKit::LiveBackend>(backend)->client()->download(file.publicPath).data;
    }
};

struct Journey {
    XvfbDesktop desktop{fs::path(TESSALY_BINARY_DIR) / "screenshots"};
    TessalyTest::ShortFolder home;
    fs::path stems = home.path() / "stems";
    fs::path store = home.path() / "store";
    std::optional<TessalyModelTest::StandInDAW> daw{std::in_place, home.path() / "daw"};
    SupportTest::ListeningProgram platform{{TESSALY_PLATFORM, "--port", "0"}};
    std::string baseURL = "http://127.0.0.1:" + std::to_string(platform.port());
    std::map<std::string, std::string> environment;
    std::unique_ptr<Support::ChildProcess> app;
    std::string project;

    Journey() {
        TessalyModelTest::writeBandStems(stems);
        environment = home.asHome(desktop.environment());
        environment["HOME"] = home.path().string();
        environment["TESSALY_PTSL"] = "fake";
        environment["TESSALY_PTSL_PORT"] = std::to_string(daw->port());
        environment["TESSALY_STORE"] = store.string();
        environment["KELO_API_BASE_URL"] = baseURL;
        fs::create_directories(home.path() / "config" / "Tessaly");
        std::ofstream(home.path() / "config" / "Tessaly" / "Tessaly.conf")
            << "[General]\ndefaultStemsFolder=\"" << stems.string() << "\"\ndefaultDeliveryRoot=\""
            << (home.path() / "prints").string() << "\"\nengineerName=\"Mix Room B \"\n";
    }

    Support::ChildProcess::Options options() const {
        Support::ChildProcess::Options result;
        result.environment = environment;
        result.grace = 10000ms;
        return result;
    }

    void start() {
        const auto asked = daw->requests("GetExportMixSourceList").size();
        app = std::make_unique<Support::ChildProcess>(std::vector<std::string>{TESSALY_PROGRAM}, options());
        ASSERT_TRUE(SupportTest::eventually([&] { return desktop.hasWindow("Tessaly") || app->ended(0ms); }, 120s));
        project = desktop.waitForWindow("Tessaly").value_or("");
        ASSERT_FALSE(project.empty()) << (app->ended(0ms) ? app->ended(0ms)->description() : "running") << app->output() << app->errors();
        // Connected once the DAW has been asked for its buses.
        ASSERT_TRUE(SupportTest::eventually([&] { return daw->requests("GetExportMixSourceList").size() > asked; }))
            << app->errors();
    }

    /// Quits from the main menu's shortcut, with no print running, and waits for the program to end.
    void quit() {
        keys(project, {"ctrl+q"});
        std::optional<Support::ChildProcess::Exit> exit;
        ASSERT_TRUE(SupportTest::eventually([&] { return (exit = app->ended(0ms)).has_value(); }, 60s))
            << (desktop.hasWindow("Quit Tessaly") ? "the quit asks about a print" : "still running") << errors();
        EXPECT_TRUE(exit->succeeded()) << exit->description() << errors();
    }

    /// The stand-in DAW ended and started again on its port over the same session: the
    /// connection the program registered is gone.
    void restartDAW() {
        const auto port = daw->port();
        daw.reset();
        daw.emplace(home.path() / "daw", std::vector<std::string>{}, port);
    }

    /// A second start of the program with `arguments`; it hands them over and ends.
    void again(const std::vector<std::string>& arguments) {
        std::vector<std::string> words{TESSALY_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const auto result = Support::ChildProcess::run(words, options(), 60s);
        ASSERT_TRUE(result.exit.succeeded()) << result.errors;
    }

    void keys(const std::string& window, const std::vector<std::string>& names) {
        desktop.activate(window);
        std::vector<std::string> words{"key", "--clearmodifiers"};
        words.insert(words.end(), names.begin(), names.end());
        desktop.xdotool(words);
    }
    void type(const std::string& window, std::string text) {
        desktop.activate(window);
        // xdotool would read a leading "-" as an option of its own.
        if (text.starts_with("-")) {
            desktop.xdotool({"key", "minus"});
            text.erase(0, 1);
        }
        desktop.xdotool({"type", "--delay", "20", text});
    }
    /// Clicks at (x, y) inside `window`.
    void click(const std::string& window, int x, int y) {
        desktop.activate(window);
        desktop.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }

    void shoot(const std::string& name) { desktop.screenshot("journey-" + name); }

    std::string errors() const { return app ? app->errors() : std::string(); }

    /// The program's own copy of the Spec Sheet.
    std::optional<TessalyCore::SpecSheet> localSheet() const {
        const auto text = TessalyCore::LocalStore(store).readText("spec-sheet.kelo");
        if (!text) return std::nullopt;
        return TessalyCore::SpecSheet::parse(*text);
    }

    /// The saved runs, oldest first.
    std::vector<PrintRun> runs() const {
        auto all = TessalyCore::LocalStore(store).loadRuns();
        std::sort(all.begin(), all.end(),
                  [](const PrintRun& a, const PrintRun& b) { return a.startedAt < b.startedAt; });
        return all;
    }

    /// The names of the tracks in the stand-in DAW's session.
    std::vector<std::string> tracks() const {
        std::vector<std::string> names;
        const auto state = nlohmann::json::parse(fileBytes(home.path() / "daw" / "state.json"), nullptr, false);
        if (state.is_object() && state.contains("tracks"))
            for (const auto& track : state["tracks"])
                names.push_back(track.value("name", ""));
        return names;
    }

    /// Opens the Spec Sheet window, the editor of its first row (the streaming row), sets the
    /// field `tabs` steps after the id to `value`, takes the screenshot `shot` and saves.
    void editFirstRow(int tabs, const std::string& value, const std::string& shot) {
        keys(project, {"ctrl+shift+s"});
        const auto sheet = desktop.waitForWindow("Spec Sheet");
        ASSERT_TRUE(sheet) << errors();
        clickFirstEdit(*sheet);
        const auto editor = desktop.waitForWindow("Spec Sheet row");
        ASSERT_TRUE(editor) << errors();
        std::vector<std::string> moves(static_cast<std::size_t>(tabs), "Tab");
        moves.push_back("ctrl+a");
        keys(*editor, moves);
        type(*editor, value);
        shoot(shot);
        keys(*editor, {"Return"});
        ASSERT_TRUE(SupportTest::eventually([&] { return !desktop.hasWindow("Spec Sheet row"); }));
        // Closed, so the next opening starts at the top of the sheet.
        keys(*sheet, {"alt+F4"});
        ASSERT_TRUE(SupportTest::eventually([&] { return !desktop.hasWindow("Spec Sheet"); }));
    }

    /// Clicks "Edit" on the first row of the open Spec Sheet window.
    void clickFirstEdit(const std::string& sheet);

    /// Types the demo account into the settings window's sign-in form and presses its button.
    void signIn(const std::string& settings);

    /// Scans the stems by URL and presses Return, which is Build, until the build reads the
    /// session's tracks, its first request (the scan ends on the app's worker, and Return does
    /// nothing before its plan is in, nor while a build runs); waits for the DAW to be read
    /// again after the build.
    void build() {
        const auto before = daw->requests("GetExportMixSourceList").size();
        const auto reads = daw->requests("GetTrackList").size();
        again({"tessaly://build?path=" + stems.string()});
        ASSERT_TRUE(SupportTest::eventually([&] {
            if (daw->requests("GetTrackList").size() > reads) return true;
            keys(project, {"Return"});
            return SupportTest::eventually([&] { return daw->requests("GetTrackList").size() > reads; }, 1s);
        })) << errors();
        ASSERT_TRUE(SupportTest::eventually([&] { return daw->requests("GetExportMixSourceList").size() > before; }))
            << errors();
    }

    /// Prints the selected list's enabled versions from the main menu's shortcut and waits for
    /// the `count`th run to be saved and shown. The app saves a run on its worker and shows it
    /// on its main thread a moment later, then reads the session again: until then the Deliver
    /// face has no run to deliver (or the one before) and Return there does nothing. On a busy
    /// machine a key sent the moment the run file appeared went nowhere.
    void print(std::size_t count) {
        const auto reads = daw->requests("GetExportMixSourceList").size();
        keys(project, {"ctrl+shift+p"});
        ASSERT_TRUE(SupportTest::eventually([&] { return runs().size() >= count; }, printLimit)) << errors();
        ASSERT_TRUE(SupportTest::eventually([&] { return daw->requests("GetExportMixSourceList").size() > reads; }))
            << errors();
    }

    /// Shows the Deliver face, adds the workspace link and presses Deliver.
    void deliverWithTheWorkspace();

    /// Shows the Deliver face and presses Return, its Deliver, again until the delivery has
    /// `begun` (its first trace, or its question): on a busy machine the keys can come before
    /// the face has its run. A press while the delivery runs, or waits for the start's look at
    /// History's places, does nothing, so another press never delivers twice.
    void deliver(const std::function<bool()>& begun) {
        ASSERT_TRUE(SupportTest::eventually(
            [&] {
                if (begun()) return true;
                keys(project, {"ctrl+shift+d"});
                keys(project, {"Return"});
                return SupportTest::eventually(begun, 10s);
            },
            120s))
            << errors();
    }

    /// True once a delivery's staging folder or a delivery folder is under the default
    /// destination, "~/Music/Tessaly", where the runs' print folders are too.
    bool deliveryBegun() const {
        if (!deliveryFolders().empty()) return true;
        std::error_code error;
        for (fs::recursive_directory_iterator it(home.path() / "Music" / "Tessaly", error), end;
             !error && it != end; it.increment(error))
            if (Support::TemporaryName::isOurs(it->path().filename().string(),
                                               TessalyCore::FolderPlacement::stagingKind))
                return true;
        return false;
    }

    /// The delivery folders under the default destination, "~/Music/Tessaly" (not the runs' own
    /// print folders): every folder holding a "delivery.kelo". A delivery under way is built in a
    /// hidden staging folder that is renamed into place, so hidden folders are not looked into:
    /// they come and go while this walks.
    std::vector<fs::path> deliveryFolders() const {
        std::set<fs::path> printFolders;
        for (const auto& run : runs())
            printFolders.insert(fs::path(run.directory));
        std::vector<fs::path> folders;
        std::error_code error;
        for (fs::recursive_directory_iterator it(home.path() / "Music" / "Tessaly", error), end; !error && it != end;
             it.increment(error)) {
            const auto name = it->path().filename().string();
            if (name.starts_with(".")) {
                it.disable_recursion_pending();
                continue;
            }
            if (name == "delivery.kelo" && !printFolders.count(it->path().parent_path()))
                folders.push_back(it->path().parent_path());
        }
        std::sort(folders.begin(), folders.end());
        return folders;
    }
};

/// A delivery folder holds exactly what its delivery document lists as passed, with their
/// receipt documents, each print matching its receipt, and the files of others named in
/// `others`; returns the run it names.
std::string expectExactDelivery(const fs::path& folder, const std::set<std::string>& others = {}) {
    SCOPED_TRACE(folder.string());
    const auto document = fileBytes(folder / "delivery.kelo");
    const auto data = TessalyCore::KeloDocText::dataBlockOf(document, "json");
    if (!data) {
        ADD_FAILURE() << "no run in the delivery document";
        return {};
    }
    const auto listed = PrintRun::fromJSON(nlohmann::json::parse(*data));
    std::set<std::string> expected{"delivery.kelo"}, found;
    expected.insert(others.begin(), others.end());
    for (const auto& receipt : listed.receipts)
        if (receipt.verdict.pass) {
            expected.insert({receipt.file, receipt.file + ".receipt.kelo"});
            EXPECT_EQ(sha256(folder / receipt.file), receipt.sha256) << receipt.file;
        }
    for (const auto& entry : fs::directory_iterator(folder))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(document.find("/prints/"), std::string::npos) << "no local folder in what the client gets";
    return listed.id;
}

void Journey::clickFirstEdit(const std::string& sheet) {
    const auto geometry = desktop.xdotool({"getwindowgeometry", "--shell", sheet}).output;
    const auto value = [&](const std::string& key) {
        const auto at = geometry.find(key + "=");
        return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + key.size() + 1);
    };
    // The first row's Edit button: right of the fixed columns, under the headline and the header.
    click(sheet, value("WIDTH") - 45, 85);
}

void Journey::signIn(const std::string& settings) {
    keys(settings, {"Tab"});
    type(settings, demoEmail);
    keys(settings, {"Tab"});
    type(settings, demoPassword);
    keys(settings, {"Tab", "space"});
}

void Journey::deliverWithTheWorkspace() {
    keys(project, {"ctrl+shift+d"});
    shoot("9-deliver-face");
    // "Add Halvorne link", under the destinations list of the left pane.
    click(project, 250, 299);
    shoot("10-workspace-added");
    keys(project, {"Return"});
}

TEST(JourneyOnDesktop, SignInBuildTwicePrintTwiceAndDeliverToTheWorkspace) {
    if (!XvfbDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, trayer, xdotool or import is missing";
    Journey journey;
    ASSERT_NO_FATAL_FAILURE(journey.start());
    journey.shoot("1-signed-out");

    // Signed out, the streaming row's tolerance goes from 1 to 1.5 LU.
    ASSERT_NO_FATAL_FAILURE(journey.editFirstRow(7, "1.5", "2-row-editor"));
    const auto edited = [](const std::optional<TessalyCore::SpecSheet>& sheet) {
        const auto row = sheet ? sheet->row("streaming-general") : std::nullopt;
        return row && row->toleranceLU == 1.5;
    };
    ASSERT_TRUE(SupportTest::eventually([&] { return edited(journey.localSheet()); })) << journey.errors();
    journey.shoot("2-row-edited");

    // Signed in through the settings window, the engineer's name kept with a trailing space.
    journey.keys(journey.project, {"ctrl+comma"});
    const auto settings = journey.desktop.waitForWindow("Tessaly Settings");
    ASSERT_TRUE(settings) << journey.errors();
    ASSERT_NO_FATAL_FAILURE(journey.signIn(*settings));
    Workspace workspace(journey.baseURL);
    std::optional<TessalyCore::SpecSheet> filed;
    ASSERT_TRUE(SupportTest::eventually([&] { return (filed = workspace.specSheet("Mix Room B")).has_value(); }, 60s))
        << "no Spec Sheet in the workspace " << journey.errors();
    journey.shoot("3-signed-in");
    journey.keys(*settings, {"alt+F4"});
    ASSERT_TRUE(SupportTest::eventually([&] { return !journey.desktop.hasWindow("Tessaly Settings"); }));

    // The name typed again with its trailing space is kept without it.
    journey.keys(journey.project, {"ctrl+comma"});
    const auto signedIn = journey.desktop.waitForWindow("Tessaly Settings");
    ASSERT_TRUE(signedIn) << journey.errors();
    journey.keys(*signedIn, {"Tab", "ctrl+a"});
    journey.type(*signedIn, "Mix Room B ");
    journey.keys(*signedIn, {"Tab"});
    EXPECT_TRUE(SupportTest::eventually([&] {
        return fileBytes(journey.home.path() / "config" / "Tessaly" / "Tessaly.conf").find("engineerName=Mix Room B\n") !=
               std::string::npos;
    })) << fileBytes(journey.home.path() / "config" / "Tessaly" / "Tessaly.conf");
    journey.shoot("3-engineer-name");
    journey.keys(*signedIn, {"alt+F4"});
    EXPECT_TRUE(SupportTest::eventually([&] { return edited(filed = workspace.specSheet("Mix Room B")); }))
        << "the workspace's Spec Sheet lost the edit";
    EXPECT_EQ(filed->title, "Spec Sheet \u2014 Mix Room B");
    EXPECT_TRUE(edited(journey.localSheet())) << "the program's own copy lost the edit";

    // Built twice from the same stems: the second build adds no track.
    ASSERT_NO_FATAL_FAILURE(journey.build());
    const auto built = journey.tracks();
    EXPECT_FALSE(built.empty());
    journey.shoot("4-built");
    ASSERT_NO_FATAL_FAILURE(journey.build());
    EXPECT_EQ(journey.tracks(), built);
    journey.shoot("5-built-again");

    // Printed, the streaming row moved to -23 LUFS, printed again.
    ASSERT_NO_FATAL_FAILURE(journey.print(1));
    journey.shoot("6-first-print");
    ASSERT_NO_FATAL_FAILURE(journey.editFirstRow(6, "-23", "7-row-editor"));
    ASSERT_TRUE(SupportTest::eventually([&] {
        const auto sheet = journey.localSheet();
        const auto row = sheet ? sheet->row("streaming-general") : std::nullopt;
        return row && row->integratedLUFS == -23.0;
    })) << journey.errors();
    journey.shoot("7-sheet-changed");
    ASSERT_NO_FATAL_FAILURE(journey.print(2));
    journey.shoot("8-second-print");
    const auto runs = journey.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_GT(runs[0].passed(), 0);
    for (const auto& receipt : runs[0].receipts) {
        if (!receipt.verdict.pass) continue;
        SCOPED_TRACE(receipt.path);
        EXPECT_EQ(sha256(receipt.path), receipt.sha256) << "the first run's passed print is intact";
    }

    // Delivered to the default folder and, once added, to the workspace.
    ASSERT_NO_FATAL_FAILURE(journey.deliverWithTheWorkspace());
    const auto delivered = journey.runs().back();
    std::vector<const TessalyCore::PrintReceipt*> passed;
    for (const auto& receipt : delivered.receipts)
        if (receipt.verdict.pass) passed.push_back(&receipt);
    ASSERT_FALSE(passed.empty());
    std::vector<KeloAPIKit::StoredFile> stored;
    ASSERT_TRUE(SupportTest::eventually(
        [&] { return (stored = workspace.backend->files()->list()).size() >= passed.size(); }, 60s))
        << journey.errors();
    EXPECT_EQ(stored.size(), passed.size());
    for (const auto* receipt : passed) {
        SCOPED_TRACE(receipt->file);
        const auto file = std::find_if(stored.begin(), stored.end(), [&](const KeloAPIKit::StoredFile& each) {
            return each.originalFilename == receipt->file;
        });
        ASSERT_NE(file, stored.end());
        const auto bytes = workspace.served(*file);
        EXPECT_TRUE(bytes == fileBytes(receipt->path)) << "the served bytes are the print's";
        const auto copy = journey.home.path() / "served.wav";
        std::ofstream(copy, std::ios::binary) << bytes;
        EXPECT_EQ(sha256(copy), receipt->sha256);
    }
    journey.shoot("11-delivered");
    std::vector<fs::path> folders;
    ASSERT_TRUE(SupportTest::eventually([&] { return (folders = journey.deliveryFolders()).size() == 1; }))
        << journey.errors();
    EXPECT_EQ(expectExactDelivery(folders[0]), delivered.id);

    // The earlier run, delivered the same day to the same folder, asks first; kept both, each
    // folder holds its own run's delivery and nothing else.
    journey.click(journey.project, historyX, secondRowY);
    journey.shoot("12-earlier-run-selected");
    journey.keys(journey.project, {"Return"});
    const auto question = journey.desktop.waitForWindow("Deliver");
    ASSERT_TRUE(question) << journey.errors();
    journey.shoot("13-other-delivery-question");
    EXPECT_EQ(expectExactDelivery(folders[0]), delivered.id) << "nothing moves before the answer";
    journey.keys(*question, {"Return"});
    ASSERT_TRUE(SupportTest::eventually([&] { return (folders = journey.deliveryFolders()).size() == 2; }, 60s))
        << journey.errors();
    // The earlier run went to the workspace as well; the history marks both runs delivered.
    // Its prints may be bytes the workspace already holds from the later run (the stand-in prints
    // one mix twice): those uploads are reused, so the proof is its record with a share link.
    EXPECT_TRUE(SupportTest::eventually(
        [&] {
            const auto records = TessalyCore::LocalStore(journey.store).loadDeliveries();
            return std::any_of(records.begin(), records.end(), [&](const TessalyCore::DeliveryRecord& record) {
                return record.runId == runs[0].id && record.shareURL.has_value();
            });
        },
        60s))
        << journey.errors();
    EXPECT_GE(workspace.backend->files()->list().size(), stored.size());
    journey.shoot("14-both-kept");
    EXPECT_EQ(expectExactDelivery(folders[0]), delivered.id);
    EXPECT_EQ(expectExactDelivery(folders[1]), runs[0].id);
    EXPECT_EQ(folders[1].parent_path(), folders[0].parent_path()) << "beside the first";

    // "Full delivery" chosen on the Print face and printed whole. The stand-in's folders hold no
    // tracks, as the scripting interface cannot drag them in: the Instrumental mutes the tracks
    // planned into the Vocals folder too, so it is no copy of the Master.
    journey.click(journey.project, 163, 37); // the Print face
    journey.click(journey.project, 195, 84); // the print list chooser, which opens its list
    journey.desktop.xdotool({"type", "--delay", "20", "Full"});
    journey.desktop.xdotool({"key", "Return"});
    journey.shoot("15-full-delivery-chosen");
    ASSERT_NO_FATAL_FAILURE(journey.print(3));
    journey.shoot("16-full-delivery-printed");
    const auto full = journey.runs().back();
    EXPECT_EQ(full.list, "Full delivery");
    const auto receiptOf = [&](const std::string& version) -> const TessalyCore::PrintReceipt* {
        for (const auto& receipt : full.receipts)
            if (receipt.version == version) return &receipt;
        return nullptr;
    };
    const auto* master = receiptOf("Master");
    const auto* instrumental = receiptOf("Instrumental");
    ASSERT_TRUE(master && instrumental) << full.receipts.size() << " receipts";
    EXPECT_EQ(sha256(instrumental->path), instrumental->sha256);
    EXPECT_NE(sha256(instrumental->path), sha256(master->path)) << "the Instrumental is the Master";
    ASSERT_TRUE(master->measurement.integratedLUFS && instrumental->measurement.integratedLUFS);
    EXPECT_LT(*instrumental->measurement.integratedLUFS, *master->measurement.integratedLUFS - 1.0);
    EXPECT_EQ(journey.app->ended(0ms), std::nullopt) << journey.errors();

    // Quit with no print running and started again on the same store and settings: the
    // history with where each run went, the edited sheet and the destinations are all there.
    const auto kept = journey.runs();
    const auto keptDeliveries = TessalyCore::LocalStore(journey.store).loadDeliveries();
    const auto destinations = fileBytes(journey.store / "destinations.json");
    EXPECT_NE(destinations.find("cloud"), std::string::npos) << destinations;
    ASSERT_NO_FATAL_FAILURE(journey.quit());
    ASSERT_NO_FATAL_FAILURE(journey.start());
    journey.keys(journey.project, {"ctrl+shift+d"});
    journey.shoot("17-deliver-face-after-restart");
    std::vector<std::string> keptIds, restartedIds;
    for (const auto& run : kept)
        keptIds.push_back(run.id);
    for (const auto& run : journey.runs())
        restartedIds.push_back(run.id);
    EXPECT_EQ(restartedIds, keptIds);
    std::set<std::string> deliveredRuns;
    for (const auto& record : TessalyCore::LocalStore(journey.store).loadDeliveries()) {
        deliveredRuns.insert(record.runId);
        EXPECT_TRUE(record.shareURL.has_value()) << record.runId << " went to the workspace";
    }
    EXPECT_EQ(deliveredRuns, (std::set<std::string>{runs[0].id, delivered.id}));
    EXPECT_EQ(fileBytes(journey.store / "destinations.json"), destinations);
    // The "Full delivery" run, the newest, delivered now: it goes where the kept destinations say,
    // the folder and the workspace, not to the default alone. Its folder of the day holds the
    // earlier deliveries, so the program asks first; both are kept.
    journey.click(journey.project, historyX, firstRowY);
    journey.keys(journey.project, {"Return"});
    // The question comes once the start's look at History's places is done, which on a loaded
    // machine may take longer than a window is waited for: it is answered whenever it shows.
    std::vector<TessalyCore::DeliveryRecord> records;
    bool answered = false;
    ASSERT_TRUE(SupportTest::eventually(
        [&] {
            if (const auto asked = journey.desktop.windows("Deliver"); !answered && !asked.empty()) {
                journey.keys(asked.front(), {"Return"});
                answered = true;
            }
            return (records = TessalyCore::LocalStore(journey.store).loadDeliveries()).size() > keptDeliveries.size();
        },
        120s))
        << (journey.desktop.hasWindow("Deliver") ? "the question is still open" : "no question open") << journey.errors();
    EXPECT_TRUE(answered) << "the folder of the day holds the earlier deliveries: the program asks first";
    const auto fullDelivery = std::find_if(records.begin(), records.end(),
                                           [&](const TessalyCore::DeliveryRecord& each) { return each.runId == full.id; });
    ASSERT_NE(fullDelivery, records.end());
    EXPECT_EQ(fullDelivery->destinations.size(), 2u);
    EXPECT_TRUE(fullDelivery->shareURL.has_value()) << "the kept workspace link was left out";
    journey.shoot("18-full-delivery-delivered-after-restart");
    const auto sheet = journey.localSheet();
    const auto row = sheet ? sheet->row("streaming-general") : std::nullopt;
    ASSERT_TRUE(row) << journey.errors();
    EXPECT_EQ(row->toleranceLU, 1.5);
    EXPECT_EQ(row->integratedLUFS, -23.0);
    journey.keys(journey.project, {"ctrl+shift+s"});
    const auto sheetWindow = journey.desktop.waitForWindow("Spec Sheet");
    ASSERT_TRUE(sheetWindow) << journey.errors();
    journey.shoot("19-spec-sheet-after-restart");
    journey.keys(*sheetWindow, {"alt+F4"});
    EXPECT_EQ(journey.app->ended(0ms), std::nullopt) << journey.errors();
}

/// Watches `folder` for the staging folder a delivery builds in (of the temporary kind `kind`)
/// and, the moment it appears, holds the program still (SIGSTOP), runs `meanwhile` and lets the
/// program go on: what `meanwhile` does happens while the delivery is under way, whatever the
/// machine's speed.
class DuringDelivery {
public:
    DuringDelivery(const fs::path& folder, const Support::ChildProcess& app, std::function<void()> meanwhile,
                   std::string kind = "staging")
        : descriptor_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (descriptor_ < 0 || ::inotify_add_watch(descriptor_, folder.c_str(), IN_CREATE | IN_ONLYDIR) < 0)
            ADD_FAILURE() << "cannot watch " << folder << ": " << std::strerror(errno);
        watcher_ = std::jthread([this, folder, &app, meanwhile = std::move(meanwhile),
                                 kind = std::move(kind)](std::stop_token stop) {
            alignas(inotify_event) char buffer[4096];
            while (!stop.stop_requested()) {
                pollfd ready{descriptor_, POLLIN, 0};
                if (::poll(&ready, 1, 100) <= 0) continue;
                const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    const std::string name = event->len ? event->name : "";
                    if (!(event->mask & IN_ISDIR) || !Support::TemporaryName::isOurs(name, kind)) continue;
                    if (!SupportTest::stopWholly(app.pid())) ADD_FAILURE() << "the program did not stop";
                    // Still there: the delivery has not been put in place yet.
                    const bool still = fs::exists(folder / name);
                    meanwhile();
                    app.signal(SIGCONT);
                    const std::scoped_lock lock(mutex_);
                    staging_ = name;
                    stillStaging_ = still;
                    return;
                }
            }
        });
    }
    ~DuringDelivery() {
        watcher_.request_stop();
        watcher_.join();
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    /// Set once the staging folder was seen.
    std::optional<std::string> staging() const {
        const std::scoped_lock lock(mutex_);
        return staging_;
    }
    bool stillStaging() const {
        const std::scoped_lock lock(mutex_);
        return stillStaging_;
    }

private:
    int descriptor_;
    mutable std::mutex mutex_;
    std::optional<std::string> staging_;
    bool stillStaging_ = false;
    std::jthread watcher_;
};

TEST(JourneyOnDesktop, DeliversTwiceToOneFolderWithReplaceAndKeepsTheClientsFiles) {
    if (!XvfbDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, trayer, xdotool or import is missing";
    Journey journey;
    ASSERT_NO_FATAL_FAILURE(journey.start());
    ASSERT_NO_FATAL_FAILURE(journey.build());
    ASSERT_NO_FATAL_FAILURE(journey.print(1));
    const PrintRun first = journey.runs().back();
    ASSERT_FALSE(journey.deliveryBegun());
    ASSERT_NO_FATAL_FAILURE(journey.deliver([&] { return journey.deliveryBegun(); }));
    std::vector<fs::path> folders;
    ASSERT_TRUE(SupportTest::eventually([&] { return (folders = journey.deliveryFolders()).size() == 1; }, 60s))
        << journey.errors();
    const fs::path folder = folders.front();
    EXPECT_EQ(expectExactDelivery(folder), first.id);
    // The delivery ends once History keeps it: until then Deliver is no button to press, and a
    // busy machine can hold that end past the next print.
    ASSERT_TRUE(SupportTest::eventually(
        [&] { return TessalyCore::LocalStore(journey.store).loadDeliveries().size() == 1; }, 60s))
        << journey.errors();
    journey.shoot("replace-1-first-delivery");

    // The client's engineer files notes beside the delivery, then a second print goes to the
    // same folder with Replace; while it is placed the client writes a second file there and saves
    // the notes again as editors do, by a temporary renamed over them.
    const std::string before = "Bar 32: the snare is too loud.\n", during = "Approved for mastering.\n";
    const std::string saved = "Bar 32: the snare is fine now.\n";
    std::ofstream(folder / "client notes.txt", std::ios::binary) << before;
    ASSERT_NO_FATAL_FAILURE(journey.print(2));
    const PrintRun second = journey.runs().back();
    journey.keys(journey.project, {"ctrl+shift+d"});
    journey.keys(journey.project, {"Return"});
    // The question comes once the worker has judged the place, which a busy machine delays as it
    // delays the first delivery.
    ASSERT_TRUE(SupportTest::eventually([&] { return journey.desktop.hasWindow("Deliver"); }, 60s))
        << journey.errors();
    const auto question = journey.desktop.waitForWindow("Deliver");
    ASSERT_TRUE(question) << journey.errors();
    journey.shoot("replace-2-question");
    EXPECT_EQ(expectExactDelivery(folder, {"client notes.txt"}), first.id) << "nothing moves before the answer";
    const DuringDelivery watch(
        folder, *journey.app,
        [&] {
            std::ofstream(folder / "client approval.txt", std::ios::binary) << during;
            std::ofstream(folder / ".client notes.txt.swp", std::ios::binary) << saved;
            fs::rename(folder / ".client notes.txt.swp", folder / "client notes.txt");
        },
        TessalyCore::FolderPlacement::stagingKind);
    // Keep Both is the default; Replace is the button after it.
    journey.keys(*question, {"Tab", "space"});
    ASSERT_TRUE(SupportTest::eventually(
        [&] {
            const auto records = TessalyCore::LocalStore(journey.store).loadDeliveries();
            return std::any_of(records.begin(), records.end(),
                               [&](const TessalyCore::DeliveryRecord& each) { return each.runId == second.id; });
        },
        60s))
        << journey.errors();
    journey.shoot("replace-3-replaced");
    ASSERT_TRUE(watch.staging()) << "no staging folder was seen";
    EXPECT_TRUE(watch.stillStaging()) << "the second file was written after the delivery was in place";

    // One folder, the second run's delivery exactly, and both of the client's files unchanged.
    EXPECT_EQ(journey.deliveryFolders(), std::vector<fs::path>{folder});
    EXPECT_EQ(expectExactDelivery(folder, {"client notes.txt", "client approval.txt"}), second.id);
    EXPECT_EQ(fileBytes(folder / "client notes.txt"), saved);
    EXPECT_EQ(fileBytes(folder / "client approval.txt"), during);
    // History: the second run delivered in place of the first.
    const auto records = TessalyCore::LocalStore(journey.store).loadDeliveries();
    const auto replacing = std::find_if(records.begin(), records.end(),
                                        [&](const TessalyCore::DeliveryRecord& each) { return each.runId == second.id; });
    ASSERT_NE(replacing, records.end());
    ASSERT_TRUE(replacing->replaced);
    EXPECT_EQ(*replacing->replaced,
              (std::vector<TessalyCore::DeliveryRecord::Replaced>{{first.id, folder.string()}}));
    EXPECT_EQ(journey.app->ended(0ms), std::nullopt) << journey.errors();
}

TEST(JourneyOnDesktop, PrintsAfterTheDAWRestartedWithOneReconnect) {
    if (!XvfbDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, trayer, xdotool or import is missing";
    Journey journey;
    ASSERT_NO_FATAL_FAILURE(journey.start());
    ASSERT_NO_FATAL_FAILURE(journey.build());
    ASSERT_NO_FATAL_FAILURE(journey.print(1));
    journey.shoot("restart-1-printed");

    // The DAW ends and comes back on its port: the program's registration is gone. The app looks
    // at the DAW every two seconds, so it registers once more on its own (the pill turns red while
    // the DAW is away, then green), and the next print goes through. (The stand-in comes back
    // with a session of the same name but none of the built tracks, so its prints are silent and
    // fail their checks: what counts here is that every version was printed and measured.)
    const auto registered = journey.daw->requests("RegisterConnection").size();
    ASSERT_NO_FATAL_FAILURE(journey.restartDAW());
    journey.shoot("restart-2-daw-restarted");
    ASSERT_TRUE(SupportTest::eventually(
        [&] { return journey.daw->requests("RegisterConnection").size() > registered; }, 60s))
        << journey.errors();
    journey.shoot("restart-2-daw-reconnected");
    ASSERT_NO_FATAL_FAILURE(journey.print(2));
    journey.shoot("restart-3-printed-again");
    EXPECT_EQ(journey.daw->requests("RegisterConnection").size(), registered + 1) << journey.errors();
    const auto run = journey.runs().back();
    EXPECT_FALSE(run.receipts.empty()) << journey.errors();
    EXPECT_EQ(run.receipts.size(), journey.runs().front().receipts.size());
    for (const auto& [version, reason] : run.failures)
        ADD_FAILURE() << version << ": " << reason;
    for (const auto& receipt : run.receipts) {
        SCOPED_TRACE(receipt.path);
        EXPECT_EQ(sha256(receipt.path), receipt.sha256);
    }
    EXPECT_EQ(journey.app->ended(0ms), std::nullopt) << journey.errors();
}

} // namespace

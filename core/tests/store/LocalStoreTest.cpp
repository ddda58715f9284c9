#include "core/store/LocalStore.hpp"
#include "core/store/StoreError.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <chrono>
#include <csignal>
#include <fmt/format.h>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace TessalyCore;
using namespace TessalyCoreTest;
using SupportTest::expectThrowsExactly;

namespace {

PrintRun runStartedAt(const std::string& id, const std::string& startedAt) {
    auto run = sampleRun();
    run.id = id;
    run.startedAt = startedAt;
    return run;
}

DeliveryRecord deliveryOf(const std::string& runId, const std::string& id, const std::string& deliveredAt) {
    return {id,   runId, "Night Drive", deliveredAt, {"Folder \u00B7 ~/Music/Tessaly", "Halvorne share link"},
            {"/out/Night Drive - Master.wav", "https://halvorne.example/docs/m/night-drive"},
            "https://halvorne.example/docs/m/night-drive", "Label A&R", {"streaming-general"}, ""};
}

class Environment {
public:
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(LocalStore, SavesRunsAsSortedPrettyJSONAndReloadsThem) {
    ScratchFolder scratch("store-save");
    const LocalStore store(scratch / "nested" / "Store");
    EXPECT_TRUE(fs::is_directory(store.root()));
    EXPECT_TRUE(store.loadRuns().empty());

    auto run = sampleRun();
    run.finishedAt.reset();
    store.saveRun(run);
    const auto file = store.root() / "runs" / (run.id + ".json");
    EXPECT_EQ(readBytes(file), run.jsonText());
    ASSERT_EQ(store.loadRuns().size(), 1u);
    EXPECT_EQ(store.loadRuns()[0], run);

    // The same id again leaves one file holding the later run.
    run.finishedAt = "2026-03-14T10:00:00Z";
    run.receipts.push_back(sampleReceipt("TV Mix", "tv.wav"));
    store.saveRun(run);
    EXPECT_EQ(store.loadRuns(), std::vector<PrintRun>{run});

    // A broken meter's NaN must not cost the user the whole run.
    auto broken = runStartedAt("NAN-RUN", "2026-03-15T00:00:00Z");
    broken.receipts[0].measurement.truePeakDBTP = std::numeric_limits<double>::quiet_NaN();
    store.saveRun(broken);
    const auto loaded = store.loadRuns();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].id, "NAN-RUN");
    EXPECT_EQ(loaded[0].receipts[0].measurement.truePeakDBTP, std::nullopt);
}

TEST(LocalStore, WhatABuildMadeIsKeptPerSessionAndALaterBuildAddsToIt) {
    ScratchFolder scratch("store-builds");
    const LocalStore store(scratch / "Store");
    SessionBuild first{"Night Drive", "/Sessions/Night Drive.ptx", {{"Bass", "Bass"}}, {{"Bass DI", "Bass", "Bass"}}};
    // A session's name is the DAW's and may name a way out of the store.
    SessionBuild other{"../../runs/x", std::nullopt, {{"Vocals", "Vocals"}}, {{"Vocals.1", "Vocals", "Vocals"}}};
    EXPECT_FALSE(store.loadBuild("Night Drive", "/Sessions/Night Drive.ptx"));
    store.saveBuild(first);
    store.saveBuild(other);
    EXPECT_EQ(store.loadBuild("Night Drive", "/Sessions/Night Drive.ptx"), first);
    EXPECT_EQ(store.loadBuild("../../runs/x", std::nullopt), other);
    EXPECT_FALSE(store.loadBuild("Night Drive", std::nullopt)) << "another session of the same name";
    EXPECT_FALSE(store.loadBuild("Night Drive 2", "/Sessions/Night Drive.ptx"));
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
        if (entry.is_regular_file()) files.push_back(entry.path().parent_path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"builds", "builds"}));

    const SessionBuild later{"Night Drive", "/Sessions/Night Drive.ptx", {{"Keys", "Keys"}}, {{"Keys", "Keys", "Keys"}}};
    store.saveBuild(later);
    EXPECT_EQ(store.loadBuild("Night Drive", "/Sessions/Night Drive.ptx"), first.followedBy(later));

    // A kept file that reads as no build is none, and the next build takes its place.
    fs::path kept;
    for (const auto& entry : fs::directory_iterator(store.root() / "builds"))
        if (SessionBuild::fromJSON(nlohmann::json::parse(readBytes(entry.path()))).session == "../../runs/x")
            kept = entry.path();
    writeBytes(kept, "{\"session\": 7}");
    EXPECT_FALSE(store.loadBuild("../../runs/x", std::nullopt));
    store.saveBuild(other);
    EXPECT_EQ(store.loadBuild("../../runs/x", std::nullopt), other);
}

TEST(LocalStore, LoadSkipsWhatIsNotARunAndSortsNewestFirst) {
    ScratchFolder scratch("store-load");
    const LocalStore store(scratch.path());
    store.saveRun(runStartedAt("JAN-2", "2026-01-02T10:00:00Z"));
    store.saveRun(runStartedAt("JAN-3", "2026-01-03T09:00:00Z"));
    writeBytes(scratch / "runs" / "notes.txt", sampleRun().jsonText());
    writeBytes(scratch / "runs" / "CAPS.JSON", runStartedAt("CAPS", "2026-01-09T00:00:00Z").jsonText());
    writeBytes(scratch / "runs" / "broken.json", "{\"id\": ");
    writeBytes(scratch / "runs" / "not-a-run.json", "{\"id\": \"x\"}");
    fs::create_directory(scratch / "runs" / "folder.json");
    // No writer ever comes: a blocking open would hold the load (and the app's start) forever.
    ASSERT_EQ(::mkfifo((scratch / "runs" / "fifo.json").c_str(), 0600), 0);

    const auto runs = store.loadRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].id, "JAN-3");
    EXPECT_EQ(runs[1].id, "JAN-2");

    // What was passed over can be named, and it is left as it was.
    EXPECT_EQ(store.unreadableRuns(),
              (std::vector<LocalStore::Unreadable>{{"runs/broken.json",
                                                    "invalid JSON: [json.exception.parse_error.101] parse error at "
                                                    "line 1, column 8: syntax error while parsing value - unexpected "
                                                    "end of input; expected '[', '{', or a literal"},
                                                   {"runs/fifo.json", "cannot read 'fifo.json': not a regular file"},
                                                   {"runs/folder.json", "cannot read 'folder.json': Is a directory"},
                                                   {"runs/not-a-run.json", "no run: 'session' is missing"}}));
    EXPECT_EQ(readBytes(scratch / "runs" / "broken.json"), "{\"id\": ");
}

// A copy of a file that did not read keeps its bytes beside it; a copy of other bytes is never
// written over, and the same bytes are copied once.
TEST(LocalStore, KeepsACopyAsideWithoutWritingOverAnEarlierOne) {
    ScratchFolder scratch("store-aside");
    const LocalStore store(scratch.path());
    writeBytes(scratch / "destinations.json", "one");
    EXPECT_EQ(store.keepCopyAside("destinations.json"), "destinations.json.unreadable");
    EXPECT_EQ(store.keepCopyAside("destinations.json"), "destinations.json.unreadable");
    writeBytes(scratch / "destinations.json", "two");
    EXPECT_EQ(store.keepCopyAside("destinations.json"), "destinations.json.unreadable-2");
    EXPECT_EQ(store.keepCopyAside("destinations.json"), "destinations.json.unreadable-2");
    EXPECT_EQ(readBytes(scratch / "destinations.json.unreadable"), "one");
    EXPECT_EQ(readBytes(scratch / "destinations.json.unreadable-2"), "two");
    EXPECT_EQ(readBytes(scratch / "destinations.json"), "two");
    expectThrowsExactly<StoreError>([&] { store.keepCopyAside("missing.json"); }, StoreError::Kind::io,
                                    "cannot read 'missing.json': No such file or directory");
}

TEST(LocalStore, EqualStartTimesKeepTheListingOrder) {
    ScratchFolder scratch("store-ties");
    const LocalStore store(scratch.path());
    for (const char* id : {"A", "B", "C", "D"})
        store.saveRun(runStartedAt(id, "2026-01-02T10:00:00Z"));
    store.saveRun(runStartedAt("LATER", "2026-01-02T10:00:01Z"));
    std::vector<std::string> listed = {"LATER"};
    for (const auto& entry : fs::directory_iterator(scratch / "runs"))
        if (entry.path().stem() != "LATER") listed.push_back(entry.path().stem().string());

    std::vector<std::string> loaded;
    for (const auto& run : store.loadRuns())
        loaded.push_back(run.id);
    EXPECT_EQ(loaded, listed);
}

TEST(LocalStore, DeliveriesAreKeptWithTheirRunAndReadByTheNextLaunch) {
    ScratchFolder scratch("store-deliveries");
    const auto older = runStartedAt("OLDER", "2026-01-02T10:00:00Z");
    const auto newer = runStartedAt("NEWER", "2026-01-03T09:00:00Z");
    const auto first = deliveryOf("OLDER", "D1", "2026-01-04T08:00:00Z");
    const auto second = deliveryOf("NEWER", "D2", "2026-01-04T09:00:00Z");
    auto third = deliveryOf("OLDER", "D3", "2026-01-05T07:00:00Z");
    third.shareURL.reset();
    {
        const LocalStore store(scratch.path());
        store.saveRun(older);
        store.saveRun(newer);
        for (const auto& record : {first, second, third})
            store.saveDelivery(record);
        // Saving the run again keeps what was delivered of it.
        store.saveRun(older);
    }
    const LocalStore relaunched(scratch.path());
    EXPECT_EQ(relaunched.loadDeliveries(), (std::vector<DeliveryRecord>{third, second, first}));
    EXPECT_EQ(relaunched.loadRuns(), (std::vector<PrintRun>{newer, older}));
    // The record sits in the run's own file, in the order delivered.
    const auto file = nlohmann::json::parse(readBytes(scratch / "runs" / "OLDER.json"));
    EXPECT_EQ(file["deliveries"], (nlohmann::json::array({first.toJSON(), third.toJSON()})));
}

TEST(LocalStore, ARunFileWithoutDeliveriesStillLoadsAndTakesOne) {
    ScratchFolder scratch("store-old-runs");
    const LocalStore store(scratch.path());
    const auto run = runStartedAt("OLD", "2026-01-02T10:00:00Z");
    fs::create_directories(scratch / "runs");
    writeBytes(scratch / "runs" / "OLD.json", run.jsonText());
    EXPECT_EQ(store.loadRuns(), std::vector<PrintRun>{run});
    EXPECT_TRUE(store.loadDeliveries().empty());

    // A record that does not read is passed over; the run and the other records stay.
    auto file = nlohmann::json::parse(run.jsonText());
    file["deliveries"] = nlohmann::json::array({{{"id", "broken"}}});
    writeBytes(scratch / "runs" / "OLD.json", file.dump());
    const auto record = deliveryOf("OLD", "D1", "2026-01-04T08:00:00Z");
    store.saveDelivery(record);
    EXPECT_EQ(store.loadRuns(), std::vector<PrintRun>{run});
    EXPECT_EQ(store.loadDeliveries(), std::vector<DeliveryRecord>{record});

    // Without its run the record has nowhere to go, and nothing is written.
    expectThrowsExactly<StoreError>([&] { store.saveDelivery(deliveryOf("GONE", "D2", "2026-01-04T09:00:00Z")); },
                                    StoreError::Kind::io,
                                    "cannot keep the delivery of run 'GONE': 'runs/GONE.json' holds no run");
    EXPECT_FALSE(fs::exists(scratch / "runs" / "GONE.json"));
}

TEST(LocalStore, UploadsAreKeptOnePerBytesAndWorkspace) {
    ScratchFolder scratch("store-uploads");
    const LocalStore store(scratch.path());
    EXPECT_TRUE(store.uploads().empty());
    const LocalStore::Upload first{std::string(64, 'a'), "https://halvorne.example", "f1", "/files/f1/Master.wav"};
    const LocalStore::Upload elsewhere{std::string(64, 'a'), "http://127.0.0.1:9", "f1", "/files/f1/Master.wav"};
    const LocalStore::Upload again{std::string(64, 'a'), "https://halvorne.example", "f7", "/files/f7/Master.wav"};
    const LocalStore::Upload other{std::string(64, 'b'), "https://halvorne.example", "f2", "/files/f2/TV.wav"};
    const LocalStore::Upload sized{std::string(64, 'c'), "https://halvorne.example", "f3", "/files/f3/file",
                                   "Inst.wav", std::int64_t{5} << 32, "Mar 14, 2026 12:00"};
    for (const auto& upload : {first, elsewhere, other, again, sized})
        store.keepUpload(upload);
    EXPECT_EQ(LocalStore(scratch.path()).uploads(),
              (std::vector<LocalStore::Upload>{elsewhere, other, again, sized}));

    // The size and creation time are written only where they are known, so versions that
    // know nothing of them read every entry alike.
    auto file = nlohmann::json::parse(readBytes(scratch / "uploads.json"));
    EXPECT_FALSE(file[0].contains("sizeBytes"));
    EXPECT_FALSE(file[0].contains("createdAt"));
    EXPECT_EQ(file[3]["sizeBytes"], std::int64_t{5} << 32);
    EXPECT_EQ(file[3]["createdAt"], "Mar 14, 2026 12:00");

    // An entry that does not read is passed over; a file that is no list holds none.
    file.push_back({{"sha256", "c"}});
    writeBytes(scratch / "uploads.json", file.dump());
    EXPECT_EQ(store.uploads(), (std::vector<LocalStore::Upload>{elsewhere, other, again, sized}));
    writeBytes(scratch / "uploads.json", "{}");
    EXPECT_TRUE(store.uploads().empty());
}

// The uploads and the builds are rewritten whole by the next upload or build: what a file that
// does not read held is kept beside it first, and what of it still reads stays in it.
TEST(LocalStore, AnUploadOrBuildKeepsWhatItsFileHeldThatDoesNotRead) {
    const LocalStore::Upload sent{std::string(64, 'a'), "https://halvorne.example", "f1", "/files/f1/Master.wav"};
    const SessionBuild build{"Night Drive", std::nullopt, {{"Bass", "Bass"}}, {{"Bass DI", "Bass", "Bass"}}};
    // The file the build of "Night Drive" is kept in, found by saving it into a store of its own.
    const std::string buildFile = [&] {
        ScratchFolder probe("store-build-name");
        LocalStore(probe.path()).saveBuild(build);
        return "builds/" + fs::directory_iterator(probe / "builds")->path().filename().string();
    }();
    const std::string otherSession =
        SessionBuild{"Day Drive", std::nullopt, {}, {{"Keys", "Keys", "Keys"}}}.toJSON().dump();
    const std::string cutEntry = R"([{"sha256": "c"}])";
    struct Case {
        const char* name;
        std::string file, bytes;
        std::optional<std::string> problem;  ///< what the store says of the file before the write
        std::optional<std::string> copy;     ///< the copy beside it after the write
        std::function<void(const LocalStore&)> write;
        std::function<void(const LocalStore&)> check; ///< what the file holds after the write
    };
    const auto upload = [&](const LocalStore& store) { store.keepUpload(sent); };
    const auto uploadKept = [&](const LocalStore& store) {
        EXPECT_EQ(store.uploads(), std::vector<LocalStore::Upload>{sent});
    };
    const auto saveBuild = [&](const LocalStore& store) { store.saveBuild(build); };
    const auto buildKept = [&](const LocalStore& store) {
        EXPECT_EQ(store.loadBuild("Night Drive", std::nullopt), build);
    };
    const Case cases[] = {
        {"uploads that are not JSON", "uploads.json", "[{\"sha256\":",
         "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column 12: syntax error while "
         "parsing value - unexpected end of input; expected '[', '{', or a literal",
         "uploads.json.unreadable", upload, uploadKept},
        {"uploads that are no list", "uploads.json", "{}", "not a list of uploads", "uploads.json.unreadable", upload,
         uploadKept},
        {"an upload entry that does not read", "uploads.json", cutEntry, std::nullopt, std::nullopt, upload,
         [&](const LocalStore& store) {
             uploadKept(store);
             const auto kept = nlohmann::json::parse(readBytes(store.root() / "uploads.json"));
             EXPECT_EQ(kept.at(0), nlohmann::json::parse(cutEntry).at(0)) << "written back as it was";
         }},
        {"a build that is not JSON", buildFile, "{\"session\"",
         "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column 11: syntax error while "
         "parsing object separator - unexpected end of input; expected ':'",
         buildFile + ".unreadable", saveBuild, buildKept},
        {"a build that is no build", buildFile, "{\"session\": 7}", "no build: 'session' is not a string",
         buildFile + ".unreadable", saveBuild, buildKept},
        {"another session's build", buildFile, otherSession, "the build of another session (\"Day Drive\")",
         buildFile + ".unreadable", saveBuild, buildKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch("store-unreadable");
        const LocalStore store(scratch.path());
        fs::create_directories((scratch / c.file).parent_path());
        writeBytes(scratch / c.file, c.bytes);
        if (c.file == "uploads.json") {
            EXPECT_EQ(store.uploadsProblem(), c.problem);
        } else {
            std::vector<LocalStore::Unreadable> expected;
            if (c.problem) expected.push_back({c.file, *c.problem});
            EXPECT_EQ(store.unreadableBuilds(), expected);
        }
        c.write(store);
        c.check(store);
        if (c.copy) {
            EXPECT_EQ(readBytes(scratch / *c.copy), c.bytes);
        }
        EXPECT_EQ(store.uploadsProblem(), std::nullopt);
        EXPECT_EQ(store.unreadableBuilds(), std::vector<LocalStore::Unreadable>{});
    }
}

TEST(LocalStore, RefusesRunIdsThatLeaveTheRunsFolder) {
    ScratchFolder scratch("store-ids");
    const LocalStore store(scratch / "store");
    for (const char* id : {"../escaped", "a/b", ".", "..", ""}) {
        SCOPED_TRACE(id);
        expectThrowsExactly<StoreError>([&] { store.saveRun(runStartedAt(id, "2026-01-02T10:00:00Z")); },
                                        StoreError::Kind::invalidId,
                                        std::string("cannot save a run with the id '") + id + "'");
    }
    EXPECT_FALSE(fs::exists(scratch / "escaped.json"));
    EXPECT_FALSE(fs::exists(scratch / "store" / "runs" / "a"));
}

TEST(LocalStore, ARootBlockedByAFileLoadsNothingAndFailsToSave) {
    ScratchFolder scratch("store-blocked");
    writeBytes(scratch / "Store", "not a folder");
    const LocalStore store(scratch / "Store");
    EXPECT_TRUE(store.loadRuns().empty());
    expectThrowsExactly<StoreError>([&] { store.saveRun(sampleRun()); }, StoreError::Kind::io,
                                    "cannot create the folder 'runs': Not a directory");
    EXPECT_EQ(readBytes(scratch / "Store"), "not a folder");
}

namespace {

/// What `work` throws when run in a child process in which `folder` is a drive of its own that
/// `prepare` wrote on and that was then filled to its last byte (a small tmpfs only the child
/// sees); nullopt where this machine cannot mount one (it takes root).
std::optional<std::string> failureOnAFullDrive(const fs::path& folder, const std::function<void()>& prepare,
                                               const std::function<void()>& work) {
    int report[2];
    if (::pipe(report) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0)
            ::_exit(2);
        std::string told = "nothing thrown";
        try {
            prepare();
            const int filler = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string block(4096, 'x');
            while (::write(filler, block.data(), block.size()) > 0) {
            }
            ::close(filler);
            work();
        } catch (const StoreError& error) {
            told = error.description();
        } catch (...) {
            told = "another error";
        }
        (void)!::write(report[1], told.data(), told.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string told;
    char chunk[512];
    for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;)
        told.append(chunk, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return told;
}

} // namespace

// A full store says which store and which record could not be saved, not a file name alone.
TEST(LocalStore, AFullStoreNamesTheStoreAndTheRecord) {
    const PrintRun run = sampleRun();
    const SessionBuild build{"Night Drive", "/Sessions/Night Drive.ptx", {{"Bass", "Bass"}}, {{"Bass DI", "Bass", "Bass"}}};
    const LocalStore::Upload upload{std::string(64, 'a'), "https://halvorne.example", "f1", "/files/f1/Master.wav",
                                    "Night Drive - Master.wav"};
    struct Case {
        const char* name;
        std::function<void(const LocalStore&)> prepare, save;
        std::string record;
    };
    const Case cases[] = {
        {"a run", [](const LocalStore&) {}, [&](const LocalStore& store) { store.saveRun(run); },
         "the run '" + run.id + "'"},
        {"a delivery", [&](const LocalStore& store) { store.saveRun(run); },
         [&](const LocalStore& store) { store.saveDelivery(deliveryOf(run.id, "D1", "2026-03-14T10:00:00Z")); },
         "the delivery 'D1' of the run '" + run.id + "'"},
        {"a build", [](const LocalStore&) {}, [&](const LocalStore& store) { store.saveBuild(build); },
         "the build of the session 'Night Drive'"},
        {"an upload", [](const LocalStore&) {}, [&](const LocalStore& store) { store.keepUpload(upload); },
         "the upload of 'Night Drive - Master.wav'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch("store-full");
        const fs::path root = scratch / "Store";
        const auto told = failureOnAFullDrive(
            scratch.path(),
            [&] {
                const LocalStore store(root);
                fs::create_directories(root / "runs");
                fs::create_directories(root / "builds");
                c.prepare(store);
            },
            [&] { c.save(LocalStore(root)); });
        if (!told) GTEST_SKIP() << "no drive of its own can be mounted here";
        EXPECT_EQ(*told, "cannot save " + c.record + " in the store '" + root.string() + "': No space left on device");
    }
}

TEST(LocalStore, GenericFiles) {
    ScratchFolder scratch("store-generic");
    const LocalStore store(scratch.path());
    store.writeText("# Spec Sheet \u2014 2026\n", "spec-sheet.kelo");
    EXPECT_EQ(store.readText("spec-sheet.kelo"), "# Spec Sheet \u2014 2026\n");
    store.writeJSON({{"b", 1}, {"a", {{"d", 2}, {"c", 3}}}}, "settings.json");
    EXPECT_EQ(readBytes(scratch / "settings.json"),
              "{\n  \"a\": {\n    \"c\": 3,\n    \"d\": 2\n  },\n  \"b\": 1\n}");
    EXPECT_EQ(store.readJSON("settings.json"), nlohmann::json({{"a", {{"c", 3}, {"d", 2}}}, {"b", 1}}));

    writeBytes(scratch / "latin1.txt", "caf\xe9");
    writeBytes(scratch / "broken.json", "{");
    EXPECT_EQ(store.readText("latin1.txt"), "caf\uFFFD");
    EXPECT_EQ(store.readText("absent.txt"), std::nullopt);
    EXPECT_EQ(store.readJSON("broken.json"), std::nullopt);
    EXPECT_EQ(store.readJSON("absent.json"), std::nullopt);

    // Writers create no folders and say why they failed.
    expectThrowsExactly<StoreError>([&] { store.writeText("x", "no/such/folder.txt"); }, StoreError::Kind::io,
                                    "cannot write 'folder.txt': No such file or directory");
}

TEST(LocalStore, DefaultRootFollowsTheEnvironment) {
    struct Case {
        const char* name;
        const char* store;
        const char* data;
        const char* home;
        const char* root;
    };
    const Case cases[] = {
        {"store variable wins", "/srv/tessaly", "/data", "/home/mira", "/srv/tessaly"},
        {"XDG data folder", nullptr, "/data", "/home/mira", "/data/Tessaly"},
        {"relative XDG is ignored", nullptr, "data", "/home/mira", "/home/mira/.local/share/Tessaly"},
        {"home fallback", "", nullptr, "/home/mira", "/home/mira/.local/share/Tessaly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment store("TESSALY_STORE", c.store), data("XDG_DATA_HOME", c.data), home("HOME", c.home);
        EXPECT_EQ(LocalStore::defaultRoot(), c.root);
    }
}

// A store write killed at any moment leaves the old run file or the new one, never a mix.
TEST(LocalStore, KilledWriterLeavesOldOrNewFile) {
    ScratchFolder scratch("store-kill");
    const LocalStore store(scratch.path());
    // Two large versions of one run, encoded once, so that the child spends its time writing
    // and the kills land inside writes.
    auto first = sampleRun(), second = sampleRun();
    for (int i = 0; i < 600; ++i) {
        first.receipts.push_back(sampleReceipt(fmt::format("A{}", i), "a.wav"));
        second.receipts.push_back(sampleReceipt(fmt::format("B{}", i), "b.wav"));
    }
    const std::string firstText = first.jsonText(), secondText = second.jsonText();
    const std::string relative = "runs/" + first.id + ".json";
    store.saveRun(first);

    int interrupted = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        SCOPED_TRACE(attempt);
        int turn = 0;
        // The delay moves the kill through the write: just after the temporary file appears,
        // while it is written, up to its rename.
        interrupted += killWhileWriting(
            scratch / "runs", [&] { store.writeText(++turn % 2 ? secondText : firstText, relative); },
            std::chrono::microseconds(250 * attempt));
        const std::string text = readBytes(store.root() / relative);
        EXPECT_TRUE(text == firstText || text == secondText) << "torn file of " << text.size() << " bytes";
    }
    EXPECT_GT(interrupted, 0);
    // Temporary files left by the kills are never taken for runs.
    EXPECT_EQ(store.loadRuns().size(), 1u);

    // A write's file has no name until it is whole: a kill leaves no part of one beside the runs
    // (a whole one only where it fell between the link and the rename over the old file).
    for (const auto& entry : fs::directory_iterator(scratch / "runs"))
        if (entry.path().filename() != first.id + ".json") {
            const std::string left = readBytes(entry.path());
            EXPECT_TRUE(left == firstText || left == secondText) << entry.path();
        }
}

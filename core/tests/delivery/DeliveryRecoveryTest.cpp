#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/DeliveryRecovery.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/testing/LedgerKey.hpp"
#include "core/testing/InterruptedDelivery.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/testing/Guardian.hpp"
#include "support/testing/PrivateMounts.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <chrono>
#include <fmt/core.h>
#include <fstream>
#include <future>
#include <csignal>
#include <sys/wait.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <fmt/ranges.h>
#include <cstdlib>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace TessalyCore;
using namespace TessalyCoreTest;

namespace {

// A print on disk and its receipt, its digest from sha256sum.
PrintReceipt print(const fs::path& folder, const std::string& version, std::size_t size) {
    const auto path = folder / (version + ".wav");
    writeBytes(path, noise(size, static_cast<unsigned>(std::hash<std::string>{}(path.string()))));
    auto receipt = sampleReceipt(version, version + ".wav");
    receipt.path = path.string();
    receipt.sha256 = sha256sum(path);
    receipt.bytes = static_cast<std::int64_t>(size);
    return receipt;
}

// Two runs of one song: B brings a new Master, the same Instrumental and a Radio Edit; A's TV Mix
// is A's alone.
struct Runs {
    SupportTest::ScratchFolder scratch{"recovery"};
    PrintRun a = sampleRun(), b = sampleRun();
    DeliveryLedger ledger{scratch / "ledger", scratch / "locks"};
    Runs() {
        fs::create_directories(scratch / "A");
        fs::create_directories(scratch / "B");
        a.id = "A-RUN";
        a.directory = (scratch / "A").string();
        a.receipts = {print(scratch / "A", "Master", 3000), print(scratch / "A", "Instrumental", 3000),
                      print(scratch / "A", "TV Mix", 3000)};
        b.id = "B-RUN";
        b.directory = (scratch / "B").string();
        b.startedAt = "2026-03-14T22:05:40Z";
        b.receipts = {print(scratch / "B", "Master", 3001), a.receipts[1], print(scratch / "B", "Radio Edit", 3000)};
    }
};

// Every entry below `folder` and its bytes' digest (a folder's is empty): what a look must not change.
std::map<std::string, std::string> contentsOf(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found[fs::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? sha256sum(entry.path()) : std::string();
    return found;
}

// The run whose delivery `place` holds whole, by its document's run id, with no staging folder of
// ours beside: the prints by their receipts' digests.
std::optional<std::string> wholeRun(const fs::path& place, const PrintRun& a, const PrintRun& b) {
    if (hiddenEntries(place) != 0) return std::nullopt;
    for (const PrintRun* run : {&a, &b}) {
        if (const auto paths = DeliveryEngine::deliveredAt(*run, place.string())) {
            std::set<std::string> names;
            for (const auto& entry : fs::directory_iterator(place))
                names.insert(entry.path().filename().string());
            if (names.size() == paths->size() * 2 - 1) return run->id;
        }
    }
    return std::nullopt;
}

// A bind mount of a folder, taken away and brought back as a drive is unplugged; only where this
// process may mount, in the test's own mount table, so that it goes with the test however the
// test ends.
class Drive {
public:
    Drive(const SupportTest::PrivateMounts& table, const fs::path& disk, const fs::path& at)
        : disk_(disk), at_(at) {
        fs::create_directories(disk);
        fs::create_directories(at);
        mounted_ = table.made() && run({"mount", "--bind", disk.string(), at.string()}).status == 0;
    }
    ~Drive() {
        if (mounted_) away();
    }
    bool mounted() const { return mounted_; }
    void away() { mounted_ = !(run({"umount", at_.string()}).status == 0); }
    void back() { mounted_ = run({"mount", "--bind", disk_.string(), at_.string()}).status == 0; }
    bool readOnly(bool on) {
        return run({"mount", "-o", on ? "remount,bind,ro" : "remount,bind,rw", at_.string()}).status == 0;
    }

private:
    fs::path disk_, at_;
    bool mounted_ = false;
};

constexpr const char* cannotMount = "this process cannot make mounts (it needs to run as root)";

// An exFAT drive on a loop device served through FUSE, whose server can be stopped as a share
// stops answering; only where this process may mount it (root, a loop device, /dev/fuse,
// mkfs.exfat and mount.exfat-fuse). A
// guardian outside this process's tree lets the server go on and takes the drive away once this
// process ends, whatever ends it.
class FuseDrive {
public:
    FuseDrive(const fs::path& image, const fs::path& at) : at_(at) {
        if (::geteuid() != 0 || !fs::exists("/dev/fuse")) return;
        fs::create_directories(at);
        std::ofstream(image).close();
        fs::resize_file(image, 16u << 20);
        if (run({"mkfs.exfat", image.string()}).status != 0) return;
        device_ = run({"losetup", "--find", "--show", image.string()}).output;
        while (!device_.empty() && device_.back() == '\n')
            device_.pop_back();
        if (device_.empty()) return;
        // The server leaves for the background with the output it was given.
        if (run({"sh", "-c", "mount.exfat-fuse \"$0\" \"$1\" >/dev/null 2>&1", device_, at.string()}).status == 0)
            server_ = std::atoi(
                run({"pgrep", "-x", "-f", "mount.exfat-fuse " + device_ + " " + at.string()}).output.c_str());
        if (server_ <= 0) {
            run({"umount", "-l", at.string()});
            run({"losetup", "-d", device_});
            return;
        }
        guardian_.emplace("kill -CONT " + std::to_string(server_) + "; umount -l \"$0\"; kill " +
                              std::to_string(server_) + "; losetup -d \"$1\"",
                          std::vector<std::string>{at.string(), device_});
    }
    ~FuseDrive() {
        if (server_ <= 0) return;
        answer();
        // Looks given up on may still have the drive open: it goes once they let it go.
        run({"umount", "-l", at_.string()});
        ::kill(server_, SIGTERM);
        // Let go of once the server has.
        run({"losetup", "-d", device_});
    }
    bool mounted() const { return server_ > 0; }
    void stop() { ::kill(server_, SIGSTOP); }
    void answer() { ::kill(server_, SIGCONT); }

private:
    fs::path at_;
    std::string device_;
    pid_t server_ = 0;
    // Told the drive is down once this object has taken it down.
    std::optional<SupportTest::Guardian> guardian_;
};

bool says(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(DeliveryRecovery, ARecordThatReachesFurtherThanItsDeliveryIsNamedAndKeptAndTouchesNothing) {
    Runs r;
    const auto root = r.scratch / "Out";
    DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Delivery", NamingContext{}, false);
    writeBytes(r.scratch / "Home" / ".profile", "the engineer's profile");
    const auto before = contentsOf(r.scratch.path());
    PlacementRecord plain;
    plain.place = (root / "Delivery").string();
    plain.root = root.string();
    plain.levels = {"Delivery"};
    plain.runId = "X-RUN";
    plain.document = {"delivery.kelo", std::string(64, '0')};
    plain.staging = Support::TemporaryName::make(FolderPlacement::stagingKind);
    struct Case {
        const char* name;
        std::function<void(PlacementRecord&)> change;
        std::string why;
    };
    const Case cases[] = {
        {"a level that climbs", [&](PlacementRecord& c) { c.levels = {"..", "Home"}; c.place = (r.scratch / "Home").string(); },
         "'..' is no plain name in a folder"},
        {"a name with a separator",
         [](PlacementRecord& c) { c.placed = {{"../Home/.profile", std::string(64, '1')}}; },
         "'../Home/.profile' is no plain name in a folder"},
        {"a staging name not ours", [](PlacementRecord& c) { c.staging = ".profile"; },
         "its temporary '.profile' is not a name Tessaly gives one"},
        {"a place its root and levels do not lead to",
         [&](PlacementRecord& c) { c.place = (r.scratch / "Home").string(); },
         "its place is not '" + (root / "Delivery").string() + "', where its root and folders lead"},
        {"a document of another name", [](PlacementRecord& c) { c.document.name = ".profile"; },
         "its delivery document is not named 'delivery.kelo'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacementRecord record = plain;
        c.change(record);
        r.ledger.write(keyAt(record.place), record);
        const auto lines = DeliveryRecovery::all(r.ledger);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("tessaly-road --forget"), std::string::npos) << lines[0];
        EXPECT_TRUE(r.ledger.read(keyAt(record.place)).has_value());
        auto now = contentsOf(r.scratch.path());
        std::erase_if(now, [](const auto& entry) { return entry.first.starts_with("ledger") || entry.first.starts_with("locks"); });
        auto then = before;
        std::erase_if(then, [](const auto& entry) { return entry.first.starts_with("ledger") || entry.first.starts_with("locks"); });
        EXPECT_EQ(now, then);
        r.ledger.remove(keyAt(record.place));
    }
}

// A Replace and a first delivery into a new folder, interrupted with their copies staged, onto a
// drive then taken away (its mount folder left empty): the start keeps the record and says the
// place cannot be reached; with the drive back the next start finishes the delivery whole.
TEST(DeliveryRecovery, APlaceOnADriveTakenAwayKeepsItsRecordAndIsFinishedWhenTheDriveIsBack) {
    const SupportTest::PrivateMounts mounts;
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replace" : "first delivery into a new folder");
        Runs r;
        Drive drive(mounts, r.scratch / "disk", r.scratch / "media");
        if (!drive.mounted()) GTEST_SKIP() << cannotMount;
        const auto root = r.scratch / "media";
        if (replace) DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Client/Song", NamingContext{}, false);
        else fs::create_directories(root / "Client");
        const auto staging = leaveInterruptedDelivery(r.ledger, r.b, root, {"Client", "Song"});
        ASSERT_TRUE(fs::exists(staging));
        drive.away();
        ASSERT_FALSE(drive.mounted());
        for (int start = 0; start < 2; ++start) {
            const auto lines = DeliveryRecovery::all(r.ledger);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("'" + (root / "Client/Song").string() +
                                    "' cannot be reached now; Tessaly keeps its record and finishes the delivery "
                                    "when it can"),
                      std::string::npos)
                << lines[0];
            EXPECT_TRUE(r.ledger.read(keyAt((root / "Client/Song").string())).has_value());
        }
        EXPECT_TRUE(fs::is_empty(root));
        drive.back();
        const auto lines = DeliveryRecovery::all(r.ledger);
        EXPECT_TRUE(says(lines, "finished the delivery of run B-RUN into")) << fmt::format("{}", fmt::join(lines, "\n"));
        EXPECT_FALSE(r.ledger.read(keyAt((root / "Client/Song").string())).has_value());
        EXPECT_EQ(wholeRun(root / "Client/Song", r.a, r.b), "B-RUN");
    }
}

TEST(DeliveryRecovery, APlaceIsTakenForGoneOnlyWhenItsDriveIsThereAndItIsNotInIt) {
    struct Case {
        const char* name;
        const char* removed; // below the root, by hand
        bool cleared;
        const char* said;
    };
    const Case cases[] = {
        {"the place removed", "Client/Song", true, "is no longer on its drive"},
        {"a folder above it moved", "Client", false,
         "a folder above it was moved or removed): '{place}' cannot be reached now; Tessaly keeps its record and "
         "finishes the delivery when it can. Put that folder back, or look at the place and forget the record: "
         "Tessaly keeps its record in '{record}'; forgetting it changes nothing in the place: right-click its line in "
         "History"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs r;
        const auto root = r.scratch / "Out";
        DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Client/Song", NamingContext{}, false);
        leaveInterruptedDelivery(r.ledger, r.b, root, {"Client", "Song"});
        if (std::string(c.removed) == "Client") fs::rename(root / "Client", root / "Client (old)");
        else fs::remove_all(root / c.removed);
        const auto record = r.ledger.find((root / "Client/Song").string());
        ASSERT_TRUE(record);
        const auto lines = DeliveryRecovery::all(r.ledger);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(fmt::format(fmt::runtime(c.said), fmt::arg("place", (root / "Client/Song").string()),
                                            fmt::arg("record", record->file.string()))),
                  std::string::npos)
            << lines[0];
        EXPECT_EQ(r.ledger.read(record->key).has_value(), !c.cleared);
    }
}

// A drive that turns read-only with a delivery's temporary in a place: the record stays, said,
// until the drive writes again; then the next start finishes it and the temporary goes.
TEST(DeliveryRecovery, ADriveThatTurnsReadOnlyKeepsTheRecordUntilItWritesAgain) {
    const SupportTest::PrivateMounts mounts;
    Runs r;
    Drive drive(mounts, r.scratch / "disk", r.scratch / "media");
    if (!drive.mounted()) GTEST_SKIP() << cannotMount;
    const auto root = r.scratch / "media", place = root / "Song";
    DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Song", NamingContext{}, false);
    leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
    ASSERT_TRUE(drive.readOnly(true));
    const auto lines = DeliveryRecovery::all(r.ledger);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("its drive is read-only now"), std::string::npos) << lines[0];
    EXPECT_TRUE(r.ledger.read(keyAt(place.string())).has_value());
    ASSERT_TRUE(drive.readOnly(false));
    EXPECT_TRUE(says(DeliveryRecovery::all(r.ledger), "finished the delivery of run B-RUN"));
    EXPECT_EQ(wholeRun(place, r.a, r.b), "B-RUN");
    EXPECT_FALSE(r.ledger.read(keyAt(place.string())).has_value());
}

// The temporary of a delivery made whole stays where the drive turned read-only before it went:
// the clean-up says its own files are left, so that the record is kept for them.
TEST(DeliveryRecovery, ACleanUpTheDriveRefusesLeavesItsOwnFilesSaid) {
    const SupportTest::PrivateMounts mounts;
    Runs r;
    Drive drive(mounts, r.scratch / "disk", r.scratch / "media");
    if (!drive.mounted()) GTEST_SKIP() << cannotMount;
    const auto root = r.scratch / "media", place = root / "Song";
    DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Song", NamingContext{}, false);
    const auto staging = leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
    const auto record = r.ledger.read(keyAt(place.string()));
    ASSERT_TRUE(record);
    const Support::FileDescriptor folder(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderPlacement placement(folder.get(), place, *record);
    ASSERT_TRUE(placement.openStaging());
    placement.forward(true);
    ASSERT_TRUE(drive.readOnly(true));
    EXPECT_EQ(placement.cleanUp(true), FolderPlacement::Left::ours);
    ASSERT_TRUE(drive.readOnly(false));
    EXPECT_TRUE(fs::exists(staging));
    DeliveryRecovery::all(r.ledger);
    EXPECT_EQ(wholeRun(place, r.a, r.b), "B-RUN");
}

// A Replace whose replaced print was removed by hand from a torn place: it can be neither finished
// (its staged copies are gone) nor taken back. The words name the file, the record and how to
// forget it; forgetting clears the record, changes nothing in the place and says what stays.
TEST(DeliveryRecovery, ARecordThatCannotBeCarriedOutIsNamedAndForgottenWithoutAChangeInThePlace) {
    Runs r;
    const auto root = r.scratch / "Out", place = root / "Song";
    DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Song", NamingContext{}, false);
    const auto staging = leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
    fs::remove(staging / "in" / "Master.wav");
    fs::remove(place / "Master.wav");
    // The first start sets the replaced document aside: it certifies a print that is gone.
    auto lines = DeliveryRecovery::all(r.ledger);
    const auto before = contentsOf(place);
    EXPECT_FALSE(fs::exists(place / "delivery.kelo"));
    for (int start = 0; start < 2; ++start, lines = DeliveryRecovery::all(r.ledger)) {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("'Master.wav' cannot go back there"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(
                      fmt::format("Tessaly keeps its record in '{}'",
                                  (r.ledger.folder() / (DeliveryLedger::keyOf(place.string()) + ".json")).string())),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("or run: tessaly-road --forget '" + place.string() + "'"), std::string::npos)
            << lines[0];
        EXPECT_EQ(contentsOf(place), before);
    }
    const auto forgot = DeliveryRecovery::forget(r.ledger, place.string());
    EXPECT_TRUE(forgot.forgotten);
    const auto& said = forgot.lines;
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], "Tessaly's record of the interrupted delivery of run B-RUN into '" + place.string() +
                           "' is forgotten; nothing in that place was changed");
    EXPECT_NE(said[1].find("'" + staging.filename().string() + "'"), std::string::npos) << said[1];
    EXPECT_NE(said[1].find("'Instrumental.wav'"), std::string::npos) << said[1];
    EXPECT_FALSE(r.ledger.read(keyAt(place.string())).has_value());
    EXPECT_EQ(contentsOf(place), before);
    // The next start takes away the temporary folder the kept knowledge proves whole, and nothing else.
    lines = DeliveryRecovery::all(r.ledger);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("'" + staging.string() + "', the temporary folder of the delivery into '" +
                            place.string() + "' whose record you forgot, was taken away"),
              std::string::npos)
        << lines[0];
    auto after = before;
    std::erase_if(after, [&](const auto& entry) { return entry.first.starts_with(staging.filename().string()); });
    EXPECT_EQ(contentsOf(place), after);
    EXPECT_TRUE(DeliveryRecovery::all(r.ledger).empty());
    EXPECT_FALSE(DeliveryRecovery::forget(r.ledger, place.string()).forgotten);
    EXPECT_EQ(DeliveryRecovery::forget(r.ledger, place.string()).lines,
              std::vector<std::string>{"Tessaly keeps no record of a delivery into '" + place.string() + "'"});
}

// Where the replaced document was, a file that reads as no delivery's (a client's save under its
// name) is named as the file in the way; only another run's document is another delivery. Either
// way that file stays as it is, and with it the record: the replaced document cannot go back.
TEST(DeliveryRecovery, AFileUnderTheDocumentsNameIsAnotherDeliveryOnlyWhenItReadsAsOne) {
    struct Case {
        const char* name;
        bool delivery; // the file there is another run's delivery document
        std::string said;
    };
    const Case cases[] = {
        {"a client's file", false, "'delivery.kelo' in '{}' is not a file of this delivery or of the one it replaces"},
        {"another run's document", true, "another delivery took '{}' meanwhile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs r;
        const auto root = r.scratch / "Out", place = root / "Song";
        DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Song", NamingContext{}, false);
        leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
        std::string text = "the client's notes";
        if (c.delivery) {
            PrintRun other = r.a;
            other.id = "C-RUN";
            DeliveryEngine::deliverToFolder(r.ledger, other, (r.scratch / "Elsewhere").string(), "Song",
                                            NamingContext{}, false);
            text = readBytes(r.scratch / "Elsewhere" / "Song" / "delivery.kelo");
        }
        writeBytes(place / "delivery.kelo", text);
        const auto lines = DeliveryRecovery::all(r.ledger);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(fmt::format(fmt::runtime(c.said), place.string())), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find(c.delivery ? "is not a file of this delivery" : "another delivery took"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("nor taken back: 'delivery.kelo' cannot go back there"), std::string::npos) << lines[0];
        EXPECT_EQ(readBytes(place / "delivery.kelo"), text);
        EXPECT_TRUE(r.ledger.read(keyAt(place.string())));
    }
}

// A record forgotten half placed leaves the place holding two runs' prints without a document and
// its staging folder: all of it Tessaly's own by its receipt and delivery documents, which the
// next Replace there takes away, a third run's under the same names with other bytes included,
// ending whole with nothing of the earlier runs left.
TEST(DeliveryRecovery, AfterForgetTheNextReplaceTakesAwayWhatTheForgottenDeliveryLeft) {
    Runs r;
    const auto root = r.scratch / "Out", place = root / "Song";
    DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Song", NamingContext{}, false);
    leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
    {
        const auto record = r.ledger.read(keyAt(place.string()));
        ASSERT_TRUE(record);
        const Support::FileDescriptor folder(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        FolderPlacement placement(folder.get(), place, *record);
        ASSERT_TRUE(placement.openStaging());
        EXPECT_THROW(placement.forward(true, [] { throw std::runtime_error("killed"); }), std::runtime_error);
    }
    ASSERT_TRUE(DeliveryRecovery::forget(r.ledger, place.string()).forgotten);
    // A third run under the same names, with other bytes.
    PrintRun c = r.b;
    c.id = "C-RUN";
    fs::create_directories(r.scratch / "C");
    c.receipts = {print(r.scratch / "C", "Master", 3002), print(r.scratch / "C", "Radio Edit", 3002)};
    DeliveryEngine::deliverToFolder(r.ledger, c, root.string(), "Song", NamingContext{}, false,
                                    DeliveryEngine::Clash::replace);
    EXPECT_EQ(wholeRun(place, c, c), "C-RUN");
    EXPECT_FALSE(fs::exists(place / "TV Mix.wav"));
    EXPECT_FALSE(fs::exists(place / "Instrumental.wav"));
}

// At a start, the temporaries of a delivery whose record was forgotten go where what the
// engineer's state folder keeps of it proves every file in them; one holding anything else, or named
// like one by nothing of this engineer's (another ledger's delivery under way), stays as it is.
// Prints are never touched at a start: the next delivery there names them.
TEST(DeliveryRecovery, AStartTakesAwayOnlyTheForgottenTemporariesItsRecordsProve) {
    struct Case {
        const char* name;
        bool another;      ///< the delivery is another ledger's, under way
        bool personsFile;  ///< a person's file in its temporary folder
        bool gone;         ///< the temporary goes
    };
    const Case cases[] = {
        {"the engineer's forgotten delivery", false, false, true},
        {"its temporary holding a person's file", false, true, false},
        {"another engineer's delivery under way", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs r;
        const auto root = r.scratch / "Out", place = root / "Song";
        DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Song", NamingContext{}, false);
        const DeliveryLedger theirs{r.scratch / "their ledger", r.scratch / "their locks"};
        const auto staging = leaveInterruptedDelivery(c.another ? theirs : r.ledger, r.b, root, {"Song"});
        if (c.personsFile) writeBytes(staging / "in" / "notes.txt", "someone's notes");
        if (!c.another) {
            ASSERT_TRUE(DeliveryRecovery::forget(r.ledger, place.string()).forgotten);
        }
        const auto before = contentsOf(place);
        const auto lines = DeliveryRecovery::all(r.ledger);
        auto expected = before;
        if (c.gone)
            std::erase_if(expected,
                          [&](const auto& entry) { return entry.first.starts_with(staging.filename().string()); });
        EXPECT_EQ(contentsOf(place), expected);
        const std::string said = fmt::format("{}", fmt::join(lines, "\n"));
        EXPECT_EQ(said.find("was taken away") != std::string::npos, c.gone) << said;
        EXPECT_EQ(said.find("stays as it is") != std::string::npos, c.personsFile) << said;
        // What it knows stays while any of it is there; A's delivery, which it was replacing, is.
        EXPECT_EQ(r.ledger.forgotten(place.string()).size(), c.another ? 0u : 1u);
        EXPECT_TRUE(DeliveryRecovery::all(r.ledger).size() == (c.personsFile ? 1u : 0u));
    }
}

TEST(DeliveryRecovery, ForgetWaitsForNoDeliveryThatHoldsThePlace) {
    Runs r;
    const auto root = r.scratch / "Out", place = root / "Song";
    leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
    const auto hold = r.ledger.hold(keyAt(place.string()), place.string());
    const auto forgot = DeliveryRecovery::forget(r.ledger, place.string());
    EXPECT_FALSE(forgot.forgotten);
    const auto& said = forgot.lines;
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("is kept: another delivery is under way"), std::string::npos) << said[0];
    EXPECT_TRUE(r.ledger.read(keyAt(place.string())).has_value());
}

// The places about to be delivered to are carried out before the others.
TEST(DeliveryRecovery, ThePlacesAboutToBeDeliveredToComeFirst) {
    Runs r;
    leaveInterruptedDelivery(r.ledger, r.b, r.scratch / "A Other", {"Song"});
    leaveInterruptedDelivery(r.ledger, r.b, r.scratch / "Z Road", {"Song"});
    const auto lines = DeliveryRecovery::all(r.ledger, {}, {}, {(r.scratch / "Z Road").string()});
    ASSERT_EQ(lines.size(), 2u);
    const auto zFirst = lines[0].find("Z Road") != std::string::npos;
    const auto aAfter = lines[1].find("A Other") != std::string::npos;
    EXPECT_TRUE(zFirst && aAfter) << fmt::format("{}", fmt::join(lines, "\n"));
}

// Whoever carries a record out (here the road), what became of it stays in the ledger until the
// app's History takes it: finished, taken back or gone, with the record as it was and the runs'
// print times. Where that cannot be kept, the record stays for the next time, said.
TEST(DeliveryRecovery, WhatBecameOfARecordCarriedOutStaysInTheLedgerUntilHistoryTakesIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& place, const fs::path& staging, const Runs&)> meanwhile;
        const char* ending; ///< empty: nothing kept, the record stays
        const char* said;
    };
    const Case cases[] = {
        {"finished", [](const fs::path&, const fs::path&, const Runs&) {}, "finished",
         "finished the delivery of run B-RUN into"},
        {"taken back", [](const fs::path&, const fs::path& staging, const Runs&) { fs::remove(staging / "in" / "Master.wav"); },
         "takenBack", "was interrupted and cannot be finished"},
        {"gone", [](const fs::path& place, const fs::path&, const Runs&) { fs::remove_all(place); }, "gone",
         "is no longer on its drive"},
        {"its outcome cannot be kept",
         [](const fs::path&, const fs::path&, const Runs& r) { writeBytes(r.scratch / "ledger" / "outcomes", "x"); },
         "", "could not be kept for History"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs r;
        r.a.startedAt = "2026-03-14T09:20:11Z";
        const auto root = r.scratch / "Out", place = root / "Song";
        DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Song", NamingContext{}, false);
        const auto staging = leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
        const auto record = r.ledger.read(keyAt(place.string()));
        ASSERT_TRUE(record);
        c.meanwhile(place, staging, r);
        const auto lines = DeliveryRecovery::all(r.ledger, DeliveryRecovery::By::road);
        EXPECT_TRUE(says(lines, c.said)) << fmt::format("{}", fmt::join(lines, "\n"));
        const auto notes = r.ledger.outcomes();
        EXPECT_EQ(r.ledger.read(keyAt(place.string())).has_value(), std::string(c.ending).empty());
        if (std::string(c.ending).empty()) {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        ASSERT_EQ(notes.size(), 1u);
        ASSERT_TRUE(notes[0].outcome) << notes[0].error;
        const DeliveryOutcome& kept = *notes[0].outcome;
        EXPECT_EQ(kept.record, *record);
        EXPECT_EQ(kept.ending, c.ending);
        EXPECT_EQ(kept.by, "road");
        EXPECT_EQ(kept.record.printedAt, "2026-03-14T22:05:40Z");
        EXPECT_EQ(kept.record.replacedRunId, "A-RUN");
        EXPECT_EQ(kept.record.replacedPrintedAt, "2026-03-14T09:20:11Z");
        // Read again by the next start, the same; once History has it, it goes.
        EXPECT_EQ(r.ledger.outcomes().at(0).outcome, kept);
        r.ledger.taken(notes[0].file);
        EXPECT_TRUE(r.ledger.outcomes().empty());
    }
}

namespace {

// A tmpfs of its own at `at`, as a drive of its own: another device, another file system id; in
// the test's own mount table.
class Tmpfs {
public:
    Tmpfs(const SupportTest::PrivateMounts& table, const fs::path& at) : at_(at) {
        fs::create_directories(at);
        mounted_ = table.made() && run({"mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", at.string()}).status == 0;
    }
    ~Tmpfs() {
        if (mounted_) run({"umount", at_.string()});
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

} // namespace

// A Replace and a first delivery interrupted with their copies staged on a drive, which is then
// taken away and a mirror of it (another drive of the kind, holding a copy of the place's files,
// with or without the staging folder) is mounted on its folder: the start finishes and takes back
// nothing there, says the place is not on the drive the delivery went to and keeps the record;
// with the drive back the next start finishes the delivery whole.
TEST(DeliveryRecovery, AMirrorOfTheDriveMountedWhereItWasIsNotTakenForIt) {
    const SupportTest::PrivateMounts mounts;
    struct Case {
        const char* name;
        bool replace;
        bool withStaging;
    };
    const Case cases[] = {
        {"a Replace, the mirror as the place was before it", true, false},
        {"a Replace, the mirror with the staging folder", true, true},
        {"a first delivery, the mirror with the staging folder", false, true},
        {"a first delivery, the mirror without the place", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs r;
        // The drive: a file system of its own, bound on the mount folder as a drive is mounted.
        const Tmpfs disk(mounts, r.scratch / "disk");
        if (!disk.mounted()) GTEST_SKIP() << cannotMount;
        Drive drive(mounts, r.scratch / "disk", r.scratch / "media");
        ASSERT_TRUE(drive.mounted());
        const auto root = r.scratch / "media", place = root / "Client/Song";
        if (c.replace) DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Client/Song", NamingContext{}, false);
        else fs::create_directories(root / "Client");
        const auto staging = leaveInterruptedDelivery(r.ledger, r.b, root, {"Client", "Song"});
        drive.away();
        {
            const Tmpfs mirror(mounts, root);
            ASSERT_TRUE(mirror.mounted());
            fs::copy(r.scratch / "disk", root, fs::copy_options::recursive);
            if (!c.withStaging) {
                fs::remove_all(place / staging.filename());
                if (!c.replace) fs::remove_all(place);
            }
            const auto before = contentsOf(root);
            for (int start = 0; start < 2; ++start) {
                const auto lines = DeliveryRecovery::all(r.ledger);
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_NE(lines[0].find("'" + place.string() + "' is not on the drive the delivery went to: the "
                                        "drive mounted at '" + root.string() + "' is "),
                          std::string::npos)
                    << lines[0];
                EXPECT_NE(lines[0].find("Tessaly keeps its record"), std::string::npos) << lines[0];
                EXPECT_TRUE(r.ledger.read(keyAt(place.string())).has_value());
                EXPECT_EQ(contentsOf(root), before);
            }
        }
        drive.back();
        const auto lines = DeliveryRecovery::all(r.ledger);
        EXPECT_TRUE(says(lines, "finished the delivery of run B-RUN into")) << fmt::format("{}", fmt::join(lines, "\n"));
        EXPECT_FALSE(r.ledger.read(keyAt(place.string())).has_value());
        EXPECT_EQ(wholeRun(place, r.a, r.b), "B-RUN");
    }
}

// A place that holds neither the delivery's temporary nor any file it brings, as a block copy of
// the drive made before the delivery would, is not taken for one the delivery never reached: the
// record stays and the words say what the place holds. Only a record that says its temporary was
// never made (killed before) or has gone (taken back) is cleared on that.
TEST(DeliveryRecovery, APlaceWithNeitherTheTemporaryNorTheDeliverysBytesKeepsTheRecord) {
    struct Case {
        const char* name;
        bool replace;
        std::function<void(PlacementRecord&, const fs::path& place, const Runs&)> change;
        bool kept;
        std::string said;
    };
    const Case cases[] = {
        {"a Replace", true, {}, true,
         "holds neither its temporary '{staging}' nor any file of that delivery: it holds the delivery of run A-RUN "
         "whole, as before that delivery began. It may be a copy of the drive the delivery went to"},
        {"a first delivery", false, {}, true,
         "holds neither its temporary '{staging}' nor any file of that delivery: it holds none of the names that "
         "delivery brings"},
        {"an earlier version's record", true, [](PlacementRecord& record, const fs::path&, const Runs&) { record.staged.reset(); },
         true, "holds neither its temporary"},
        {"a file of the delivery in the place", true,
         [](PlacementRecord&, const fs::path& place, const Runs& r) {
             fs::copy_file(fs::path(r.b.directory) / "Radio Edit.wav", place / "Radio Edit.wav");
         },
         true, "holds its files 'Radio Edit.wav' but not its temporary '{staging}'"},
        {"killed before its temporary was made", true,
         [](PlacementRecord& record, const fs::path&, const Runs&) { record.staged = false; }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs r;
        const auto root = r.scratch / "Out", place = root / "Song";
        if (c.replace) DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Song", NamingContext{}, false);
        const auto staging = leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
        fs::remove_all(staging);
        auto record = *r.ledger.read(keyAt(place.string()));
        ASSERT_EQ(record.staged, true);
        if (c.change) c.change(record, place, r);
        r.ledger.write(keyAt(record.place), record);
        const auto before = contentsOf(place);
        const auto lines = DeliveryRecovery::all(r.ledger);
        EXPECT_EQ(r.ledger.read(keyAt(place.string())).has_value(), c.kept);
        EXPECT_EQ(contentsOf(place), before);
        if (!c.kept) continue;
        ASSERT_EQ(lines.size(), 1u);
        std::string said = c.said;
        if (const auto at = said.find("{staging}"); at != std::string::npos)
            said.replace(at, 9, staging.filename().string());
        EXPECT_NE(lines[0].find("'" + place.string() + "' " + said), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("tessaly-road --forget"), std::string::npos) << lines[0];
    }
}

// A Replace interrupted whose new run brings a print with the old run's very bytes (B's
// Instrumental is A's), that print then saved over in place by a client: the start cannot finish
// it, and takes back all the delivery moved, but never puts the old delivery document back over
// bytes it does not certify, nor that print's receipt document; the words name the file and what
// it holds. Interrupted with its copies staged, and with every file placed but the document.
TEST(DeliveryRecovery, ATakeBackPutsNoDocumentBackOverAPrintBothRunsBringThatWasSavedOver) {
    for (const bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "every file placed but the document" : "its copies staged");
        Runs r;
        const auto root = r.scratch / "Out", place = root / "Song";
        DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Song", NamingContext{}, false);
        const auto before = contentsOf(place);
        leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
        if (placed) {
            const auto record = r.ledger.read(keyAt(place.string()));
            ASSERT_TRUE(record);
            ASSERT_NE(std::find(record->present.begin(), record->present.end(), "Instrumental.wav"),
                      record->present.end());
            const Support::FileDescriptor folder(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            FolderPlacement placement(folder.get(), place, *record);
            ASSERT_TRUE(placement.openStaging());
            EXPECT_THROW(placement.forward(true, [] { throw std::runtime_error("killed"); }), std::runtime_error);
            ASSERT_FALSE(fs::exists(place / "delivery.kelo"));
        }
        const std::string client = noise(3000, 7);
        writeBytes(place / "Instrumental.wav", client);
        const auto lines = DeliveryRecovery::all(r.ledger);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("'" + place.string() + "' holds the delivery of run A-RUN again, but without its "
                                "delivery document, which stays out: '" +
                                (place / "Instrumental.wav").string() + "' holds other bytes (SHA-256 " +
                                sha256sum(place / "Instrumental.wav").substr(0, 8) +
                                "\u2026) than the print its document names (" + r.a.receipts[1].sha256.substr(0, 8) +
                                "\u2026); the receipt document of that print went with it"),
                  std::string::npos)
            << lines[0];
        EXPECT_EQ(lines[0].find("whole"), std::string::npos) << lines[0];
        // All A had but its document and the saved-over print's receipt document, the client's
        // file as they saved it, nothing of B's and no record.
        auto expected = before;
        expected.erase("delivery.kelo");
        expected.erase("Instrumental.wav.receipt.kelo");
        expected["Instrumental.wav"] = SHA256::hex(client);
        EXPECT_EQ(contentsOf(place), expected);
        EXPECT_FALSE(r.ledger.read(keyAt(place.string())));
    }
}

// A recorded place on a share that stopped answering (its FUSE server stopped): the start, a
// delivery elsewhere and Forget each come back within the wait they give the place (nothing on
// the way to it, its folders above resolved included, is touched outside that wait); the start
// says the place cannot be reached and keeps the record, and Forget finds and forgets it.
TEST(DeliveryRecovery, ARecordedPlaceThatNeverAnswersHoldsBackNoStartNoDeliveryElsewhereAndNoForget) {
    Runs r;
    FuseDrive card(r.scratch / "card.img", r.scratch / "card");
    if (!card.mounted()) GTEST_SKIP() << "this process cannot mount an exFAT drive through FUSE (it needs root, a "
                                         "loop device, /dev/fuse, mkfs.exfat and mount.exfat-fuse)";
    const auto place = r.scratch / "card" / "Song";
    leaveInterruptedDelivery(r.ledger, r.b, r.scratch / "card", {"Song"});
    card.stop();
    constexpr std::chrono::milliseconds wait{500};
    // A deadline far past the wait: a call not back by then waits on the share, which is let go
    // so that the call ends.
    const auto within = [&](auto work) {
        auto done = std::async(std::launch::async, work);
        const bool back = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!back) card.answer();
        EXPECT_TRUE(back) << "it waited on the stopped share";
        return done.get();
    };
    const auto lines = within([&] { return DeliveryRecovery::all(r.ledger, {}, {}, {}, wait); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("'" + place.string() + "' cannot be reached now; Tessaly keeps its record"),
              std::string::npos)
        << lines[0];
    EXPECT_TRUE(r.ledger.find(place.string()).has_value());
    const auto elsewhere = r.scratch / "Out";
    const auto paths = within([&] {
        return DeliveryEngine::deliverToFolder(r.ledger, r.a, elsewhere.string(), "Song", NamingContext{}, false);
    });
    EXPECT_EQ(wholeRun(elsewhere / "Song", r.a, r.b), "A-RUN");
    const auto forgot = within([&] { return DeliveryRecovery::forget(r.ledger, place.string(), {}, wait); });
    EXPECT_TRUE(forgot.forgotten);
    ASSERT_EQ(forgot.lines.size(), 2u);
    EXPECT_EQ(forgot.lines[1], "what '" + place.string() + "' holds could not be looked at: it did not answer within "
                                                           "0.5 seconds");
    EXPECT_FALSE(r.ledger.find(place.string()).has_value());
    EXPECT_TRUE(r.ledger.all().empty());
}

// A root that is a link to a drive's folder, the drive away and its mount folder gone with it
// (as a desktop removes the folder it mounted a drive on): the link leads nowhere, so the place
// cannot be reached now; its record is kept, and Forget finds it by its place.
TEST(DeliveryRecovery, ALinkedRootWhoseDriveIsAwayCannotBeReachedNowAndForgetFindsItsRecord) {
    const SupportTest::PrivateMounts mounts;
    Runs r;
    const auto mount = r.scratch / "media" / "Card";
    Drive drive(mounts, r.scratch / "disk", mount);
    if (!drive.mounted()) GTEST_SKIP() << cannotMount;
    const auto root = r.scratch / "Deliveries", place = root / "Song";
    fs::create_directory_symlink(mount, root);
    leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
    drive.away();
    ASSERT_FALSE(drive.mounted());
    fs::remove(mount);
    for (int start = 0; start < 2; ++start) {
        const auto lines = DeliveryRecovery::all(r.ledger);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("'" + place.string() + "' cannot be reached now; Tessaly keeps its record"),
                  std::string::npos)
            << lines[0];
        EXPECT_TRUE(r.ledger.find(place.string()).has_value());
    }
    const auto forgot = DeliveryRecovery::forget(r.ledger, place.string());
    EXPECT_TRUE(forgot.forgotten) << fmt::format("{}", fmt::join(forgot.lines, "\n"));
    ASSERT_FALSE(forgot.lines.empty());
    EXPECT_EQ(forgot.lines[0], "Tessaly's record of the interrupted delivery of run B-RUN into '" + place.string() +
                                   "' is forgotten; nothing in that place was changed");
    EXPECT_TRUE(r.ledger.all().empty());
}

// The start looks at every recorded place within one wait, not one wait a place: the places are
// carried out side by side, so three that do not answer cost the start the wait once. Each look
// here waits (far less than the start's wait) until all three are under way: one after another,
// the first would never see the others begin.
TEST(DeliveryRecovery, ThePlacesOfAStartAreLookedAtSideBySideWithinOneWait) {
    Runs r;
    for (const char* song : {"One", "Two", "Three"})
        leaveInterruptedDelivery(r.ledger, r.b, r.scratch / "Out", {song});
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        int begun = 0, met = 0;
        std::vector<std::chrono::milliseconds> waits;
    };
    const auto meeting = std::make_shared<Meeting>();
    const DeliveryRecovery::Look silent = [meeting](const PlacementRecord&, std::chrono::milliseconds wait) {
        std::unique_lock lock(meeting->mutex);
        meeting->waits.push_back(wait);
        ++meeting->begun;
        meeting->changed.notify_all();
        if (meeting->changed.wait_for(lock, std::chrono::seconds(20), [&] { return meeting->begun == 3; })) ++meeting->met;
        PlaceReach reach;
        reach.why = "it did not answer";
        return reach;
    };
    constexpr std::chrono::milliseconds wait{120000};
    const auto lines = DeliveryRecovery::all(r.ledger, {}, {}, {}, wait, silent);
    ASSERT_EQ(lines.size(), 3u) << fmt::format("{}", fmt::join(lines, "\n"));
    for (const auto& line : lines)
        EXPECT_NE(line.find("cannot be reached now; Tessaly keeps its record"), std::string::npos) << line;
    const std::scoped_lock lock(meeting->mutex);
    EXPECT_EQ(meeting->met, 3) << "the looks ran one after another";
    for (const auto given : meeting->waits)
        EXPECT_LE(given, wait) << "each place is given what is left of the one wait";
    EXPECT_EQ(r.ledger.all().size(), 3u);
}

// A zip delivery killed while its archive was copied beside the place leaves a part of it under
// the temporary name its record gives, the owner's alone: the start takes the delivery back and
// removes that part. A file under that name that is not a copy cut short (readable by others, as
// no copy of ours is until whole) stays.
TEST(DeliveryRecovery, APartOfAnArchiveCopiedBesideItsPlaceGoesWithTheTakeBack) {
    struct Case {
        const char* name;
        fs::perms mode;
        bool stays;
    };
    const Case cases[] = {{"a copy cut short", fs::perms::owner_read | fs::perms::owner_write, false},
                          {"a file readable by others", fs::perms::owner_read | fs::perms::owner_write |
                                                            fs::perms::group_read | fs::perms::others_read,
                           true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs r;
        const fs::path root = r.scratch / "Zips";
        fs::create_directories(root);
        const std::string archive = "Night Drive - 2026-03-14.zip";
        PlacementRecord record{.place = (root / archive).string(), .root = root.string(), .runId = r.b.id,
                               .printedAt = r.b.startedAt, .placed = {{archive, std::string(64, 'a')}},
                               .document = {archive, std::string(64, 'a')},
                               .staging = Support::TemporaryName::make(FolderPlacement::stagingKind),
                               .archive = true, .staged = false};
        if (const auto found = PlaceReach::driveOf(root, {})) {
            record.drive = found->drive;
            record.driveDepth = found->depth;
        }
        r.ledger.write(keyAt(record.place), record);
        const fs::path part = root / record.staging;
        writeBytes(part, "PK\x03\x04 the first bytes of the archive");
        fs::permissions(part, c.mode, fs::perm_options::replace);
        const auto lines = DeliveryRecovery::all(r.ledger);
        EXPECT_TRUE(says(lines, "its archive had not gone in")) << fmt::format("{}", fmt::join(lines, "\n"));
        EXPECT_EQ(fs::exists(part), c.stays);
        EXPECT_TRUE(r.ledger.all().empty());
    }
}

// A delivery whole in its place but for its temporary, which the drive did not let go: the start
// removes the temporary and says the delivery was whole, not that it finished one interrupted;
// what it keeps for History says so too.
TEST(DeliveryRecovery, ADeliveryWholeButForItsTemporaryIsSaidWhole) {
    Runs r;
    const fs::path root = r.scratch / "Out", place = root / "Song";
    const fs::path staging = leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
    {
        // Carried forward whole, and its temporary left behind.
        const auto record = r.ledger.read(keyAt(place.string())).value();
        const Support::FileDescriptor folder(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        FolderPlacement placement(folder.get(), place, record);
        ASSERT_TRUE(placement.openStaging());
        placement.forward(true);
    }
    ASSERT_TRUE(fs::exists(staging));
    const auto lines = DeliveryRecovery::all(r.ledger, DeliveryRecovery::By::road);
    ASSERT_EQ(lines.size(), 1u) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_EQ(lines[0], fmt::format("the delivery of run B-RUN into '{}' was whole; its temporary '{}', which was left "
                                    "behind, is removed",
                                    place.string(), staging.string()));
    EXPECT_FALSE(fs::exists(staging));
    const auto notes = r.ledger.outcomes();
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_TRUE(notes[0].outcome) << notes[0].error;
    EXPECT_TRUE(notes[0].outcome->wasWhole);
    EXPECT_EQ(notes[0].outcome->ending, "finished");
}

// The clear after History holds, reads and removes the record by the key its taking named the
// delivery by, resolving nothing and reading no other record: the record kept under that key goes
// while it holds what the carrying left. A copy of it under another key (as one written before a
// folder above the place was linked) is no record of that name and stays; so does the record where
// the name is another delivery's or its key holds none, where it was rewritten since, and while a
// delivery into the place holds it.
TEST(DeliveryRecovery, TheClearAfterHistoryGoesByTheDeliverysName) {
    struct Case {
        const char* name;
        std::function<void(DeliveryName&, PlacementRecord&)> given; ///< what the caller clears by
        bool held;    ///< a delivery into the place holds it meanwhile
        bool cleared; ///< the record kept under the delivery's key goes
    };
    const auto asCarried = [](DeliveryName&, PlacementRecord&) {};
    const Case cases[] = {
        {"by its name", asCarried, false, true},
        {"another delivery's temporary",
         [](DeliveryName& name, PlacementRecord& record) {
             name.staging = record.staging = Support::TemporaryName::make(FolderPlacement::stagingKind);
         },
         false, false},
        {"a key that holds no record", [](DeliveryName& name, PlacementRecord&) { name.key = {std::string(32, 'd')}; },
         false, false},
        {"rewritten since", [](DeliveryName&, PlacementRecord& record) { record.staged = !record.staged.value_or(false); },
         false, false},
        {"its place held by a delivery", asCarried, true, false},
    };
    Runs r;
    const fs::path root = r.scratch / "Out", place = root / "Song";
    leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
    const auto kept = r.ledger.find(place.string()).value();
    const DeliveryLedger::Key copy{std::string(32, 'c')};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.ledger.write(kept.key, *kept.record);
        r.ledger.write(copy, *kept.record);
        DeliveryName name{kept.key, kept.record->place, kept.record->runId, kept.record->staging};
        PlacementRecord record = *kept.record;
        c.given(name, record);
        const auto hold = c.held ? r.ledger.hold(kept.key, place.string()) : DeliveryLedger::Hold{};
        DeliveryRecovery::clear(r.ledger, name, record);
        EXPECT_EQ(!r.ledger.read(kept.key), c.cleared);
        EXPECT_EQ(r.ledger.read(copy), kept.record) << "a copy under another key is another record";
    }
}

// A take-back that cannot move one of the delivery's files out of the place (here a print the
// system will not rename: a mount stands on it) names that file as what could not go back, not
// the delivery document whatever failed.
TEST(DeliveryRecovery, ATakeBackThatFailsNamesTheFileItFailedOn) {
    const SupportTest::PrivateMounts mounts;
    if (!mounts.made()) GTEST_SKIP() << cannotMount;
    Runs r;
    const fs::path root = r.scratch / "Out", place = root / "Song";
    DeliveryEngine::deliverToFolder(r.ledger, r.a, root.string(), "Song", NamingContext{}, false);
    leaveInterruptedDelivery(r.ledger, r.b, root, {"Song"});
    const auto record = r.ledger.read(keyAt(place.string())).value();
    const Support::FileDescriptor folder(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderPlacement placement(folder.get(), place, record);
    ASSERT_TRUE(placement.openStaging());
    placement.forward(true);
    ASSERT_EQ(wholeRun(place, r.a, r.b), std::nullopt) << "its temporary is still there";
    // B's own Master, the first of its files to go back, cannot be renamed while a mount stands on it.
    const fs::path master = place / "Master.wav";
    ASSERT_EQ(run({"mount", "--bind", master.string(), master.string()}).status, 0);
    const auto taken = placement.back();
    run({"umount", master.string()});
    EXPECT_EQ(taken.unplaced, std::vector<std::string>{"Master.wav"});
}

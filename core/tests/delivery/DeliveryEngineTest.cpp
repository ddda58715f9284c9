#include "core/delivery/DeliveryEngine.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/print/SHA256.hpp"
#include "core/sheet/SpecRow.hpp"

#include <chrono>
#include <csignal>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace TessalyCore;
using namespace TessalyCoreTest;

namespace {


// A print on disk and its receipt, the digest taken by sha256sum as an independent peer.
PrintReceipt print(const fs::path& folder, const std::string& version, const std::string& file,
                   std::size_t size, bool pass) {
    const auto path = folder / file;
    writeBytes(path, noise(size, static_cast<unsigned>(std::hash<std::string>{}(path.string()))));
    auto receipt = sampleReceipt(version, file);
    receipt.path = path.string();
    receipt.sha256 = sha256sum(path);
    receipt.bytes = static_cast<std::int64_t>(size);
    if (!pass) receipt.verdict = {false, {"1.8 dBTP over the ceiling"}, -2.0};
    return receipt;
}

struct Fixture {
    ScratchFolder scratch{"delivery"};
    fs::path prints = scratch / "Prints";
    PrintRun run;
    NamingContext context{"Mira Vale", "Night Drive", "Nordlicht", "Night Drive", std::string("2026-03-14")};

    Fixture() {
        fs::create_directories(prints);
        run = sampleRun();
        run.directory = prints.string();
        run.receipts = {print(prints, "Master", "Night Drive - Master.wav", 200000, true),
                        print(prints, "Instrumental", "Night Drive - Instrumental.wav", 150000, true),
                        print(prints, "TV Mix", "Night Drive - TV Mix.wav", 100000, false)};
        run.failures = {{"A Cappella", "no Spec Sheet row acap"}};
    }
};

template <typename Action> DeliveryError deliveryErrorOf(Action action) {
    try {
        action();
    } catch (const DeliveryError& error) {
        return error;
    }
    ADD_FAILURE() << "no delivery error";
    return DeliveryError::nothingPassed();
}

// The file names in a folder (hidden ones too), sorted.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// What a delivery of `run` holds: its passed prints, their receipt documents, the document.
std::set<std::string> deliveryOf(const PrintRun& run) {
    std::set<std::string> names{"delivery.kelo"};
    for (const auto& receipt : run.receipts)
        if (receipt.verdict.pass) names.insert({receipt.file, receipt.file + ".receipt.kelo"});
    return names;
}

// A delivered folder holds exactly what its delivery document lists as passed, each print
// matching its receipt, and the document is `run`'s.
void expectDeliveryOf(const fs::path& folder, const PrintRun& run) {
    const auto document = readBytes(folder / "delivery.kelo");
    const auto listed = PrintRun::fromJSON(nlohmann::json::parse(KeloDocText::dataBlockOf(document, "json").value()));
    EXPECT_EQ(listed.id, run.id);
    EXPECT_EQ(namesIn(folder), deliveryOf(listed));
    for (const auto& receipt : listed.receipts)
        if (receipt.verdict.pass) {
            EXPECT_EQ(sha256sum(folder / receipt.file), receipt.sha256) << receipt.file;
        }
}

bool isEmptyOrMissing(const fs::path& folder) {
    return !fs::exists(folder) || fs::is_empty(folder);
}

// Uploads what the engine hands it; `beforeRead` stands for anything that happens to a print
// between the engine's check and the upload.
class FakeCloud : public CloudDelivery {
public:
    std::string deliver(const PrintRun& run, const std::vector<PrintReceipt>& prints,
                        const CheckedRead& read) override {
        runId = run.id;
        for (const auto& p : prints) {
            if (beforeRead) beforeRead(p);
            uploaded.push_back(read(p));
            files.push_back(p.file);
        }
        return "https://share.example/d/7";
    }
    std::function<void(const PrintReceipt&)> beforeRead;
    std::string runId;
    std::vector<std::string> files;
    std::vector<std::string> uploaded;
};

} // namespace

TEST(DeliveryEngine, FolderDeliveryCopiesPassedPrintsWithDocuments) {
    Fixture f;
    const auto root = f.scratch / "Deliveries";
    const auto paths = DeliveryEngine::deliverToFolder(f.run, root.string(),
                                                       "{client}/{artist}/{title}/{date}", f.context, false);
    const auto content = root / "Nordlicht" / "Mira Vale" / "Night Drive" / "2026-03-14";
    EXPECT_EQ(paths, (std::vector<std::string>{(content / "Night Drive - Master.wav").string(),
                                               (content / "Night Drive - Instrumental.wav").string(),
                                               (content / "delivery.kelo").string()}));
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& receipt = f.run.receipts[i];
        SCOPED_TRACE(receipt.file);
        EXPECT_EQ(sha256sum(paths[i]), receipt.sha256);
        EXPECT_EQ(readBytes(paths[i] + ".receipt.kelo"), f.run.portable().receipts[i].receiptDocument());
    }
    EXPECT_FALSE(fs::exists(content / "Night Drive - TV Mix.wav"));
    EXPECT_EQ(readBytes(content / "delivery.kelo"), f.run.deliveryDocument(std::nullopt, ""));
    // Nothing else: no temporary copies left beside the prints.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(content))
        ++entries;
    EXPECT_EQ(entries, 5);

    // includeFailed brings the failed print along; an older copy is replaced.
    writeBytes(content / "Night Drive - Master.wav", "an older print");
    const auto all = DeliveryEngine::deliverToFolder(f.run, root.string(), "{client}/{artist}/{title}/{date}",
                                                     f.context, true);
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(sha256sum(content / "Night Drive - Master.wav"), f.run.receipts[0].sha256);
    EXPECT_EQ(sha256sum(content / "Night Drive - TV Mix.wav"), f.run.receipts[2].sha256);
}

TEST(DeliveryEngine, FolderDeliveryPathsStayInsideTheRoot) {
    Fixture f;
    const auto root = f.scratch / "Out";
    struct Case {
        const char* name;
        std::string pattern;
        fs::path content;
    };
    const Case cases[] = {
        {"empty pattern", "", root},
        {"dot pieces", "../{artist}/./..", root / "_" / "Mira Vale" / "_" / "_"},
        {"empty values", "{session}/x", root / "Night Drive" / "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto paths = DeliveryEngine::deliverToFolder(f.run, root.string(), c.pattern, f.context, false);
        EXPECT_EQ(paths.back(), (c.content / "delivery.kelo").string());
    }
    // A stored run whose receipt names a file with folders in it is delivered by its last name.
    auto edited = f.run;
    edited.receipts[0].file = "../../escaped.wav";
    const auto paths = DeliveryEngine::deliverToFolder(edited, root.string(), "", f.context, false);
    EXPECT_EQ(paths[0], (root / "escaped.wav").string());
    EXPECT_FALSE(fs::exists(f.scratch / "escaped.wav"));
}

TEST(DeliveryEngine, DeliveringIntoThePrintFolderKeepsThePrints) {
    Fixture f;
    const auto paths = DeliveryEngine::deliverToFolder(f.run, f.prints.string(), "", f.context, false);
    EXPECT_EQ(paths.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(f.run.receipts[i].file);
        EXPECT_EQ(sha256sum(f.run.receipts[i].path), f.run.receipts[i].sha256);
        EXPECT_EQ(readBytes(f.run.receipts[i].path + ".receipt.kelo"),
                  f.run.portable().receipts[i].receiptDocument());
    }
}

TEST(DeliveryEngine, RefusesBeforeWritingAnything) {
    struct Case {
        const char* name;
        void (*spoil)(Fixture&);
        DeliveryError error;
    };
    const Case cases[] = {
        {"every receipt failed",
         [](Fixture& f) {
             for (auto& r : f.run.receipts)
                 r.verdict.pass = false;
         },
         DeliveryError::nothingPassed()},
        {"no receipts at all", [](Fixture& f) { f.run.receipts.clear(); }, DeliveryError::nothingPassed()},
        {"second print deleted", [](Fixture& f) { fs::remove(f.run.receipts[1].path); },
         DeliveryError::missing("Night Drive - Instrumental.wav")},
        {"a byte changed",
         [](Fixture& f) {
             std::string bytes = readBytes(f.run.receipts[0].path);
             bytes[1000] ^= 1;
             writeBytes(f.run.receipts[0].path, bytes);
         },
         DeliveryError::hashMismatch("Night Drive - Master.wav")},
        {"stored digest in capitals",
         [](Fixture& f) {
             for (char& c : f.run.receipts[0].sha256)
                 c = static_cast<char>(std::toupper(c));
         },
         DeliveryError::hashMismatch("Night Drive - Master.wav")},
        {"receipt file is a dot-name", [](Fixture& f) { f.run.receipts[0].file = ".."; },
         DeliveryError::missing("..")},
        {"print replaced by a folder",
         [](Fixture& f) {
             fs::remove(f.run.receipts[0].path);
             fs::create_directory(f.run.receipts[0].path);
         },
         DeliveryError::fileSystem("cannot read 'Night Drive - Master.wav': Is a directory")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.spoil(f);
        const auto root = f.scratch / "Out";
        ::setenv("TMPDIR", f.scratch.path().c_str(), 1);
        const auto folderError = deliveryErrorOf(
            [&] { DeliveryEngine::deliverToFolder(f.run, root.string(), "{artist}", f.context, false); });
        EXPECT_EQ(folderError, c.error);
        EXPECT_EQ(folderError.description(), c.error.description());
        EXPECT_EQ(deliveryErrorOf([&] { DeliveryEngine::deliverToZip(f.run, root.string(), false); }),
                  c.error);
        EXPECT_FALSE(fs::exists(root));
        EXPECT_TRUE(isEmptyOrMissing(f.scratch / ("tessaly-" + std::to_string(::geteuid()))));
        ::unsetenv("TMPDIR");
    }
}

TEST(DeliveryEngine, UnwritableDestinationsReportTheFileAndReason) {
    Fixture f;
    writeBytes(f.scratch / "Blocked", "a file where the root should be");
    EXPECT_EQ(deliveryErrorOf([&] {
                  DeliveryEngine::deliverToFolder(f.run, (f.scratch / "Blocked").string(), "{artist}",
                                                  f.context, false);
              }).description(),
              "cannot create the folder '" + (f.scratch / "Blocked" / "Mira Vale").string() +
                  "': Not a directory");

    // A folder standing where the delivery document goes: the copies stay, the delivery fails.
    const auto root = f.scratch / "Out";
    fs::create_directories(root / "delivery.kelo" / "keep");
    const auto error =
        deliveryErrorOf([&] { DeliveryEngine::deliverToFolder(f.run, root.string(), "", f.context, false); });
    EXPECT_EQ(error.kind(), DeliveryError::Kind::fileSystem);
    EXPECT_EQ(error.description(), "cannot write '" + (root / "delivery.kelo").string() + "': Is a directory");
    EXPECT_EQ(sha256sum(root / "Night Drive - Master.wav"), f.run.receipts[0].sha256);

    ::setenv("TMPDIR", f.scratch.path().c_str(), 1);
    EXPECT_EQ(deliveryErrorOf([&] {
                  DeliveryEngine::deliverToZip(f.run, (f.scratch / "Blocked" / "zips").string(), false);
              }).description(),
              "cannot create the folder '" + (f.scratch / "Blocked" / "zips").string() + "': Not a directory");
    ::unsetenv("TMPDIR");
}

TEST(DeliveryEngine, ZipDeliveryPacksOneTopFolderThatUnzipAccepts) {
    Fixture f;
    f.run.session = "Ólafur: Nätt/Dag";
    f.run.receipts.push_back(print(f.prints, "Stems", "Ólafur – Bassi.wav", 50000, true));
    ::setenv("TMPDIR", f.scratch.path().c_str(), 1);
    const auto archive = DeliveryEngine::deliverToZip(f.run, (f.scratch / "Zips").string(), false);
    EXPECT_EQ(archive, (f.scratch / "Zips" / "Ólafur_ Nätt_Dag - 2026-03-14.zip").string());

    EXPECT_EQ(unzip({"-tq", archive}).status, 0);
    EXPECT_EQ(unzip({"-Z1", archive}).output,
              "Ólafur_ Nätt_Dag/\n"
              "Ólafur_ Nätt_Dag/Night Drive - Instrumental.wav\n"
              "Ólafur_ Nätt_Dag/Night Drive - Instrumental.wav.receipt.kelo\n"
              "Ólafur_ Nätt_Dag/Night Drive - Master.wav\n"
              "Ólafur_ Nätt_Dag/Night Drive - Master.wav.receipt.kelo\n"
              "Ólafur_ Nätt_Dag/delivery.kelo\n"
              "Ólafur_ Nätt_Dag/Ólafur – Bassi.wav\n"
              "Ólafur_ Nätt_Dag/Ólafur – Bassi.wav.receipt.kelo\n");

    const auto unpacked = f.scratch / "unpacked";
    ASSERT_EQ(unzip({"-q", archive, "-d", unpacked.string()}).status, 0);
    const auto top = unpacked / "Ólafur_ Nätt_Dag";
    for (const auto& receipt : f.run.receipts) {
        if (!receipt.verdict.pass) continue;
        SCOPED_TRACE(receipt.file);
        EXPECT_EQ(sha256sum(top / receipt.file), receipt.sha256);
        const auto receiptText = readBytes(top / (receipt.file + ".receipt.kelo"));
        EXPECT_EQ(receiptText.find(f.scratch.path().string()), std::string::npos) << "no local path leaves";
        EXPECT_NE(receiptText.find("\"path\": \"" + receipt.file + "\""), std::string::npos);
    }
    EXPECT_EQ(readBytes(top / "delivery.kelo"), f.run.deliveryDocument(std::nullopt, ""));

    // The staging folder is gone; the private scratch folder stays, closed to others.
    const auto scratchFolder = f.scratch / ("tessaly-" + std::to_string(::geteuid()));
    EXPECT_TRUE(fs::is_empty(scratchFolder));
    struct stat facts {};
    ::lstat(scratchFolder.c_str(), &facts);
    EXPECT_EQ(facts.st_mode & 0777, 0700u);
    ::unsetenv("TMPDIR");
}

TEST(DeliveryEngine, ZipNamesAndReplacement) {
    Fixture f;
    ::setenv("TMPDIR", f.scratch.path().c_str(), 1);
    const auto zips = f.scratch / "Zips";
    const auto first = DeliveryEngine::deliverToZip(f.run, zips.string(), false);
    // A second run of the same session on the same day replaces the archive.
    auto later = f.run;
    later.id = "SECOND";
    later.startedAt = "2026-03-14T22:00:00Z";
    later.receipts.resize(1);
    EXPECT_EQ(deliveryErrorOf([&] { DeliveryEngine::deliverToZip(later, zips.string(), false); }),
              DeliveryError::otherDelivery(first));
    const auto second =
        DeliveryEngine::deliverToZip(later, zips.string(), false, DeliveryEngine::Clash::replace);
    EXPECT_EQ(first, second);
    EXPECT_EQ(unzip({"-Z1", second}).output,
              "Night Drive/\nNight Drive/Night Drive - Master.wav\nNight Drive/Night Drive - "
              "Master.wav.receipt.kelo\n"
              "Night Drive/delivery.kelo\n");

    // Pieces that would climb out of their folder become "_".
    struct Case {
        const char* name;
        std::string session, id, startedAt, archive, top;
    };
    const Case cases[] = {
        {"empty session", "", "R1", "2026-03-14T09:00:00Z", "_ - 2026-03-14.zip", "_/"},
        {"dot-dot session", "..", "R2", "2026-03-15T09:00:00Z", "_ - 2026-03-15.zip", "_/"},
        {"slashes in id and start", "S", "../../R3", "../../x/y", "S - .._.._x_y.zip", "S/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto odd = f.run;
        odd.session = c.session;
        odd.id = c.id;
        odd.startedAt = c.startedAt;
        const auto archive = DeliveryEngine::deliverToZip(odd, zips.string(), false);
        EXPECT_EQ(archive, (zips / c.archive).string());
        EXPECT_EQ(unzip({"-Z1", archive}).output.substr(0, c.top.size() + 1),
                  c.top + "\n");
    }
    ::unsetenv("TMPDIR");
}

TEST(DeliveryEngine, ZipFailuresLeaveNoStagingAndKeepTheOldArchive) {
    Fixture f;
    ::setenv("TMPDIR", f.scratch.path().c_str(), 1);
    const auto zips = f.scratch / "Zips";
    // A folder where the archive should go makes the archiver fail.
    fs::create_directories(zips / "Night Drive - 2026-03-14.zip" / "keep");
    const auto error = deliveryErrorOf([&] { DeliveryEngine::deliverToZip(f.run, zips.string(), false); });
    EXPECT_EQ(error.kind(), DeliveryError::Kind::zipFailed);
    EXPECT_EQ(error.description(),
              "zip failed: cannot replace '" + (zips / "Night Drive - 2026-03-14.zip").string() +
                  "': Is a directory");
    EXPECT_TRUE(fs::exists(zips / "Night Drive - 2026-03-14.zip" / "keep"));
    EXPECT_TRUE(fs::is_empty(f.scratch / ("tessaly-" + std::to_string(::geteuid()))));

    // A shared scratch folder is refused before anything is staged in it.
    ::chmod((f.scratch / ("tessaly-" + std::to_string(::geteuid()))).c_str(), 0777);
    EXPECT_EQ(
        deliveryErrorOf([&] { DeliveryEngine::deliverToZip(f.run, zips.string(), false); }).description(),
        "cannot use the temporary folder '" +
            (f.scratch / ("tessaly-" + std::to_string(::geteuid()))).string() + "': other users may open it");
    ::unsetenv("TMPDIR");
}

TEST(DeliveryEngine, DestinationsAndTheCloudHandOff) {
    Fixture f;
    ::setenv("TMPDIR", f.scratch.path().c_str(), 1);
    const auto folder =
        DeliveryEngine::deliver(f.run, DeliveryDestination::folder((f.scratch / "Out").string(), "{title}"),
                                f.context, false, nullptr);
    EXPECT_EQ(folder.paths.size(), 3u);
    EXPECT_EQ(folder.shareURL, std::nullopt);
    const auto zip = DeliveryEngine::deliver(f.run, DeliveryDestination::zip((f.scratch / "Zips").string()),
                                             f.context, false, nullptr);
    EXPECT_EQ(zip.paths,
              std::vector<std::string>{(f.scratch / "Zips" / "Night Drive - 2026-03-14.zip").string()});
    ::unsetenv("TMPDIR");

    const auto unavailable = deliveryErrorOf(
        [&] { DeliveryEngine::deliver(f.run, DeliveryDestination::cloud(), f.context, false, nullptr); });
    EXPECT_EQ(unavailable.kind(), DeliveryError::Kind::cloudUnavailable);
    EXPECT_EQ(unavailable.description(),
              "cloud delivery needs the workspace: sign in, then deliver the share link again");

    FakeCloud cloud;
    const auto shared =
        DeliveryEngine::deliver(f.run, DeliveryDestination::cloud(), f.context, false, &cloud);
    EXPECT_EQ(shared.shareURL, "https://share.example/d/7");
    EXPECT_TRUE(shared.paths.empty());
    EXPECT_EQ(cloud.files,
              (std::vector<std::string>{"Night Drive - Master.wav", "Night Drive - Instrumental.wav"}));

    for (std::size_t i = 0; i < cloud.uploaded.size(); ++i)
        EXPECT_TRUE(cloud.uploaded[i] == readBytes(f.run.receipts[i].path)) << "the print's bytes go up";

    // A print changed between the check and its upload is not sent: the bytes uploaded are
    // the bytes proven.
    FakeCloud racing;
    racing.beforeRead = [](const PrintReceipt& receipt) {
        if (receipt.version == "Instrumental") writeBytes(receipt.path, "changed after the check");
    };
    EXPECT_EQ(deliveryErrorOf([&] {
                  DeliveryEngine::deliver(f.run, DeliveryDestination::cloud(), f.context, false, &racing);
              }),
              DeliveryError::hashMismatch("Night Drive - Instrumental.wav"));
    ASSERT_EQ(racing.uploaded.size(), 1u);
    EXPECT_EQ(sha256Hex(racing.uploaded[0]), f.run.receipts[0].sha256);

    // A changed print never reaches the cloud.
    FakeCloud untouched;
    writeBytes(f.run.receipts[1].path, "edited");
    EXPECT_EQ(deliveryErrorOf([&] {
                  DeliveryEngine::deliver(f.run, DeliveryDestination::cloud(), f.context, false, &untouched);
              }),
              DeliveryError::hashMismatch("Night Drive - Instrumental.wav"));
    EXPECT_TRUE(untouched.files.empty());
}

// Two runs of one session delivered on one day: the later one asks, then replaces the earlier
// delivery whole or goes beside it; a folder or archive never mixes the two.
TEST(DeliveryEngine, AnotherRunsDeliveryIsReplacedWholeOrKeptBeside) {
    using Clash = DeliveryEngine::Clash;
    struct Runs {
        Fixture f;
        PrintRun first, second;
        Runs() {
            first = f.run;
            first.id = "FIRST-RUN";
            first.receipts = {print(f.prints, "Master", "Night Drive - Master.wav", 90000, true),
                              print(f.prints, "Master - No Limiter", "Night Drive - Master - No Limiter.wav",
                                    80000, true)};
            const auto later = f.scratch / "Prints later";
            fs::create_directories(later);
            second = f.run;
            second.id = "SECOND-RUN";
            second.directory = later.string();
            second.startedAt = "2026-03-14T22:05:40Z";
            second.receipts = {print(later, "Master", "Night Drive - Master.wav", 70000, true),
                               print(later, "Master - No Limiter", "Night Drive - Master - No Limiter.wav", 60000,
                                     false)};
        }
    };
    struct Case {
        const char* name;
        Clash answer;
        const char* secondPlace; // where the second run lands, inside the destination
    };
    const Case cases[] = {{"replace", Clash::replace, "2026-03-14"}, {"keep both", Clash::keepBoth, "2026-03-14 22.05"}};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs r;
        const auto root = r.f.scratch / "Out";
        const auto folder = DeliveryDestination::folder(root.string(), "{date}");
        const auto place = root / "2026-03-14";
        DeliveryEngine::deliver(r.first, folder, r.f.context, false, nullptr);
        // The same run again is its own delivery: no question.
        EXPECT_EQ(DeliveryEngine::otherDelivery(r.first, folder, r.f.context), std::nullopt);
        DeliveryEngine::deliver(r.first, folder, r.f.context, false, nullptr);
        expectDeliveryOf(place, r.first);

        const auto other = DeliveryEngine::otherDelivery(r.second, folder, r.f.context);
        EXPECT_EQ(other, (DeliveryEngine::OtherDelivery{place.string(), "FIRST-RUN", r.first.startedAt, {}, {}, true}));
        const auto refused =
            deliveryErrorOf([&] { DeliveryEngine::deliver(r.second, folder, r.f.context, false, nullptr); });
        EXPECT_EQ(refused, DeliveryError::otherDelivery(place.string()));
        EXPECT_EQ(refused.description(),
                  "'" + place.string() + "' already holds another run's delivery: replace it or keep both");
        expectDeliveryOf(place, r.first);

        const auto paths = DeliveryEngine::deliver(r.second, folder, r.f.context, false, nullptr, c.answer).paths;
        EXPECT_EQ(paths.back(), (root / c.secondPlace / "delivery.kelo").string());
        expectDeliveryOf(root / c.secondPlace, r.second);
        if (c.answer == Clash::keepBoth) {
            expectDeliveryOf(place, r.first);
        }
        EXPECT_EQ(namesIn(root).size(), c.answer == Clash::keepBoth ? 2u : 1u);
        // Delivered again, the second run goes to its own folder without a question.
        EXPECT_EQ(DeliveryEngine::otherDelivery(r.second, folder, r.f.context), std::nullopt);
        EXPECT_EQ(DeliveryEngine::deliver(r.second, folder, r.f.context, false, nullptr).paths, paths);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("zip, ") + c.name);
        Runs r;
        ::setenv("TMPDIR", r.f.scratch.path().c_str(), 1);
        const auto zips = r.f.scratch / "Zips";
        const auto zip = DeliveryDestination::zip(zips.string());
        const auto archive = zips / "Night Drive - 2026-03-14.zip";
        DeliveryEngine::deliver(r.first, zip, r.f.context, false, nullptr);
        const auto firstBytes = readBytes(archive);
        EXPECT_EQ(DeliveryEngine::otherDelivery(r.first, zip, r.f.context), std::nullopt);
        EXPECT_EQ(DeliveryEngine::otherDelivery(r.second, zip, r.f.context),
                  (DeliveryEngine::OtherDelivery{archive.string(), "FIRST-RUN", r.first.startedAt, {}, {}, true}));
        EXPECT_EQ(deliveryErrorOf([&] { DeliveryEngine::deliver(r.second, zip, r.f.context, false, nullptr); }),
                  DeliveryError::otherDelivery(archive.string()));
        EXPECT_TRUE(readBytes(archive) == firstBytes) << "the first archive is untouched";

        const auto written = DeliveryEngine::deliver(r.second, zip, r.f.context, false, nullptr, c.answer).paths;
        const auto expected = c.answer == Clash::keepBoth ? zips / "Night Drive - 2026-03-14 22.05.zip" : archive;
        EXPECT_EQ(written, std::vector<std::string>{expected.string()});
        EXPECT_EQ(unzip({"-Z1", expected.string()}).output,
                  "Night Drive/\nNight Drive/Night Drive - Master.wav\n"
                  "Night Drive/Night Drive - Master.wav.receipt.kelo\nNight Drive/delivery.kelo\n");
        if (c.answer == Clash::keepBoth) {
            EXPECT_TRUE(readBytes(archive) == firstBytes);
        }
        EXPECT_EQ(DeliveryEngine::otherDelivery(r.second, zip, r.f.context), std::nullopt);
        ::unsetenv("TMPDIR");
    }
}

// What leaves the machine names the prints by their place in the print folder, never by the
// engineer's folders.
TEST(DeliveryEngine, DeliveredDocumentsNameNoLocalFolder) {
    Fixture f;
    const auto root = f.scratch / "Out";
    const auto paths = DeliveryEngine::deliverToFolder(f.run, root.string(), "", f.context, false);
    for (const auto& path : {paths[0] + ".receipt.kelo", paths[1] + ".receipt.kelo", paths.back()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(readBytes(path).find(f.scratch.path().string()), std::string::npos);
    }
    EXPECT_NE(readBytes(paths.back()).find("into `Prints`."), std::string::npos);
}

TEST(DeliveryEngine, MasteringNote) {
    Fixture f;
    f.run.receipts[1].measurement.integratedLUFS.reset();
    SpecRow row;
    row.target = "Mastering (Ola)";
    row.notes = "24-bit, no limiter";
    EXPECT_EQ(DeliveryEngine::masteringNote(f.run, row, f.context, "92 BPM", "A minor", "Kavinsky"),
              "Mira Vale \u2014 Night Drive\n"
              "For mastering: Mastering (Ola)\n"
              "\n"
              "Night Drive - Master.wav\n"
              "  -14.0 LUFS \u00b7 -1.2 dBTP \u00b7 48000 Hz/24-bit \u00b7 183.4 s\n"
              "  sha256 " +
                  f.run.receipts[0].sha256 +
                  "\n"
                  "Night Drive - Instrumental.wav\n"
                  "  \u2014 LUFS \u00b7 -1.2 dBTP \u00b7 48000 Hz/24-bit \u00b7 183.4 s\n"
                  "  sha256 " +
                  f.run.receipts[1].sha256 +
                  "\n"
                  "\nTempo: 92 BPM\nKey: A minor\nReferences: Kavinsky"
                  "\n\nPrint #6F1C2A9E \u00b7 2026-03-14T09:20 \u00b7 Pro Tools PTSL 2025.10.0\n"
                  "Row notes: 24-bit, no limiter\n");
    NamingContext noArtist = f.context;
    noArtist.artist.clear();
    row.notes.clear();
    EXPECT_TRUE(
        DeliveryEngine::masteringNote(f.run, row, noArtist, "", "", "")
            .starts_with("Night Drive\nFor mastering: Mastering (Ola)\n\nNight Drive - Master.wav\n"));
    EXPECT_TRUE(DeliveryEngine::masteringNote(f.run, row, noArtist, "", "", "")
                    .ends_with("\n  sha256 " + f.run.receipts[1].sha256 +
                               "\n\n\nPrint #6F1C2A9E \u00b7 "
                               "2026-03-14T09:20 \u00b7 Pro Tools PTSL 2025.10.0\n"));
}

// A delivery killed at any moment leaves each delivered file (copy or archive) as it was
// before or as the delivery writes it, never torn.
TEST(DeliveryEngine, KilledDeliveryLeavesOldOrNewFiles) {
    ScratchFolder scratch("delivery-kill");
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    // Two runs of one session whose prints share names but not bytes.
    PrintRun runs[2];
    for (int i = 0; i < 2; ++i) {
        const auto folder = scratch / ("Prints" + std::to_string(i));
        fs::create_directories(folder);
        runs[i] = sampleRun();
        runs[i].receipts = {print(folder, "Master", "Master.wav", 3u << 20, true),
                            print(folder, "TV Mix", "TV Mix.wav", 2u << 20, true)};
    }
    ASSERT_NE(runs[0].receipts[0].sha256, runs[1].receipts[0].sha256);
    const NamingContext context("A", "T", "C", "S", std::string("2026-03-14"));
    const auto out = scratch / "Out", zips = scratch / "Zips";

    struct Case {
        const char* name;
        std::function<void(const PrintRun&)> deliver;
        std::function<std::vector<std::string>()> deliveredDigests; // one digest per print, in order
        fs::path destination;
    };
    const auto archive = zips / "Night Drive - 2026-03-14.zip";
    const Case cases[] = {
        {"folder",
         [&](const PrintRun& r) { DeliveryEngine::deliverToFolder(r, out.string(), "", context, false); },
         [&] {
             return std::vector<std::string>{sha256sum(out / "Master.wav"), sha256sum(out / "TV Mix.wav")};
         },
         out},
        {"zip", [&](const PrintRun& r) { DeliveryEngine::deliverToZip(r, zips.string(), false); },
         [&] {
             const auto unpacked = scratch / "unpacked";
             fs::remove_all(unpacked);
             if (unzip({"-tq", archive.string()}).status != 0)
                 return std::vector<std::string>{"torn archive"};
             unzip({"-q", archive.string(), "-d", unpacked.string()});
             return std::vector<std::string>{sha256sum(unpacked / "Night Drive" / "Master.wav"),
                                             sha256sum(unpacked / "Night Drive" / "TV Mix.wav")};
         },
         zips},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.deliver(runs[0]);
        int interrupted = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            SCOPED_TRACE(attempt);
            int turn = 0;
            interrupted += killWhileWriting(
                c.destination, [&] { c.deliver(runs[++turn % 2]); }, std::chrono::milliseconds(2 * attempt));
            const auto digests = c.deliveredDigests();
            ASSERT_EQ(digests.size(), 2u);
            for (std::size_t p = 0; p < 2; ++p) {
                SCOPED_TRACE(p);
                // Each file on its own is whole: the old or the new one.
                EXPECT_TRUE(digests[p] == runs[0].receipts[p].sha256 ||
                            digests[p] == runs[1].receipts[p].sha256)
                    << digests[p];
            }
        }
        EXPECT_GT(interrupted, 0);
    }
    ::unsetenv("TMPDIR");
}

#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "core/testing/LedgerKey.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "support/files/FileDescriptor.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/testing/FileOpens.hpp"
#include "core/testing/InterruptedDelivery.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/print/SHA256.hpp"
#include "core/sheet/SpecRow.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/files/AtomicFile.hpp"
#include "core/sheet/Naming.hpp"
#include "support/testing/Eventually.hpp"
#include "support/testing/Guardian.hpp"
#include "support/testing/ProgramFolder.hpp"
#include "support/testing/OtherUsersLock.hpp"
#include "support/testing/PrivateMounts.hpp"
#include "support/testing/ProgramStart.hpp"
#include "support/testing/TableShare.hpp"
#include "support/text/Text.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sys/resource.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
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

// The program the crash tests kill: it delivers the order in the JSON file it is given.
const fs::path deliveryChild = fs::path(TESSALY_BINARY_DIR) / "bin" / "TessalyCoreDeliveryChild";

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

// The user's staging folder holds nothing a zip delivery staged.
bool nothingStaged() {
    std::error_code error;
    for (fs::directory_iterator it(TessalyCore::ZipStaging::parent().path(), error), end; !error && it != end;
         it.increment(error))
        return false;
    return true;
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

// What lives as long as this program (its ledger, maybe the user's state folder) lives in one
// folder, removed however the program ends.
const SupportTest::ProgramFolder programFolder("deliveries");

// Zip deliveries stage in the user's state folder: this program's own wherever it is started.
const bool privateState = [] {
    if (const char* given = std::getenv("XDG_STATE_HOME"); given && given[0] == '/') return false;
    ::setenv("XDG_STATE_HOME", (programFolder / "state").c_str(), 1);
    return true;
}();

// The engineer's record of this test program's deliveries: one for the whole program, as one
// store holds an app's, since every test delivers into places of its own.
// Made as the program starts, so that the children a crash test forks keep it too.
const DeliveryLedger programLedger(programFolder / "ledger");

const DeliveryLedger& ledger() {
    return programLedger;
}

} // namespace

TEST(DeliveryEngine, FolderDeliveryCopiesPassedPrintsWithDocuments) {
    Fixture f;
    const auto root = f.scratch / "Deliveries";
    const auto paths = DeliveryEngine::deliverToFolder(ledger(), f.run, root.string(),
                                                       "{client}/{artist}/{title}/{date}", f.context, false);
    const auto content = root / "Nordlicht" / "Mira Vale" / "Night Drive" / "2026-03-14";
    EXPECT_EQ(paths, (std::vector<std::string>{(content / "Night Drive - Master.wav").string(),
                                               (content / "Night Drive - Instrumental.wav").string(),
                                               (content / "delivery.kelo").string()}));
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& receipt = f.run.receipts[i];
        SCOPED_TRACE(receipt.file);
        EXPECT_EQ(sha256sum(paths[i]), receipt.sha256);
        EXPECT_EQ(daysMarked(readBytes(paths[i] + ".receipt.kelo")),
                  daysMarked(f.run.portable().receipts[i].receiptDocument()));
    }
    EXPECT_FALSE(fs::exists(content / "Night Drive - TV Mix.wav"));
    EXPECT_EQ(daysMarked(readBytes(content / "delivery.kelo")), daysMarked(f.run.deliveryDocument(std::nullopt, "")));
    // Nothing else: no temporary copies left beside the prints.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(content))
        ++entries;
    EXPECT_EQ(entries, 5);

    // includeFailed brings the failed print along; the copies there, this run's own, are replaced.
    const auto all = DeliveryEngine::deliverToFolder(ledger(), f.run, root.string(), "{client}/{artist}/{title}/{date}",
                                                     f.context, true);
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(sha256sum(content / "Night Drive - Master.wav"), f.run.receipts[0].sha256);
    EXPECT_EQ(sha256sum(content / "Night Drive - TV Mix.wav"), f.run.receipts[2].sha256);
}

// The local time zone for one scope; the suite's own comes back after it.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        if (const char* was = std::getenv("TZ")) was_ = was;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalZone() {
        if (was_)
            ::setenv("TZ", was_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> was_;
};

// Documents carry the day they were written: a run delivered again on another day brings receipt
// documents with other bytes than the ones its first delivery left, and they are its own to
// replace. Twelve hours either side of UTC are a day apart at any hour, and the later one only
// ever further ahead.
TEST(DeliveryEngine, ARunDeliveredAgainOnAnotherDayReplacesItsOwnDocuments) {
    struct Case {
        const char* name;
        std::function<std::string(Fixture&)> deliver;
        std::function<std::string(const std::string&)> receiptOfMaster; // what the place's receipt says
    };
    const Case cases[] = {
        {"folder",
         [](Fixture& f) {
             const auto root = f.scratch / "Deliveries";
             DeliveryEngine::deliverToFolder(ledger(), f.run, root.string(), "{title}", f.context, false);
             return (root / "Night Drive").string();
         },
         [](const std::string& place) { return readBytes(fs::path(place) / "Night Drive - Master.wav.receipt.kelo"); }},
        {"zip",
         [](Fixture& f) { return DeliveryEngine::deliverToZip(ledger(), f.run, (f.scratch / "Zips").string(), false); },
         [](const std::string& archive) {
             return unzip({"-p", archive, "Night Drive/Night Drive - Master.wav.receipt.kelo"}).output;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ::setenv("TMPDIR", f.scratch.path().c_str(), 1);
        std::string first, second, firstReceipt;
        {
            const LocalZone west("Etc/GMT+12");
            first = c.deliver(f);
            firstReceipt = c.receiptOfMaster(first);
        }
        {
            const LocalZone east("Etc/GMT-12");
            EXPECT_NO_THROW(second = c.deliver(f));
        }
        EXPECT_EQ(second, first);
        // The new day's receipt went in: the same receipt but for its day.
        const std::string secondReceipt = c.receiptOfMaster(second);
        EXPECT_NE(secondReceipt, firstReceipt);
        EXPECT_EQ(daysMarked(secondReceipt), daysMarked(firstReceipt));
        EXPECT_EQ(daysMarked(firstReceipt), daysMarked(f.run.portable().receipts[0].receiptDocument()));
        // Nothing of the delivery is left beside it.
        for (const auto& entry : fs::directory_iterator(fs::path(first).parent_path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".tessaly")) << entry.path();
        ::unsetenv("TMPDIR");
    }

    // A receipt document the client wrote a note into is theirs, whatever day it is: the delivery
    // of the next day refuses to take its name, and it stays as they left it.
    Fixture f;
    const auto root = f.scratch / "Deliveries", content = root / "Night Drive";
    const auto receipt = content / "Night Drive - Master.wav.receipt.kelo";
    {
        const LocalZone west("Etc/GMT+12");
        DeliveryEngine::deliverToFolder(ledger(), f.run, root.string(), "{title}", f.context, false);
    }
    const std::string noted = readBytes(receipt) + "\nChecked on the client's monitors.\n";
    writeBytes(receipt, noted);
    {
        const LocalZone east("Etc/GMT-12");
        const std::string refused = deliveryErrorOf([&] {
                                        DeliveryEngine::deliverToFolder(ledger(), f.run, root.string(), "{title}",
                                                                        f.context, false);
                                    }).description();
        EXPECT_NE(refused.find(DeliveryError::placeBlocked(content.string(), receipt.filename().string()).description()),
                  std::string::npos)
            << refused;
    }
    EXPECT_EQ(readBytes(receipt), noted);
    for (const auto& entry : fs::directory_iterator(content))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tessaly")) << entry.path();
}

// The format's own reader: the data block begins at the FIRST occurrence of its opening text
// anywhere in the document and ends before the next LF followed by "::"; nullopt without one.
std::optional<std::string> firstDataBlock(const std::string& document) {
    const std::string open = "::data[format=json]";
    const auto start = document.find(open);
    if (start == std::string::npos) return std::nullopt;
    const auto close = document.find("\n::", start + open.size());
    if (close == std::string::npos) return std::nullopt;
    std::string body = document.substr(start + open.size(), close - start - open.size());
    if (body.starts_with('\n')) body.erase(0, 1);
    return body;
}

// Names from the DAW, the stems folder and the workspace that carry a block's opening text (in
// the session, a version, the print list, a muted track, a failure's reason, the notes) never
// put it into a delivered document outside its block: a reader that takes the first opening
// anywhere reads the document's own run, as this project's reader does, and every table cell
// reads back as the name it was given.
TEST(DeliveryEngine, ADeliveredDocumentReadsAsItsOwnRunToAReaderOfTheFirstOpening) {
    Fixture f;
    const std::string forged = "::data[format=json]\n{\"id\":\"forged\",\"receipts\":[]}\n::";
    f.run.session = "Night " + forged + " Drive";
    f.run.list = "Album ::data[format=json] ::site ::summary";
    f.run.receipts[0].mutedInSession = std::vector<std::string>{"Keys::data[format=json]", forged};
    f.run.receipts[2].verdict.reasons.push_back("printed with ::data[format=json] soloed");
    f.run.failures = {{"A Cappella ::data[format=json]", forged}};
    const auto delivered = DeliveryEngine::deliver(
        f.run, DeliveryDestination::folder((f.scratch / "Out").string(), "{title}"), f.context, false, nullptr, ledger());
    const fs::path folder = fs::path(delivered.paths.back()).parent_path();
    for (const fs::path& document : {folder / "delivery.kelo", folder / (f.run.receipts[0].file + ".receipt.kelo")}) {
        SCOPED_TRACE(document.filename().string());
        const std::string text = readBytes(document);
        const auto first = firstDataBlock(text);
        ASSERT_TRUE(first) << text;
        EXPECT_EQ(first, KeloDocText::dataBlockOf(text, "json"));
        // The names stand raw in the block's JSON only; nothing before the block holds "::".
        EXPECT_EQ(text.substr(0, text.find("\n::data[format=json]\n")).find("::"), std::string::npos) << text;
    }
    const std::string text = readBytes(folder / "delivery.kelo");
    const auto read = PrintRun::fromJSON(nlohmann::json::parse(*firstDataBlock(text)));
    EXPECT_EQ(read.id, f.run.id);
    EXPECT_EQ(read.session, f.run.session);
    const auto tables = KeloDocText::tablesOf(text);
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].rows.size(), 4u);
    EXPECT_EQ(tables[0].rows[3][0], "A Cappella ::data[format=json]");
    EXPECT_NE(tables[0].rows[0][6].find("Keys::data[format=json]"), std::string::npos) << tables[0].rows[0][6];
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
        const auto paths = DeliveryEngine::deliverToFolder(ledger(), f.run, root.string(), c.pattern, f.context, false);
        EXPECT_EQ(paths.back(), (c.content / "delivery.kelo").string());
    }
    // A stored run whose receipt names a file with folders in it is delivered by its last name.
    auto edited = f.run;
    edited.receipts[0].file = "../../escaped.wav";
    const auto paths = DeliveryEngine::deliverToFolder(ledger(), edited, root.string(), "", f.context, false);
    EXPECT_EQ(paths[0], (root / "escaped.wav").string());
    EXPECT_FALSE(fs::exists(f.scratch / "escaped.wav"));
}

TEST(DeliveryEngine, DeliveringIntoThePrintFolderKeepsThePrints) {
    Fixture f;
    const auto paths = DeliveryEngine::deliverToFolder(ledger(), f.run, f.prints.string(), "", f.context, false);
    EXPECT_EQ(paths.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(f.run.receipts[i].file);
        EXPECT_EQ(sha256sum(f.run.receipts[i].path), f.run.receipts[i].sha256);
        EXPECT_EQ(daysMarked(readBytes(f.run.receipts[i].path + ".receipt.kelo")),
                  daysMarked(f.run.portable().receipts[i].receiptDocument()));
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
            [&] { DeliveryEngine::deliverToFolder(ledger(), f.run, root.string(), "{artist}", f.context, false); });
        EXPECT_EQ(folderError, c.error);
        EXPECT_EQ(folderError.description(), c.error.description());
        EXPECT_EQ(deliveryErrorOf([&] { DeliveryEngine::deliverToZip(ledger(), f.run, root.string(), false); }),
                  c.error);
        EXPECT_FALSE(fs::exists(root));
        EXPECT_TRUE(nothingStaged());
        ::unsetenv("TMPDIR");
    }
}

TEST(DeliveryEngine, UnwritableDestinationsReportTheFileAndReason) {
    Fixture f;
    writeBytes(f.scratch / "Blocked", "a file where the root should be");
    EXPECT_EQ(deliveryErrorOf([&] {
                  DeliveryEngine::deliverToFolder(ledger(), f.run, (f.scratch / "Blocked").string(), "{artist}",
                                                  f.context, false);
              }).description(),
              "cannot create the folder '" + (f.scratch / "Blocked" / "Mira Vale").string() +
                  "': Not a directory");

    // A folder standing where the delivery document goes is no delivery's: Replace will not
    // remove it and nothing is copied beside it.
    const auto root = f.scratch / "Out";
    fs::create_directories(root / "delivery.kelo" / "keep");
    EXPECT_EQ(deliveryErrorOf([&] { DeliveryEngine::deliverToFolder(ledger(), f.run, root.string(), "", f.context, false); }),
              DeliveryError::otherDelivery(root.string()));
    const auto error = deliveryErrorOf([&] {
        DeliveryEngine::deliverToFolder(ledger(), f.run, root.string(), "", f.context, false, DeliveryEngine::Clash::replace);
    });
    EXPECT_EQ(error.kind(), DeliveryError::Kind::replaceRefused);
    EXPECT_EQ(error.description(), "cannot replace what '" + root.string() +
                                       "' holds: 'delivery.kelo' there is not a file Replace may take away (no "
                                       "delivery document there proves it), and this delivery brings a file under "
                                       "that name: move it away to replace; keep both instead");
    EXPECT_EQ(namesIn(root), std::set<std::string>{"delivery.kelo"});
    EXPECT_TRUE(fs::exists(root / "delivery.kelo" / "keep"));

    ::setenv("TMPDIR", f.scratch.path().c_str(), 1);
    EXPECT_EQ(deliveryErrorOf([&] {
                  DeliveryEngine::deliverToZip(ledger(), f.run, (f.scratch / "Blocked" / "zips").string(), false);
              }).description(),
              "cannot create the folder '" + (f.scratch / "Blocked" / "zips").string() + "': Not a directory");
    ::unsetenv("TMPDIR");
}

TEST(DeliveryEngine, ZipDeliveryPacksOneTopFolderThatUnzipAccepts) {
    Fixture f;
    f.run.session = "Ólafur: Nätt/Dag";
    f.run.receipts.push_back(print(f.prints, "Stems", "Ólafur – Bassi.wav", 50000, true));
    ::setenv("TMPDIR", f.scratch.path().c_str(), 1);
    const auto archive = DeliveryEngine::deliverToZip(ledger(), f.run, (f.scratch / "Zips").string(), false);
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
    EXPECT_EQ(daysMarked(readBytes(top / "delivery.kelo")), daysMarked(f.run.deliveryDocument(std::nullopt, "")));

    // The staging folder is gone; the user's folder of them stays, closed to others.
    EXPECT_TRUE(nothingStaged());
    struct stat facts {};
    ::lstat(TessalyCore::ZipStaging::parent().path().c_str(), &facts);
    EXPECT_EQ(facts.st_mode & 0777, 0700u);
    ::unsetenv("TMPDIR");
}

TEST(DeliveryEngine, ZipNamesAndReplacement) {
    Fixture f;
    ::setenv("TMPDIR", f.scratch.path().c_str(), 1);
    const auto zips = f.scratch / "Zips";
    const auto first = DeliveryEngine::deliverToZip(ledger(), f.run, zips.string(), false);
    // A second run of the same session on the same day replaces the archive.
    auto later = f.run;
    later.id = "SECOND";
    later.startedAt = "2026-03-14T22:00:00Z";
    later.receipts.resize(1);
    EXPECT_EQ(deliveryErrorOf([&] { DeliveryEngine::deliverToZip(ledger(), later, zips.string(), false); }),
              DeliveryError::otherDelivery(first));
    const auto second =
        DeliveryEngine::deliverToZip(ledger(), later, zips.string(), false, DeliveryEngine::Clash::replace);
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
        const auto archive = DeliveryEngine::deliverToZip(ledger(), odd, zips.string(), false);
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
    const auto error = deliveryErrorOf([&] { DeliveryEngine::deliverToZip(ledger(), f.run, zips.string(), false); });
    EXPECT_EQ(error.kind(), DeliveryError::Kind::zipFailed);
    EXPECT_EQ(error.description(),
              "zip failed: cannot replace '" + (zips / "Night Drive - 2026-03-14.zip").string() +
                  "': Is a directory");
    EXPECT_TRUE(fs::exists(zips / "Night Drive - 2026-03-14.zip" / "keep"));
    EXPECT_TRUE(nothingStaged());

    // A staging folder others may open is refused before anything is staged in it.
    const auto staging = TessalyCore::ZipStaging::parent().path();
    ::chmod(staging.c_str(), 0777);
    const auto shared =
        deliveryErrorOf([&] { DeliveryEngine::deliverToZip(ledger(), f.run, zips.string(), false); }).description();
    ::chmod(staging.c_str(), 0700);
    EXPECT_EQ(shared.substr(0, shared.find(". ")),
              "cannot use the folder '" + staging.string() + "': other users may open it");
    EXPECT_TRUE(nothingStaged());
    ::unsetenv("TMPDIR");
}

TEST(DeliveryEngine, DestinationsAndTheCloudHandOff) {
    Fixture f;
    ::setenv("TMPDIR", f.scratch.path().c_str(), 1);
    const auto folder =
        DeliveryEngine::deliver(f.run, DeliveryDestination::folder((f.scratch / "Out").string(), "{title}"),
                                f.context, false, nullptr, ledger());
    EXPECT_EQ(folder.paths.size(), 3u);
    EXPECT_EQ(folder.shareURL, std::nullopt);
    const auto zip = DeliveryEngine::deliver(f.run, DeliveryDestination::zip((f.scratch / "Zips").string()),
                                             f.context, false, nullptr, ledger());
    EXPECT_EQ(zip.paths,
              std::vector<std::string>{(f.scratch / "Zips" / "Night Drive - 2026-03-14.zip").string()});
    ::unsetenv("TMPDIR");

    const auto unavailable = deliveryErrorOf(
        [&] { DeliveryEngine::deliver(f.run, DeliveryDestination::cloud(), f.context, false, nullptr, ledger()); });
    EXPECT_EQ(unavailable.kind(), DeliveryError::Kind::cloudUnavailable);
    EXPECT_EQ(unavailable.description(),
              "cloud delivery needs the workspace: sign in, then deliver the share link again");

    FakeCloud cloud;
    const auto shared =
        DeliveryEngine::deliver(f.run, DeliveryDestination::cloud(), f.context, false, &cloud, ledger());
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
                  DeliveryEngine::deliver(f.run, DeliveryDestination::cloud(), f.context, false, &racing, ledger());
              }),
              DeliveryError::hashMismatch("Night Drive - Instrumental.wav"));
    ASSERT_EQ(racing.uploaded.size(), 1u);
    EXPECT_EQ(sha256Hex(racing.uploaded[0]), f.run.receipts[0].sha256);

    // A changed print never reaches the cloud.
    FakeCloud untouched;
    writeBytes(f.run.receipts[1].path, "edited");
    EXPECT_EQ(deliveryErrorOf([&] {
                  DeliveryEngine::deliver(f.run, DeliveryDestination::cloud(), f.context, false, &untouched, ledger());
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
        DeliveryEngine::deliver(r.first, folder, r.f.context, false, nullptr, ledger());
        // The same run again is its own delivery: no question.
        EXPECT_EQ(DeliveryEngine::plan(r.first, folder, r.f.context, ledger()).other, std::nullopt);
        DeliveryEngine::deliver(r.first, folder, r.f.context, false, nullptr, ledger());
        expectDeliveryOf(place, r.first);

        const auto other = DeliveryEngine::plan(r.second, folder, r.f.context, ledger()).other;
        DeliveryEngine::OtherDelivery expected{
            place.string(), "FIRST-RUN", r.first.startedAt, {"Night Drive - Master - No Limiter.wav"}, {}, true};
        // The second run brings its master again under the same name: that one is replaced, not removed.
        expected.replaced = {"Night Drive - Master.wav"};
        EXPECT_EQ(other, expected);
        const auto refused =
            deliveryErrorOf([&] { DeliveryEngine::deliver(r.second, folder, r.f.context, false, nullptr, ledger()); });
        EXPECT_EQ(refused, DeliveryError::otherDelivery(place.string()));
        EXPECT_EQ(refused.description(),
                  "'" + place.string() + "' already holds another run's delivery: replace it or keep both");
        expectDeliveryOf(place, r.first);

        const auto paths = DeliveryEngine::deliver(r.second, folder, r.f.context, false, nullptr, ledger(), c.answer).paths;
        EXPECT_EQ(paths.back(), (root / c.secondPlace / "delivery.kelo").string());
        expectDeliveryOf(root / c.secondPlace, r.second);
        if (c.answer == Clash::keepBoth) {
            expectDeliveryOf(place, r.first);
        }
        EXPECT_EQ(namesIn(root).size(), c.answer == Clash::keepBoth ? 2u : 1u);
        // Delivered again, the second run goes to its own folder without a question.
        EXPECT_EQ(DeliveryEngine::plan(r.second, folder, r.f.context, ledger()).other, std::nullopt);
        EXPECT_EQ(DeliveryEngine::deliver(r.second, folder, r.f.context, false, nullptr, ledger()).paths, paths);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("zip, ") + c.name);
        Runs r;
        ::setenv("TMPDIR", r.f.scratch.path().c_str(), 1);
        const auto zips = r.f.scratch / "Zips";
        const auto zip = DeliveryDestination::zip(zips.string());
        const auto archive = zips / "Night Drive - 2026-03-14.zip";
        DeliveryEngine::deliver(r.first, zip, r.f.context, false, nullptr, ledger());
        const auto firstBytes = readBytes(archive);
        EXPECT_EQ(DeliveryEngine::plan(r.first, zip, r.f.context, ledger()).other, std::nullopt);
        // Replace takes the archive away whole, and says so.
        EXPECT_EQ(DeliveryEngine::plan(r.second, zip, r.f.context, ledger()).other,
                  (DeliveryEngine::OtherDelivery{
                      archive.string(), "FIRST-RUN", r.first.startedAt, {"Night Drive - 2026-03-14.zip"}, {}, true}));
        EXPECT_EQ(deliveryErrorOf([&] { DeliveryEngine::deliver(r.second, zip, r.f.context, false, nullptr, ledger()); }),
                  DeliveryError::otherDelivery(archive.string()));
        EXPECT_TRUE(readBytes(archive) == firstBytes) << "the first archive is untouched";

        const auto written = DeliveryEngine::deliver(r.second, zip, r.f.context, false, nullptr, ledger(), c.answer).paths;
        const auto expected = c.answer == Clash::keepBoth ? zips / "Night Drive - 2026-03-14 22.05.zip" : archive;
        EXPECT_EQ(written, std::vector<std::string>{expected.string()});
        EXPECT_EQ(unzip({"-Z1", expected.string()}).output,
                  "Night Drive/\nNight Drive/Night Drive - Master.wav\n"
                  "Night Drive/Night Drive - Master.wav.receipt.kelo\nNight Drive/delivery.kelo\n");
        if (c.answer == Clash::keepBoth) {
            EXPECT_TRUE(readBytes(archive) == firstBytes);
        }
        EXPECT_EQ(DeliveryEngine::plan(r.second, zip, r.f.context, ledger()).other, std::nullopt);
        ::unsetenv("TMPDIR");
    }
}

// What leaves the machine names the prints by their place in the print folder, never by the
// engineer's folders.
TEST(DeliveryEngine, DeliveredDocumentsNameNoLocalFolder) {
    Fixture f;
    const auto root = f.scratch / "Out";
    const auto paths = DeliveryEngine::deliverToFolder(ledger(), f.run, root.string(), "", f.context, false);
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
    // Two runs of one session whose prints share names but not bytes, each replacing the other.
    PrintRun runs[2];
    for (int i = 0; i < 2; ++i) {
        const auto folder = scratch / ("Prints" + std::to_string(i));
        fs::create_directories(folder);
        runs[i] = sampleRun();
        runs[i].id = "RUN-" + std::to_string(i);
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
         [&](const PrintRun& r) {
             DeliveryEngine::deliverToFolder(ledger(), r, out.string(), "Delivery", context, false, DeliveryEngine::Clash::replace);
         },
         [&] {
             // What a kill interrupted is finished first, as the next start does.
             DeliveryEngine::recover(ledger());
             return std::vector<std::string>{sha256sum(out / "Delivery" / "Master.wav"),
                                             sha256sum(out / "Delivery" / "TV Mix.wav")};
         },
         out / "Delivery"},
        {"zip",
         [&](const PrintRun& r) { DeliveryEngine::deliverToZip(ledger(), r, zips.string(), false, DeliveryEngine::Clash::replace); },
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
        // What the last kill left is carried out, as the next start does, while its place is there.
        DeliveryEngine::recover(ledger());
    }
    ::unsetenv("TMPDIR");
}

namespace {

// Two runs of one session for Replace: the second brings a changed Master, the same
// Instrumental, a Radio Edit of its own, and no TV Mix.
struct TwoRuns {
    ScratchFolder scratch{"delivery-two"};
    PrintRun first, second;
    NamingContext context{"A", "T", "C", "S", std::string("2026-03-14")};
    TwoRuns(std::size_t size = 40000) {
        const auto a = scratch / "Prints A", b = scratch / "Prints B";
        fs::create_directories(a);
        fs::create_directories(b);
        first = sampleRun();
        first.id = "A-RUN";
        first.directory = a.string();
        first.receipts = {print(a, "Master", "Master.wav", size, true),
                          print(a, "Instrumental", "Instrumental.wav", size, true),
                          print(a, "TV Mix", "TV Mix.wav", size, true)};
        second = sampleRun();
        second.id = "B-RUN";
        second.directory = b.string();
        second.startedAt = "2026-03-14T22:05:40Z";
        second.receipts = {print(b, "Master", "Master.wav", size + 1, true),
                           print(a, "Instrumental", "Instrumental.wav", size, true),
                           print(b, "Radio Edit", "Radio Edit.wav", size, true)};
        second.receipts[1].path = (a / "Instrumental.wav").string();
    }
};

// The run whose whole delivery `folder` holds, by its delivery document: every passed print it
// lists, with the receipt's digest, its receipt document and nothing else (but `ignored`);
// nullopt for anything else.
std::optional<std::string> wholeDelivery(const fs::path& folder, const std::set<std::string>& ignored = {}) {
    std::error_code error;
    if (!fs::is_regular_file(folder / "delivery.kelo", error)) return std::nullopt;
    const auto data = KeloDocText::dataBlockOf(readBytes(folder / "delivery.kelo"), "json");
    if (!data) return std::nullopt;
    const auto listed = PrintRun::fromJSON(nlohmann::json::parse(*data));
    auto names = namesIn(folder);
    for (const auto& name : ignored)
        names.erase(name);
    if (names != deliveryOf(listed)) return std::nullopt;
    for (const auto& receipt : listed.receipts)
        if (receipt.verdict.pass && SHA256::hexOfFile(folder / receipt.file) != receipt.sha256) return std::nullopt;
    return listed.id;
}

// Names of our temporaries in a folder.
int leftoversIn(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        count += Support::TemporaryName::isOurs(it->path().filename().string());
    return count;
}

} // namespace

namespace {

// Every name in a folder with the digest of each regular file: what a refused delivery must
// leave as it was.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] =
            fs::is_regular_file(fs::symlink_status(entry.path())) ? SHA256::hexOfFile(entry.path()) : "";
    return files;
}

} // namespace

// Replace removes a file only when its bytes are what the replaced delivery's receipt says;
// everything else stays, and what it cannot prove it will not overwrite.
TEST(DeliveryEngine, ReplaceRemovesOnlyWhatItProves) {
    using Clash = DeliveryEngine::Clash;
    struct Case {
        const char* name;
        std::function<void(TwoRuns&, const fs::path& content)> plant;
        std::vector<std::string> removed, replaced, kept; // replaced: brought again under its name
        bool replaceable;
        std::set<std::string> keptBeside; // beside the second run's delivery after Replace
        const char* refusal;             // why Replace is refused, when it is
        bool left = false;               // prints of ours no document names: a delivery that asks names them
    };
    const auto deliverFirst = [](TwoRuns& r, const fs::path& content) {
        DeliveryEngine::deliverToFolder(ledger(), r.first, content.parent_path().string(), "{date}", r.context, false);
    };
    const Case cases[] = {
        {"the earlier run's delivery", deliverFirst, {"TV Mix.wav"}, {"Instrumental.wav", "Master.wav"}, {}, true, {},
         ""},
        {"a print the client changed",
         [&](TwoRuns& r, const fs::path& content) {
             deliverFirst(r, content);
             writeBytes(content / "TV Mix.wav", "the client's edit");
         },
         {},
         {"Instrumental.wav", "Master.wav"},
         {"TV Mix.wav", "TV Mix.wav.receipt.kelo"},
         true,
         {"TV Mix.wav", "TV Mix.wav.receipt.kelo"},
         ""},
        {"a person's file beside the delivery",
         [&](TwoRuns& r, const fs::path& content) {
             deliverFirst(r, content);
             writeBytes(content / "Mix notes.txt", "notes");
         },
         {"TV Mix.wav"},
         {"Instrumental.wav", "Master.wav"},
         {"Mix notes.txt"},
         true,
         {"Mix notes.txt"},
         ""},
        {"a planted document naming a client's files",
         [](TwoRuns& r, const fs::path& content) {
             fs::create_directories(content);
             writeBytes(content / "Mix notes.txt", "notes");
             writeBytes(content / "Client Edit.wav", "the client's edit");
             auto planted = r.first;
             planted.id = "PLANTED";
             planted.receipts[0].file = "Mix notes.txt";
             planted.receipts[1].file = "Client Edit.wav";
             writeBytes(content / "delivery.kelo", planted.deliveryDocument(std::nullopt, ""));
         },
         {},
         {},
         {"Client Edit.wav", "Mix notes.txt"},
         true,
         {"Client Edit.wav", "Mix notes.txt"},
         ""},
        // Without a document that reads, the prints there are no one's to take: their receipt
        // documents prove nothing, and no record of the engineer's names them.
        {"an unreadable document",
         [&](TwoRuns& r, const fs::path& content) {
             deliverFirst(r, content);
             writeBytes(content / "delivery.kelo", "---\ntitle: [unclosed\n");
         },
         {},
         {},
         {"Master.wav", "Master.wav.receipt.kelo", "TV Mix.wav", "TV Mix.wav.receipt.kelo"},
         false,
         {},
         "its delivery document cannot be read"},
        {"prints and no document",
         [&](TwoRuns& r, const fs::path& content) {
             deliverFirst(r, content);
             fs::remove(content / "delivery.kelo");
         },
         {},
         {},
         {"Master.wav", "Master.wav.receipt.kelo", "TV Mix.wav", "TV Mix.wav.receipt.kelo"},
         false,
         {},
         "'Master.wav', 'Master.wav.receipt.kelo' there are not files Replace may take away (no delivery document "
         "there proves them), and this delivery brings files under those names: move them away to replace",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRuns r;
        const auto root = r.scratch / "Out";
        const auto content = root / "2026-03-14";
        const auto folder = DeliveryDestination::folder(root.string(), "{date}");
        c.plant(r, content);
        const auto before = snapshot(content);

        const auto other = DeliveryEngine::plan(r.second, folder, r.context, ledger()).other;
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(other->removed, c.removed);
        EXPECT_EQ(other->replaced, c.replaced);
        EXPECT_EQ(other->kept, c.kept);
        EXPECT_EQ(other->replaceable, c.replaceable);
        const auto asked =
            deliveryErrorOf([&] { DeliveryEngine::deliver(r.second, folder, r.context, false, nullptr, ledger()); });
        if (c.left) {
            EXPECT_EQ(asked.kind(), DeliveryError::Kind::otherDelivery);
            for (const auto& names : {c.removed, c.replaced})
                for (const auto& name : names)
                    EXPECT_NE(asked.description().find("'" + name + "'"), std::string::npos) << asked.description();
        } else {
            EXPECT_EQ(asked, DeliveryError::otherDelivery(content.string()));
        }
        EXPECT_EQ(snapshot(content), before);

        if (c.replaceable) {
            DeliveryEngine::deliver(r.second, folder, r.context, false, nullptr, ledger(), Clash::replace);
            EXPECT_EQ(wholeDelivery(content, c.keptBeside), "B-RUN");
            for (const auto& name : c.keptBeside)
                EXPECT_EQ(SHA256::hexOfFile(content / name), before.at(name)) << name;
            continue;
        }
        const auto refused = deliveryErrorOf(
            [&] { DeliveryEngine::deliver(r.second, folder, r.context, false, nullptr, ledger(), Clash::replace); });
        EXPECT_EQ(refused.kind(), DeliveryError::Kind::replaceRefused);
        EXPECT_EQ(refused.description(), "cannot replace what '" + content.string() + "' holds: " + c.refusal +
                                             "; keep both instead");
        EXPECT_EQ(snapshot(content), before);
        const auto beside = DeliveryEngine::deliver(r.second, folder, r.context, false, nullptr, ledger(), Clash::keepBoth);
        EXPECT_EQ(beside.paths.back(), (root / "2026-03-14 22.05" / "delivery.kelo").string());
        EXPECT_EQ(wholeDelivery(root / "2026-03-14 22.05"), "B-RUN");
        EXPECT_EQ(snapshot(content), before);
    }
}

// A re-delivery takes a file under a print's name as the run's own only by its bytes: a client's
// file there, beside this run's own delivery document or a planted one carrying its id, stays,
// and the engineer is asked as for any folder holding files that are not this delivery.
TEST(DeliveryEngine, AFileUnderAPrintsNameIsTheRunsOwnOnlyByItsBytes) {
    using Clash = DeliveryEngine::Clash;
    struct Case {
        const char* name;
        std::function<void(TwoRuns&, const fs::path& content)> plant;
        std::vector<std::string> overwritten; // what Replace would overwrite there
    };
    const Case cases[] = {
        {"this run's delivery, its Master overwritten by the client",
         [](TwoRuns& r, const fs::path& content) {
             DeliveryEngine::deliverToFolder(ledger(), r.first, content.parent_path().string(), "{date}", r.context, false);
             writeBytes(content / "Master.wav", "the client's master");
         },
         {"Master.wav", "Master.wav.receipt.kelo"}},
        {"a planted document with this run's id, giving the client's file's digest",
         [](TwoRuns& r, const fs::path& content) {
             fs::create_directories(content);
             writeBytes(content / "Master.wav", "the client's master");
             auto planted = r.first;
             planted.receipts[0].sha256 = sha256Hex("the client's master");
             writeBytes(content / "delivery.kelo", planted.deliveryDocument(std::nullopt, ""));
         },
         {"Master.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRuns r;
        const auto root = r.scratch / "Out";
        const auto content = root / "2026-03-14", beside = root / "2026-03-14 09.20";
        const auto folder = DeliveryDestination::folder(root.string(), "{date}");
        c.plant(r, content);
        const auto before = snapshot(content);

        const auto other = DeliveryEngine::plan(r.first, folder, r.context, ledger()).other;
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(other->runId, "A-RUN");
        EXPECT_TRUE(other->delivery);
        EXPECT_FALSE(other->replaceable);
        EXPECT_EQ(other->overwritten, c.overwritten);
        const auto refused = deliveryErrorOf([&] { DeliveryEngine::deliver(r.first, folder, r.context, false, nullptr, ledger()); });
        EXPECT_EQ(refused, DeliveryError::notADelivery(content.string()));
        EXPECT_EQ(refused.description(),
                  "'" + content.string() + "' holds files that are not a delivery: deliver among them or keep both");
        EXPECT_EQ(deliveryErrorOf([&] {
                      DeliveryEngine::deliver(r.first, folder, r.context, false, nullptr, ledger(), Clash::replace);
                  }).kind(),
                  DeliveryError::Kind::replaceRefused);
        EXPECT_EQ(snapshot(content), before);

        const auto kept = DeliveryEngine::deliver(r.first, folder, r.context, false, nullptr, ledger(), Clash::keepBoth);
        EXPECT_EQ(kept.paths.back(), (beside / "delivery.kelo").string());
        EXPECT_EQ(wholeDelivery(beside), "A-RUN");
        EXPECT_EQ(readBytes(content / "Master.wav"), "the client's master");
        EXPECT_EQ(snapshot(content), before);
        // Delivered again, the run finds its own delivery beside: no question.
        EXPECT_EQ(DeliveryEngine::plan(r.first, folder, r.context, ledger()).other, std::nullopt);
        EXPECT_EQ(DeliveryEngine::deliver(r.first, folder, r.context, false, nullptr, ledger()).paths, kept.paths);
        EXPECT_EQ(snapshot(content), before);
    }
}

// What desktops leave in a folder they showed is nobody's work: such a folder is free, and
// keeps them. A person's file among them makes it a folder of files that are not a delivery,
// and says so.
TEST(DeliveryEngine, AFolderOfDesktopLeftoversIsFreeAndAPersonsFilesAreNoDelivery) {
    using Clash = DeliveryEngine::Clash;
    const std::set<std::string> leftovers{".DS_Store", "._Master.wav", "Thumbs.db", "desktop.ini"};
    for (const bool persons : {false, true}) {
        SCOPED_TRACE(persons ? "a person's notes among them" : "only what desktops leave");
        TwoRuns r;
        const auto root = r.scratch / "Out";
        const auto content = root / "2026-03-14";
        const auto folder = DeliveryDestination::folder(root.string(), "{date}");
        auto planted = leftovers;
        if (persons) planted.insert("notes.txt");
        fs::create_directories(content);
        for (const auto& name : planted)
            writeBytes(content / name, "left by " + name);

        const auto other = DeliveryEngine::plan(r.first, folder, r.context, ledger()).other;
        if (persons) {
            EXPECT_EQ(other, (DeliveryEngine::OtherDelivery{content.string(),
                                                             "",
                                                             "",
                                                             {},
                                                             {".DS_Store", "._Master.wav", "Thumbs.db", "desktop.ini",
                                                              "notes.txt"},
                                                             true,
                                                             false,
                                                             {}}));
            const auto refused =
                deliveryErrorOf([&] { DeliveryEngine::deliver(r.first, folder, r.context, false, nullptr, ledger()); });
            EXPECT_EQ(refused.kind(), DeliveryError::Kind::otherDelivery);
            EXPECT_EQ(refused.description(), "'" + content.string() +
                                                  "' holds files that are not a delivery: deliver among them or keep both");
            EXPECT_EQ(namesIn(content), planted);
            DeliveryEngine::deliver(r.first, folder, r.context, false, nullptr, ledger(), Clash::replace);
        } else {
            EXPECT_EQ(other, std::nullopt);
            DeliveryEngine::deliver(r.first, folder, r.context, false, nullptr, ledger());
        }
        EXPECT_EQ(wholeDelivery(content, planted), "A-RUN");
        for (const auto& name : planted)
            EXPECT_EQ(readBytes(content / name), "left by " + name) << name;
    }
}

// A delivery document found in a destination is read within a size and a nesting cap: a
// planted one costs a moment and a few megabytes, and is taken as unreadable.
TEST(DeliveryEngine, FoundDocumentsAreReadWithinCaps) {
    struct Case {
        const char* name;
        std::function<std::string(const PrintRun& first)> document;
        const char* runId;
        bool replaceable;
    };
    const auto nested = [](std::size_t depth) {
        return [depth](const PrintRun& first) {
            std::string document = first.deliveryDocument(std::nullopt, "");
            const auto at = document.find("::data[format=json]\n") + 20;
            document.insert(at, std::string(depth, '[') + "\n");
            return document;
        };
    };
    const Case cases[] = {
        {"the earlier run's document", [](const PrintRun& first) { return first.deliveryDocument(std::nullopt, ""); },
         "A-RUN", true},
        {"16 MiB of '['", [](const PrintRun&) { return "::data[format=json]\n" + std::string(16u << 20, '[') + "\n::\n"; },
         "", false},
        {"3 MiB of '[' in the data block", nested(3u << 20), "A-RUN", false},
        {"a hundred levels", nested(100), "A-RUN", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRuns r(1000);
        const auto root = r.scratch / "Out";
        const auto folder = DeliveryDestination::folder(root.string(), "{date}");
        DeliveryEngine::deliverToFolder(ledger(), r.first, root.string(), "{date}", r.context, false);
        writeBytes(root / "2026-03-14" / "delivery.kelo", c.document(r.first));
        // Read in a child held to a minute of processor time, whose peak memory is measured
        // against this process's peak so far, which the child starts below.
        struct rusage self {};
        ::getrusage(RUSAGE_SELF, &self);
        const pid_t child = ::fork();
        if (child == 0) {
            const struct rlimit cpu {60, 60};
            ::setrlimit(RLIMIT_CPU, &cpu);
            const auto other = DeliveryEngine::plan(r.second, folder, r.context, ledger()).other;
            ::_exit(other && other->runId == c.runId && other->replaceable == c.replaceable ? 0 : 1);
        }
        int status = 0;
        struct rusage used {};
        ASSERT_EQ(::wait4(child, &status, 0, &used), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_LT(used.ru_maxrss, self.ru_maxrss + 64 * 1024) << "kilobytes";
    }
}

// A link in the destination never carries a delivery elsewhere, and a link under a print's
// name is no copy of the print.
TEST(DeliveryEngine, LinksInTheDestinationAreRefused) {
    using Clash = DeliveryEngine::Clash;
    struct Case {
        const char* name;
        const char* pattern;
        const char* link;   // below the root
        bool toElsewhere;   // the link points at a folder elsewhere, else at the print
        const char* refusal; // the refusal of any delivery there, or "" for the question
    };
    const Case cases[] = {
        {"the content folder", "{date}", "2026-03-14", true, "2026-03-14"},
        {"a folder on the way", "{client}/{date}", "C", true, "C"},
        {"a print's name, pointing at the print", "{date}", "2026-03-14/Master.wav", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRuns r(1000);
        const auto root = r.scratch / "Out", elsewhere = r.scratch / "Elsewhere";
        fs::create_directories(elsewhere);
        fs::create_directories((root / c.link).parent_path());
        fs::create_symlink(c.toElsewhere ? elsewhere : fs::path(r.second.receipts[0].path), root / c.link);
        const auto folder = DeliveryDestination::folder(root.string(), c.pattern);
        if (*c.refusal) {
            const auto refused = DeliveryError::fileSystem("cannot deliver into '" + (root / c.refusal).string() +
                                                           "': it is a link");
            for (const Clash clash : {Clash::refuse, Clash::replace, Clash::keepBoth}) {
                const auto error = deliveryErrorOf(
                    [&] { DeliveryEngine::deliver(r.second, folder, r.context, false, nullptr, ledger(), clash); });
                EXPECT_EQ(error, refused);
                EXPECT_EQ(error.description(), refused.description());
            }
            EXPECT_EQ(deliveryErrorOf(
                          [&] { static_cast<void>(DeliveryEngine::plan(r.second, folder, r.context, ledger())); }),
                      refused);
            EXPECT_TRUE(fs::is_empty(elsewhere));
            continue;
        }
        const auto content = root / "2026-03-14";
        const auto other = DeliveryEngine::plan(r.second, folder, r.context, ledger()).other;
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(other->kept, std::vector<std::string>{"Master.wav"});
        EXPECT_FALSE(other->replaceable);
        EXPECT_EQ(deliveryErrorOf([&] {
                      DeliveryEngine::deliver(r.second, folder, r.context, false, nullptr, ledger(), Clash::replace);
                  }).kind(),
                  DeliveryError::Kind::replaceRefused);
        EXPECT_TRUE(fs::is_symlink(content / "Master.wav"));
        DeliveryEngine::deliver(r.second, folder, r.context, false, nullptr, ledger(), Clash::keepBoth);
        EXPECT_EQ(wholeDelivery(root / "2026-03-14 22.05"), "B-RUN");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "2026-03-14 22.05" / "Master.wav")));
    }
}

// The longest name the naming gives a print goes through its receipt document, a folder, a zip
// and Keep Both: the temporaries beside it do not grow with it.
TEST(DeliveryEngine, TheLongestPrintNameIsDelivered) {
    std::string title = "Nächte";
    while (title.size() < 300)
        title += " over Berlin";
    const NamingContext context("", title, "", "S", std::string("2026-03-14"));
    const std::string file = Naming::name("{title} - {version}", "Master", 48000, 24, context) + ".wav";
    ASSERT_EQ(file.size(), Naming::maxNameBytes - Naming::printSuffixBytes + 4);
    TwoRuns r(1000);
    for (PrintRun* run : {&r.first, &r.second}) {
        const auto prints = fs::path(run->directory);
        run->receipts = {print(prints, "Master", file, 1000 + (run == &r.second), true)};
        Support::writeFileAtomically(prints / (file + ".receipt.kelo"), run->receipts[0].receiptDocument());
        EXPECT_EQ(readBytes(prints / (file + ".receipt.kelo")), run->receipts[0].receiptDocument());
    }
    const auto root = r.scratch / "Out";
    const auto folder = DeliveryDestination::folder(root.string(), "{title}");
    const auto first = DeliveryEngine::deliver(r.first, folder, context, false, nullptr, ledger()).paths;
    const fs::path content = fs::path(first.back()).parent_path();
    EXPECT_EQ(content.filename().string().size(), Naming::maxNameBytes);
    EXPECT_EQ(wholeDelivery(content), "A-RUN");

    const auto beside = DeliveryEngine::deliver(r.second, folder, context, false, nullptr, ledger(),
                                                DeliveryEngine::Clash::keepBoth).paths;
    const std::string besideName = fs::path(beside.back()).parent_path().filename().string();
    EXPECT_LE(besideName.size(), Naming::maxNameBytes);
    EXPECT_TRUE(besideName.ends_with(" 22.05")) << besideName;
    EXPECT_TRUE(Support::Text::isValidUTF8(besideName));
    EXPECT_EQ(wholeDelivery(fs::path(beside.back()).parent_path()), "B-RUN");

    ::setenv("TMPDIR", r.scratch.path().c_str(), 1);
    const auto archive = DeliveryEngine::deliverToZip(ledger(), r.first, (r.scratch / "Zips").string(), false);
    EXPECT_EQ(unzip({"-Z1", archive}).output,
              "Night Drive/\nNight Drive/" + file + "\nNight Drive/" + file + ".receipt.kelo\nNight Drive/delivery.kelo\n");
    ::unsetenv("TMPDIR");
}

// A delivery that fails part-way (here with no room left for its document) takes back all it
// wrote: the place holds what it held before, and folders it made are gone again.
TEST(DeliveryEngine, AFailedDeliveryTakesBackAllItWrote) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier delivery" : "first delivery");
        TwoRuns r(1000);
        // A long reason makes the delivery document the largest file of the delivery.
        r.second.failures = {{"A Cappella", std::string(200000, 'x')}};
        const auto root = r.scratch / "Out", content = root / "Delivery";
        if (earlier) DeliveryEngine::deliverToFolder(ledger(), r.first, root.string(), "Delivery", r.context, false);
        const auto before = earlier ? snapshot(content) : std::map<std::string, std::string>{};
        const pid_t child = ::fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit size {100000, 100000};
            ::setrlimit(RLIMIT_FSIZE, &size);
            try {
                DeliveryEngine::deliverToFolder(ledger(), r.second, root.string(), "Delivery", r.context, false,
                                                DeliveryEngine::Clash::replace);
            } catch (const DeliveryError& error) {
                ::_exit(error.description() ==
                                "cannot write '" + (content / "delivery.kelo").string() + "': File too large"
                            ? 0
                            : 1);
            }
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (earlier) {
            EXPECT_EQ(snapshot(content), before);
            EXPECT_EQ(namesIn(root), std::set<std::string>{"Delivery"});
        } else {
            EXPECT_FALSE(fs::exists(root));
        }
    }
}

namespace {

// Sends SIGCONT to each child of `tracer` (strace), which holds it stopped.
void continueChildrenOf(pid_t tracer) {
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends while this reads its facts is no child to continue.
        std::string stat;
        try {
            stat = readBytes(it->path() / "stat");
        } catch (const std::ios_base::failure&) {
            continue;
        }
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 4 < stat.size() && std::atoi(stat.c_str() + close + 4) == tracer)
            ::kill(std::atoi(pid.c_str()), SIGCONT);
    }
}

// Continues the child that strace (`tracer`) runs, stopped by a signal strace injected, until
// the tracer ends (its exit in `status`), a minute at most, then kills it: false when it had to.
// A stop seen while strace holds the child counts for nothing, so SIGCONT is sent until the end.
bool continuedToItsEnd(pid_t tracer, int& status) {
    pid_t ended = 0;
    SupportTest::eventually([&] {
        continueChildrenOf(tracer);
        ended = ::waitpid(tracer, &status, WNOHANG);
        return ended != 0;
    }, std::chrono::minutes(5));
    if (ended == tracer) return true;
    ::kill(tracer, SIGKILL);
    ::waitpid(tracer, &status, 0);
    return false;
}

// Waits, a minute at most, for the child that strace logs to `log` to stand stopped by the
// SIGSTOP strace injected.
bool stoppedBySignal(const fs::path& log) {
    return SupportTest::eventually(
        [&] {
            // strace writes the log while this reads it: a read that fails is tried again.
            try {
                return fs::exists(log) && readBytes(log).find("stopped by SIGSTOP") != std::string::npos;
            } catch (const std::ios_base::failure&) {
                return false;
            }
        },
        std::chrono::minutes(1));
}

} // namespace

// A place a delivery makes takes the mode the tree gives a new folder (the umask, and a
// group-shared tree's setgid bit); what the delivery stages in it is the owner's alone from its
// making. A folder of ours by its name alone (a leftover, or a folder someone renamed to one of
// our names) is nobody's to remove: it stays whole.
TEST(DeliveryEngine, APlaceTakesTheTreesModeAndTemporariesAreTheOwnersAlone) {
    struct Case {
        mode_t mask;
        mode_t root;  // the root's mode
        mode_t place; // the place's, as mkdir makes it there
    };
    for (const Case& c : {Case{022, 0755, 0755}, Case{027, 0755, 0750}, Case{002, 02775, 02775}}) {
        SCOPED_TRACE(c.mask);
        TwoRuns r(1000);
        const auto root = r.scratch / "Out";
        fs::create_directories(root);
        ASSERT_EQ(::chmod(root.c_str(), c.root), 0);
        const auto lookAlike = root / Support::TemporaryName::make("staging");
        fs::create_directories(lookAlike / "Session Notes");
        writeBytes(lookAlike / "Session Notes" / "notes.txt", "the engineer's notes");

        const mode_t old = ::umask(c.mask);
        DeliveryEngine::deliverToFolder(ledger(), r.first, root.string(), "Delivery", r.context, false);
        ::umask(old);
        struct stat facts {};
        ASSERT_EQ(::lstat((root / "Delivery").c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 07777, c.place);
        EXPECT_EQ(wholeDelivery(root / "Delivery"), "A-RUN");
        EXPECT_EQ(readBytes(lookAlike / "Session Notes" / "notes.txt"), "the engineer's notes");

        // What a delivery stages, as it stages it.
        const Support::FileDescriptor place(::open((root / "Delivery").c_str(), O_RDONLY | O_DIRECTORY));
        const auto contents = DeliveryContents::of(r.second, false);
        PlacementRecord record;
        record.place = (root / "Delivery").string();
        for (const auto& [name, digest] : contents.digests)
            record.placed.push_back({name, digest});
        record.document = {"delivery.kelo", SHA256::hex(contents.document)};
        record.staging = Support::TemporaryName::make(FolderPlacement::stagingKind);
        {
            FolderPlacement placement(place.get(), root / "Delivery", record);
            placement.stage(contents);
            for (const auto& folder : {fs::path(record.staging), fs::path(record.staging) / "in",
                                       fs::path(record.staging) / "out"}) {
                ASSERT_EQ(::lstat((root / "Delivery" / folder).c_str(), &facts), 0);
                EXPECT_EQ(facts.st_mode & 0777, 0700u) << folder;
            }
            placement.cleanUp(false);
        }
        EXPECT_FALSE(fs::exists(root / "Delivery" / record.staging));
    }
}

// A failed delivery removes a folder it made only when it is empty: another delivery may have
// filled it meanwhile.
TEST(DeliveryEngine, AFailedDeliveryLeavesWhatAnotherPutInTheFoldersItMade) {
    TwoRuns r(1000);
    const auto root = r.scratch / "Out", order = r.scratch / "order.json", made = root / "C" / "A";
    writeBytes(order, nlohmann::json{{"kind", "folder"},
                                     {"root", root.string()},
                                     {"pattern", "{client}/{artist}/{date}"},
                                     {"clash", "refuse"},
                                     {"ledger", ledger().folder().string()},
                                     {"run", nlohmann::json::parse(r.second.jsonText())}}
                          .dump());
    // The child stands still at its sixth fsync (after the two of its record, the place's once
    // its staging folder is made and the two of its record saying so, its first copy written),
    // which then fails as on a full disk.
    const pid_t tracer =
        SupportTest::ProgramStart{{"strace", "-f", "-o", "/dev/null", "-e", "inject=fsync:error=ENOSPC:signal=SIGSTOP:when=6",
                                   deliveryChild.string(), order.string()}}
            .spawn();
    ASSERT_GT(tracer, 0);
    // Its first copy is whole in its staging folder: the next step is the fsync it stops at.
    const auto copied = [&] {
        std::error_code error;
        for (fs::recursive_directory_iterator it(made, error), end; !error && it != end; it.increment(error))
            if (it->path().filename() == "Master.wav" && fs::file_size(it->path(), error) == 1001 && !error)
                return true;
        return false;
    };
    ASSERT_TRUE(SupportTest::eventually(copied, std::chrono::minutes(1))) << "the delivery never wrote its first copy";
    fs::create_directories(made / "Other");
    writeBytes(made / "Other" / "delivery.kelo", "another run's");
    // Continued once it stands still at the fsync.
    int status = 0;
    ASSERT_TRUE(continuedToItsEnd(tracer, status)) << "the delivery never ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    ASSERT_TRUE(fs::exists(made / "Other" / "delivery.kelo"));
    EXPECT_EQ(namesIn(made), std::set<std::string>{"Other"});
    EXPECT_EQ(readBytes(made / "Other" / "delivery.kelo"), "another run's");
}

namespace {

// The order the child delivers (see deliveredAsChild): `run` to a folder named by `pattern` or a
// zip under `root`, replacing another run's delivery there.
void writeOrder(const fs::path& order, const PrintRun& run, bool zip, const fs::path& root,
                const std::string& pattern = "Delivery") {
    writeBytes(order, nlohmann::json{{"kind", zip ? "zip" : "folder"},
                                     {"root", root.string()},
                                     {"pattern", pattern},
                                     {"clash", "replace"},
                                     {"ledger", ledger().folder().string()},
                                     {"run", nlohmann::json::parse(run.jsonText())}}
                          .dump());
}

// One delivery of `order` in a child of this program, under strace making the system calls of
// `injections` ("-e inject=…" expressions) fail as a drive that cannot do them does, or kill it.
CommandResult deliverOnDrive(const fs::path& order, const std::vector<std::string>& injections,
                             const fs::path& temporary) {
    std::vector<std::string> arguments{"strace", "-f", "-o", "/dev/null"};
    for (const auto& injection : injections)
        arguments.insert(arguments.end(), {"-e", "inject=" + injection});
    arguments.insert(arguments.end(), {deliveryChild.string(), order.string()});
    return run(arguments, {{"TMPDIR", temporary.string()}});
}

// What a person keeps in a delivery folder: a hidden note with its own mode and time, and a
// folder of stems.
const std::set<std::string> personsFiles{".notes.backup", "Stems"};

void plantPersonsFiles(const fs::path& folder) {
    writeBytes(folder / ".notes.backup", "a person's");
    fs::create_directories(folder / "Stems");
    writeBytes(folder / "Stems" / "Bass.wav", "the client's bass");
    ::chmod((folder / ".notes.backup").c_str(), 0640);
    const struct timespec times[2] = {{978307200, 0}, {978307200, 0}};
    ::utimensat(AT_FDCWD, (folder / ".notes.backup").c_str(), times, 0);
}

void expectPersonsFiles(const fs::path& folder) {
    EXPECT_EQ(readBytes(folder / ".notes.backup"), "a person's");
    EXPECT_EQ(readBytes(folder / "Stems" / "Bass.wav"), "the client's bass");
}

} // namespace

// USB drives, NAS shares and FUSE mounts refuse to rename without replacing, to swap two names
// or to link a file twice: a delivery there still arrives whole, a person's files in the folder
// it replaces kept with their mode and time, and nothing of ours is left.
TEST(DeliveryEngine, DrivesThatCannotSwapFoldersOrLinkFilesStillTakeDeliveries) {
    TwoRuns r(20000);
    const auto out = r.scratch / "Out", content = out / "Delivery", zips = r.scratch / "Zips";
    const auto archive = zips / "Night Drive - 2026-03-14.zip";
    const auto order = r.scratch / "order.json";
    struct Case {
        const char* name;
        bool zip, earlier; // a zip delivery; the first run delivered before
        std::vector<std::string> injections;
    };
    const Case cases[] = {
        {"folder, first delivery, no refusing rename (NFS)", false, false, {"renameat2:error=EINVAL"}},
        {"folder, replace, no swap and no links (exFAT)", false, true,
         {"renameat2:error=EINVAL", "linkat:error=EPERM"}},
        {"folder, replace, no swap (FUSE)", false, true, {"renameat2:error=ENOSYS"}},
        {"folder, replace, no links (too many)", false, true, {"linkat:error=EMLINK"}},
        {"zip, first delivery", true, false, {"renameat2:error=EINVAL", "linkat:error=EPERM"}},
        {"zip, replace", true, true, {"renameat2:error=EINVAL", "linkat:error=EPERM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::remove_all(zips);
        fs::create_directories(out);
        fs::create_directories(zips);
        if (c.earlier) {
            if (c.zip) {
                DeliveryEngine::deliverToZip(ledger(), r.first, zips.string(), false);
            } else {
                DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
                plantPersonsFiles(content);
            }
        }
        writeOrder(order, r.second, c.zip, c.zip ? zips : out);
        const auto child = deliverOnDrive(order, c.injections, r.scratch.path());
        ASSERT_EQ(child.status, 0) << child.errors;
        if (c.zip) {
            const auto unpacked = r.scratch / "unpacked";
            fs::remove_all(unpacked);
            ASSERT_EQ(unzip({"-q", archive.string(), "-d", unpacked.string()}).status, 0);
            EXPECT_EQ(wholeDelivery(unpacked / "Night Drive"), r.second.id);
            EXPECT_EQ(leftoversIn(zips), 0);
            continue;
        }
        EXPECT_EQ(wholeDelivery(content, c.earlier ? personsFiles : std::set<std::string>{}), r.second.id);
        EXPECT_EQ(leftoversIn(out) + leftoversIn(content), 0);
        if (!c.earlier) continue;
        expectPersonsFiles(content);
        struct stat facts {};
        ASSERT_EQ(::lstat((content / ".notes.backup").c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 07777, 0640u);
        EXPECT_EQ(facts.st_mtim.tv_sec, 978307200);
    }
}

namespace {

struct Raced {
    int status = 0;     ///< as waitpid gives it
    std::string errors; ///< what the delivery said
};

// The delivery of `order` in a child under strace, stopped right after its last look at `place`
// (a folder: a look at a name in it through its descriptor counts) before it renames anything
// there, while `meanwhile` acts; then it goes on to its end. Which
// look is the last is counted in a first run; `setUp` lays the destination before each run.
Raced racedAtTheLastLook(const fs::path& order, const fs::path& place, const fs::path& scratch,
                         const std::function<void()>& setUp, const std::function<void()>& meanwhile) {
    const fs::path counted = scratch / "looks.log", log = scratch / "raced.log", errors = scratch / "raced.txt";
    setUp();
    const auto counting = run({"strace", "-f", "-o", counted.string(), "-P", place.string(), "-e",
                               "trace=newfstatat,renameat2", deliveryChild.string(), order.string()},
                              {{"TMPDIR", scratch.string()}});
    EXPECT_EQ(counting.status, 0) << counting.errors;
    int looks = 0;
    {
        std::ifstream lines(counted);
        for (std::string line; std::getline(lines, line) && line.find("renameat2(") == std::string::npos;)
            looks += line.find("newfstatat(") != std::string::npos;
    }
    EXPECT_GT(looks, 0);
    setUp();
    fs::remove(log);
    const pid_t tracer = SupportTest::ProgramStart{{"strace", "-f", "-o", log.string(), "-P", place.string(), "-e",
                                                    "trace=newfstatat", "-e",
                                                    "inject=newfstatat:signal=SIGSTOP:when=" + std::to_string(looks),
                                                    deliveryChild.string(), order.string()},
                                                   {{"TMPDIR", scratch.string()}},
                                                   {},
                                                   errors}
                             .spawn();
    Raced raced;
    EXPECT_GT(tracer, 0);
    if (tracer <= 0) return raced;
    const bool stopped = stoppedBySignal(log);
    EXPECT_TRUE(stopped) << "the delivery never stopped at its last look";
    if (stopped) meanwhile();
    EXPECT_TRUE(continuedToItsEnd(tracer, raced.status)) << "the delivery never ended";
    raced.errors = readBytes(errors);
    return raced;
}

} // namespace

// An archive takes its name with a rename that never replaces, and takes the place of an earlier
// one only when the place still holds the very archive judged, by its bytes: a client's file or
// another machine's delivery that reached the name while it was packed stays, and the delivery
// that lost the race says so, leaving nothing of its own.
TEST(DeliveryEngine, WhatReachesAnArchivesNameWhileItIsPackedStays) {
    TwoRuns r(2000);
    const auto zips = r.scratch / "Zips", order = r.scratch / "order.json";
    const auto archive = zips / "Night Drive - 2026-03-14.zip";
    auto third = r.first;
    third.id = "C-RUN";
    third.startedAt = "2026-03-14T23:10:00Z";
    const auto holds = [&]() -> std::optional<std::string> {
        const auto unpacked = r.scratch / "unpacked";
        fs::remove_all(unpacked);
        if (unzip({"-q", archive.string(), "-d", unpacked.string()}).status != 0) return std::nullopt;
        return wholeDelivery(unpacked / "Night Drive");
    };
    const auto clientsFileOverTheName = [&] {
        writeBytes(zips / "client.tmp", "the client's archive");
        fs::rename(zips / "client.tmp", archive);
    };
    // Another machine's Tessaly on a shared drive: its own record and locks.
    const DeliveryLedger otherMachine(r.scratch / "other machine" / "ledger", r.scratch / "other machine" / "locks");
    struct Case {
        const char* name;
        bool earlier; // the first run's archive is there before
        const char* clash;
        std::function<void()> meanwhile;
        const char* left; // what the archive's name holds at the end: a run's id, or "client"
        std::string said;
    };
    const std::string place = "'" + archive.string() + "'";
    const Case cases[] = {
        {"a client's file reaches the free name", false, "refuse", clientsFileOverTheName, "client",
         place + " was taken meanwhile by a file that is not a delivery; it stays as it is\n"},
        {"another delivery takes the free name", false, "refuse",
         [&] { DeliveryEngine::deliverToZip(otherMachine, r.first, zips.string(), false); }, "A-RUN",
         "another delivery took " + place + " meanwhile; it stays as it is\n"},
        {"another delivery replaces the earlier archive first", true, "replace",
         [&] {
             DeliveryEngine::deliverToZip(otherMachine, third, zips.string(), false, DeliveryEngine::Clash::replace);
         },
         "C-RUN",
         "another delivery took " + place + " meanwhile; it stays as it is\n"},
        {"a client's file is moved over the earlier archive", true, "replace", clientsFileOverTheName, "client",
         place + " was taken meanwhile by a file that is not a delivery; it stays as it is\n"},
    };
    ::setenv("TMPDIR", r.scratch.path().c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(order, nlohmann::json{{"kind", "zip"},
                                         {"root", zips.string()},
                                         {"pattern", ""},
                                         {"clash", c.clash},
                                         {"ledger", ledger().folder().string()},
                                         {"run", nlohmann::json::parse(r.second.jsonText())}}
                              .dump());
        const auto setUp = [&] {
            fs::remove_all(zips);
            fs::create_directories(zips);
            if (c.earlier) DeliveryEngine::deliverToZip(ledger(), r.first, zips.string(), false);
        };
        const auto raced = racedAtTheLastLook(order, zips, r.scratch.path(), setUp, c.meanwhile);
        EXPECT_TRUE(WIFEXITED(raced.status) && WEXITSTATUS(raced.status) == 1) << raced.status << raced.errors;
        EXPECT_EQ(raced.errors, c.said);
        if (std::string_view(c.left) == "client")
            EXPECT_EQ(readBytes(archive), "the client's archive");
        else
            EXPECT_EQ(holds(), c.left);
        EXPECT_EQ(namesIn(zips), std::set<std::string>{archive.filename().string()});
        EXPECT_EQ(leftoversIn(TessalyCore::ZipStaging::parent().path()), 0);
    }
    ::unsetenv("TMPDIR");
}

namespace {

// A real exFAT drive, as on a USB stick: an image in `folder` on a loop device, mounted by
// FUSE; unmounted and let go at the end, and by a guardian outside this process where the process
// is killed first: its server, left for the background, outlives the test, and with it a mount
// table of the test's own and what that holds. Where this machine cannot (no root, no FUSE, no
// loop devices, the packages missing), `missing` says why.
class ExFATDrive {
public:
    /// Mounted with exfat-fuse's `options`, if any (its own default lets every user write).
    explicit ExFATDrive(const fs::path& folder, const std::string& options = "") : mount_(folder / "drive") {
        const fs::path image = folder / "exfat.img";
        std::ofstream(image).close();
        fs::resize_file(image, 16u << 20);
        fs::create_directories(mount_);
        if (!step({"mkfs.exfat", image.string()})) return;
        CommandResult attached;
        if (!step({"losetup", "--find", "--show", image.string()}, &attached)) return;
        device_ = attached.output.substr(0, attached.output.find('\n'));
        // Unmounted, the server ends once what it holds open is let go; the device is let go
        // with it (detached while held, it goes when its last holder lets it go).
        guardian_.emplace("umount -l \"$0\"; losetup --detach \"$1\"",
                          std::vector<std::string>{mount_.string(), device_});
        std::vector<std::string> mount{"mount.exfat-fuse", device_, mount_.string()};
        if (!options.empty()) mount.insert(mount.begin() + 1, {"-o", options});
        if (!step(mount)) return;
        mounted_ = true;
    }
    ~ExFATDrive() {
        if (mounted_) run({"umount", mount_.string()});
        if (!device_.empty()) run({"losetup", "--detach", device_});
    }
    ExFATDrive(const ExFATDrive&) = delete;
    ExFATDrive& operator=(const ExFATDrive&) = delete;

    const fs::path& path() const { return mount_; }
    std::string missing;

private:
    bool step(const std::vector<std::string>& command, CommandResult* result = nullptr) {
        try {
            const auto ran = run(command);
            if (result) *result = ran;
            if (ran.status == 0) return true;
            missing = "'" + command.front() + "' failed: " + ran.errors + ran.output;
        } catch (const std::exception& error) {
            missing = "cannot run '" + command.front() + "': " + error.what();
        }
        return false;
    }

    fs::path mount_;
    std::string device_;
    bool mounted_ = false;
    // Told the drive is down once this object has taken it down.
    std::optional<SupportTest::Guardian> guardian_;
};

} // namespace

// On a real exFAT drive, which renames nothing without replacing, swaps no folders and links no
// file twice, a first delivery and its replacement arrive whole, folder and zip, a person's files
// in the replaced folder stay with their time, and nothing of ours is left.
TEST(DeliveryEngine, ARealExFATDriveTakesDeliveriesAndTheirReplacements) {
    TwoRuns r(20000);
    ExFATDrive drive(r.scratch.path());
    if (!drive.missing.empty()) GTEST_SKIP() << "no exFAT drive can be mounted here: " << drive.missing;
    const auto out = drive.path() / "Out", content = out / "Delivery", zips = drive.path() / "Zips";
    ::setenv("TMPDIR", r.scratch.path().c_str(), 1);

    DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
    EXPECT_EQ(wholeDelivery(content), r.first.id);
    plantPersonsFiles(content);
    DeliveryEngine::deliverToFolder(ledger(), r.second, out.string(), "Delivery", r.context, false,
                                    DeliveryEngine::Clash::replace);
    EXPECT_EQ(wholeDelivery(content, personsFiles), r.second.id);
    expectPersonsFiles(content);
    struct stat facts {};
    ASSERT_EQ(::lstat((content / ".notes.backup").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mtim.tv_sec, 978307200);
    EXPECT_EQ(leftoversIn(out) + leftoversIn(content), 0);

    const auto archive = zips / "Night Drive - 2026-03-14.zip";
    const auto unpacked = r.scratch / "unpacked";
    for (const PrintRun* each : {&r.first, &r.second}) {
        DeliveryEngine::deliverToZip(ledger(), *each, zips.string(), false, DeliveryEngine::Clash::replace);
        fs::remove_all(unpacked);
        ASSERT_EQ(unzip({"-q", archive.string(), "-d", unpacked.string()}).status, 0);
        EXPECT_EQ(wholeDelivery(unpacked / "Night Drive"), each->id);
    }
    EXPECT_EQ(leftoversIn(zips), 0);
    ::unsetenv("TMPDIR");
}

// A drive that keeps no modes shows every folder with what its mount gives everyone: the
// engineer's records are kept there where the mount lets only their owner write, and refused
// where it lets everyone, since anyone could plant one.
TEST(DeliveryEngine, RecordsOnADriveThatKeepsNoModesFollowItsMount) {
    TwoRuns r(1000);
    for (const bool everyone : {true, false}) {
        SCOPED_TRACE(everyone ? "the mount lets everyone write" : "the mount lets only its owner write");
        const auto folder = r.scratch / (everyone ? "everyone" : "owner");
        fs::create_directories(folder);
        ExFATDrive drive(folder, everyone ? "" : "umask=022");
        if (!drive.missing.empty()) GTEST_SKIP() << "no exFAT drive can be mounted here: " << drive.missing;
        const auto records = drive.path() / "store" / "placements", out = drive.path() / "Out";
        const DeliveryLedger onTheDrive(records);
        if (everyone) {
            const auto refused = deliveryErrorOf([&] {
                                     DeliveryEngine::deliverToFolder(onTheDrive, r.first, out.string(), "Delivery",
                                                                     r.context, false);
                                 }).description();
            EXPECT_EQ(refused.substr(0, refused.find(". Tessaly keeps")),
                      "cannot deliver into '" + (out / "Delivery").string() +
                          "': its lock cannot be taken: cannot use the folder '" + (records / "locks").string() +
                          "': other users may write in it: its drive keeps no modes of its own, and its mount lets "
                          "them");
            EXPECT_FALSE(fs::exists(out / "Delivery"));
        } else {
            DeliveryEngine::deliverToFolder(onTheDrive, r.first, out.string(), "Delivery", r.context, false);
            EXPECT_EQ(wholeDelivery(out / "Delivery"), r.first.id);
            EXPECT_TRUE(onTheDrive.all().empty());
        }
    }
}

// A drive that cannot refuse to replace gets a plain rename, which must not take a place that
// appeared while the delivery was built: a folder that appeared meanwhile, empty or with a
// person's file in it, takes the delivery file by file, beside what is there.
TEST(DeliveryEngine, OnADriveThatCannotRefuseToReplaceOnlyAnEmptyFolderIsTaken) {
    TwoRuns r(2000);
    const auto out = r.scratch / "Out", content = out / "Delivery";
    const auto order = r.scratch / "order.json", log = r.scratch / "strace.log";
    writeOrder(order, r.first, false, out);
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "an empty folder appeared" : "a folder with a person's file appeared");
        fs::remove_all(out);
        fs::create_directories(out);
        fs::remove(log);
        // The child stops right after the drive refused its rename into the place.
        const pid_t tracer =
            SupportTest::ProgramStart{{"strace", "-f", "-o", log.string(), "-e", "trace=renameat2", "-e",
                                       "inject=renameat2:error=EINVAL:signal=SIGSTOP:when=1", deliveryChild.string(),
                                       order.string()},
                                      {{"TMPDIR", r.scratch.path().string()}}}
                .spawn();
        ASSERT_GT(tracer, 0);
        const bool stopped = stoppedBySignal(log);
        if (stopped) {
            fs::create_directory(content);
            if (!empty) writeBytes(content / "notes.txt", "a person's");
        }
        int status = 0;
        const bool ended = continuedToItsEnd(tracer, status);
        ASSERT_TRUE(stopped) << "the delivery never stopped at its rename";
        ASSERT_TRUE(ended) << "the delivery never ended";
        // Either way the delivery goes into the folder that appeared, file by file, beside what
        // is there.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (empty) {
            EXPECT_EQ(wholeDelivery(content), r.first.id);
        } else {
            EXPECT_EQ(wholeDelivery(content, {"notes.txt"}), r.first.id);
            EXPECT_EQ(readBytes(content / "notes.txt"), "a person's");
        }
        EXPECT_EQ(leftoversIn(out), 0);
    }
}

// A start after a kill learns what a delivery put in place from the document there: the paths
// the delivery returned, for that run's delivery alone, wherever keeping both put it.
TEST(DeliveryEngine, WhatADeliveryPutInPlaceIsFoundByItsDocument) {
    using Clash = DeliveryEngine::Clash;
    TwoRuns runs;
    const auto root = runs.scratch / "Out";
    const auto folder = DeliveryDestination::folder(root.string(), "{client}/{title}");
    const auto zip = DeliveryDestination::zip(root.string());
    const auto first = DeliveryEngine::deliver(runs.first, folder, runs.context, false, nullptr, ledger()).paths;
    const auto beside =
        DeliveryEngine::deliver(runs.second, folder, runs.context, false, nullptr, ledger(), Clash::keepBoth).paths;
    const auto archive = DeliveryEngine::deliver(runs.first, zip, runs.context, false, nullptr, ledger()).paths;

    const std::string place = fs::path(first.back()).parent_path().string();
    const std::string besidePlace = fs::path(beside.back()).parent_path().string();
    ASSERT_NE(besidePlace, place);
    EXPECT_EQ(DeliveryEngine::deliveredAt(runs.first, place), first);
    EXPECT_EQ(DeliveryEngine::deliveredAt(runs.second, place), std::nullopt) << "another run's";
    EXPECT_EQ(DeliveryEngine::deliveredAt(runs.second, besidePlace), beside) << "the name beside";

    EXPECT_EQ(DeliveryEngine::deliveredAt(runs.first, archive.front()), archive);
    EXPECT_EQ(DeliveryEngine::deliveredAt(runs.second, archive.front()), std::nullopt);

    const auto link = root / "C" / "linked";
    fs::create_directory_symlink(place, link);
    EXPECT_EQ(DeliveryEngine::deliveredAt(runs.first, link.string()), std::nullopt) << "never through a link";
    EXPECT_EQ(DeliveryEngine::deliveredAt(runs.first, (root / "nothing").string()), std::nullopt);
}

namespace {

// Writes `bytes` as `path` the way a client's program does, without throwing: false when the
// folder is not there to take it at that instant.
bool writeAsAClient(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && whole;
}

// A client (or a sync client) writing in `folder` until stopped, in turn: a new file written in
// place, a new file written elsewhere then renamed in, and "notes.txt" saved by temp-then-rename
// with the file it wrote in place two turns before deleted. What it left there: each file with its
// bytes, and the names it deleted.
class ArrivingFiles {
public:
    ArrivingFiles(const fs::path& folder, const fs::path& outside) : folder_(folder), outside_(outside) {
        fs::create_directories(outside_);
        thread_ = std::thread([this] {
            for (int i = 0; !stop_; ++i) {
                const std::string name = i % 3 == 2 ? "notes.txt" : "arrived " + std::to_string(i) + ".txt";
                const std::string bytes = "the client's file " + std::to_string(i);
                bool there = false;
                if (i % 3 == 0) {
                    there = writeAsAClient(folder_ / name, bytes);
                } else if (writeAsAClient(outside_ / name, bytes)) {
                    there = ::rename((outside_ / name).c_str(), (folder_ / name).c_str()) == 0;
                }
                const std::string older = "arrived " + std::to_string(i - 2) + ".txt";
                const bool deleting = i % 3 == 2 && ::unlink((folder_ / older).c_str()) == 0;
                // At a sync client's pace: a delivery run against thousands of files a second
                // would spend its time on them, not on what is tried here.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::scoped_lock lock(mutex_);
                if (there) arrived_[name] = bytes;
                if (deleting) {
                    arrived_.erase(older);
                    deleted_.insert(older);
                }
            }
        });
    }
    ~ArrivingFiles() { finish(); }

    std::size_t count() {
        std::scoped_lock lock(mutex_);
        return arrived_.size() + deleted_.size();
    }
    std::map<std::string, std::string> finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return arrived_;
    }
    /// Once finished: every file as the client left it, and what it deleted still gone.
    void expectAsLeft() const {
        for (const auto& [name, bytes] : arrived_)
            EXPECT_EQ(readBytes(folder_ / name), bytes) << name;
        for (const auto& name : deleted_)
            EXPECT_FALSE(fs::exists(folder_ / name)) << name << " came back";
    }
    /// The names it left in the folder.
    std::set<std::string> names() const {
        std::set<std::string> names;
        for (const auto& [name, bytes] : arrived_)
            names.insert(name);
        return names;
    }

private:
    fs::path folder_, outside_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, std::string> arrived_;
    std::set<std::string> deleted_;
    std::thread thread_;
};

// Waits until the strace log at `log` says its child stood still.
bool stoppedPerLog(const fs::path& log) {
    return SupportTest::eventually(
        [&] {
            // strace writes the log while this reads it: a read that fails is tried again.
            try {
                return fs::exists(log) && readBytes(log).find("stopped by SIGSTOP") != std::string::npos;
            } catch (const std::ios_base::failure&) {
                return false;
            }
        },
        std::chrono::minutes(2));
}

} // namespace

namespace {

// The names in `folder` that are this system's own temporaries.
bool oursByName(const std::string& name) {
    return Support::TemporaryName::isOurs(name);
}

// What a kill may leave at `content` and what is true of it at every instant: a present
// "delivery.kelo" is one whole delivery (the client's names and our own temporaries aside); where
// none is, the place is absent, was never delivered to, or the engineer's record holds a delivery
// interrupted there. The run whose delivery is there, "interrupted", or "nothing".
std::string judgedAfterAKill(const fs::path& content, const std::set<std::string>& clients, bool deliveredBefore) {
    if (!fs::exists(content)) return "nothing";
    std::set<std::string> ignored = clients;
    for (const auto& name : namesIn(content))
        if (oursByName(name)) ignored.insert(name);
    if (fs::exists(content / "delivery.kelo")) {
        const auto whole = wholeDelivery(content, ignored);
        EXPECT_TRUE(whole.has_value()) << "a delivery document stands beside what it does not name";
        return whole.value_or("torn");
    }
    if (ledger().read(keyAt(content.string()))) return "interrupted";
    EXPECT_FALSE(deliveredBefore) << "the replaced delivery's document went with no record of the delivery";
    return "nothing";
}

} // namespace

// A delivery killed at each step it takes (every rename and every entry removed, one kill per run
// of the child), into a folder and into the root, on a drive with rename flags and
// one without, while a client writes there (new files, saves by rename, deletions): right after
// each kill a present "delivery.kelo" is whole and stands beside no other print of ours, and
// where none is the lock file marks the delivery interrupted; the client's files are as they left
// them. The next start finishes what was interrupted, and the next delivery is whole with nothing
// of ours and nothing of the replaced run left. A zip keeps its old archive or has the new one.
TEST(DeliveryEngine, KilledAtEveryStepTheDestinationHoldsOneWholeDelivery) {
    TwoRuns r(20000);
    const auto zips = r.scratch / "Zips", order = r.scratch / "order.json";
    const auto archive = zips / "Night Drive - 2026-03-14.zip";
    struct Case {
        const char* name;
        bool zip, earlier, root; // a zip; the first run delivered before; an empty pattern
        std::vector<std::string> drive, steps;
    };
    // The renames and removals are the steps that change what a place holds; a kill among the
    // writes or folders made before them leaves what a kill before the first rename leaves.
    const std::vector<std::string> allSteps{"rename,renameat,renameat2", "unlink,unlinkat,rmdir"};
    const std::vector<std::string> noFlags{"renameat2:error=EINVAL"};
    const Case cases[] = {
        {"folder, first delivery", false, false, false, {}, allSteps},
        {"folder, replace", false, true, false, {}, allSteps},
        {"root, replace", false, true, true, {}, allSteps},
        {"folder, replace, no rename flags", false, true, false, noFlags, {"rename", "renameat", "unlink,unlinkat"}},
        {"zip, first delivery", true, false, false, {}, {"rename,renameat,renameat2", "unlink,unlinkat,rmdir"}},
        {"zip, replace", true, true, false, {}, {"rename,renameat,renameat2", "unlink,unlinkat,rmdir"}},
    };
    const auto zipHolds = [&]() -> std::optional<std::string> {
        if (!fs::exists(archive)) return std::nullopt;
        const auto unpacked = r.scratch / "unpacked";
        fs::remove_all(unpacked);
        if (unzip({"-q", archive.string(), "-d", unpacked.string()}).status != 0) return "torn";
        return wholeDelivery(unpacked / "Night Drive");
    };
    ::setenv("TMPDIR", r.scratch.path().c_str(), 1);
    // Each case's kinds of step are the table's units, which ctest runs in shares side by side.
    const SupportTest::TableShare share;
    std::size_t unit = 0;
    int kills = 0;
    for (const Case& c : cases) {
        const auto out = r.scratch / "Out";
        const auto content = c.root ? out : out / "Delivery";
        const std::string pattern = c.root ? "" : "Delivery";
        std::map<std::string, int> left;
        for (const auto& step : c.steps) {
            if (!share.takes(unit++)) continue;
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(c.name) + ", " + step + " #" + std::to_string(n));
                ASSERT_LT(n, 400) << "the delivery never ran to its end";
                fs::remove_all(out);
                fs::remove_all(zips);
                fs::create_directories(out);
                fs::create_directories(zips);
                if (c.earlier) {
                    if (c.zip)
                        DeliveryEngine::deliverToZip(ledger(), r.first, zips.string(), false);
                    else
                        DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), pattern, r.context, false);
                }
                if (!c.zip && c.earlier) plantPersonsFiles(content);
                writeOrder(order, r.second, c.zip, c.zip ? zips : out, pattern);
                std::optional<ArrivingFiles> client;
                if (!c.zip && fs::exists(content)) client.emplace(content, r.scratch / "Outside");
                CommandResult child;
                if (c.drive.empty()) {
                    child = runKilledAtCall(step, n, {deliveryChild.string(), order.string()},
                                            {{"TMPDIR", r.scratch.path().string()}});
                } else {
                    // A drive that cannot do a call: strace makes it fail as well.
                    std::vector<std::string> arguments{"strace", "-f", "-o", "/dev/null", "-e", "trace=" + step, "-e",
                                                       "inject=" + step + ":signal=SIGKILL:when=" + std::to_string(n)};
                    for (const auto& injection : c.drive)
                        arguments.insert(arguments.end(), {"-e", "inject=" + injection});
                    arguments.insert(arguments.end(), {deliveryChild.string(), order.string()});
                    child = run(arguments, {{"TMPDIR", r.scratch.path().string()}});
                }
                std::set<std::string> clients = personsFiles;
                if (client) {
                    client->finish();
                    client->expectAsLeft();
                    const auto names = client->names();
                    clients.insert(names.begin(), names.end());
                }
                if (child.status == 0) break; // the delivery ran past its n-th such step
                ASSERT_EQ(child.status, -1) << child.errors;
                ++kills;
                if (c.zip) {
                    const auto there = zipHolds();
                    EXPECT_TRUE(there == (c.earlier ? std::optional<std::string>(r.first.id) : std::nullopt) ||
                                there == r.second.id)
                        << there.value_or("no archive");
                    ++left[there == r.second.id ? "new" : "old"];
                } else {
                    ++left[judgedAfterAKill(content, clients, c.earlier)];
                    if (c.earlier) expectPersonsFiles(content);
                    // What the app's start does with what its record holds: one run's delivery
                    // whole, with its document.
                    DeliveryEngine::recover(ledger());
                    const auto afterStart = judgedAfterAKill(content, clients, c.earlier);
                    if (c.earlier) {
                        EXPECT_TRUE(afterStart == r.first.id || afterStart == r.second.id) << afterStart;
                    } else {
                        EXPECT_TRUE(afterStart == "nothing" || afterStart == r.second.id) << afterStart;
                    }
                    EXPECT_FALSE(ledger().read(keyAt(content.string())));
                    EXPECT_EQ(leftoversIn(content), 0);
                }
                // Run again, the delivery completes and sweeps what the kill left.
                if (c.zip)
                    DeliveryEngine::deliverToZip(ledger(), r.second, zips.string(), false, DeliveryEngine::Clash::replace);
                else
                    DeliveryEngine::deliverToFolder(ledger(), r.second, out.string(), pattern, r.context, false,
                                                    DeliveryEngine::Clash::replace);
                if (c.zip) {
                    EXPECT_EQ(zipHolds(), r.second.id);
                    EXPECT_EQ(leftoversIn(zips), 0);
                    continue;
                }
                EXPECT_EQ(wholeDelivery(content, clients), r.second.id);
                EXPECT_FALSE(fs::exists(content / "TV Mix.wav")) << "a print of the replaced run stayed";
                EXPECT_EQ(leftoversIn(out) + leftoversIn(content), 0);
                if (c.earlier) expectPersonsFiles(content);
            }
        }
        std::string figures;
        for (const auto& [what, count] : left)
            figures += " " + what + ": " + std::to_string(count) + ";";
        std::cout << "[ killed   ] " << c.name << ":" << figures << "\n";
    }
    if (const auto all = share.whole(kills)) {
        EXPECT_GT(*all, 40);
    }
    EXPECT_EQ(leftoversIn(TessalyCore::ZipStaging::parent().path()), 0);
    ::unsetenv("TMPDIR");
}

// A Replace killed at each rename it makes, its record then forgotten (Forget in the window, or
// `tessaly-road --forget`): what it left is Tessaly's own, proven by what the engineer's state
// folder keeps of the forgotten delivery. The next Replace, of the same run or of a third, into a
// folder, the root or a zip, ends with that run's delivery whole: no document beside a print of
// ours it does not name, nothing of ours left hidden (an archive's temporary included), a person's
// files as they were.
TEST(DeliveryEngine, AForgottenKilledReplaceIsTakenAwayByTheNextReplace) {
    TwoRuns r(20000);
    PrintRun third = r.second;
    third.id = "C-RUN";
    third.startedAt = "2026-03-14T23:30:00Z"; // the same day: the same archive name
    const auto c = r.scratch / "Prints C";
    fs::create_directories(c);
    third.directory = c.string();
    third.receipts = {print(c, "Master", "Master.wav", 20002, true)};
    const auto zips = r.scratch / "Zips", order = r.scratch / "order.json";
    const auto archive = zips / "Night Drive - 2026-03-14.zip";
    struct Case {
        const char* name;
        bool zip, root;
        const PrintRun* then;
    };
    const Case cases[] = {
        {"folder, the same run", false, false, &r.second}, {"folder, a third run", false, false, &third},
        {"root, the same run", false, true, &r.second},    {"root, a third run", false, true, &third},
        {"zip, the same run", true, false, &r.second},     {"zip, a third run", true, false, &third},
    };
    ::setenv("TMPDIR", r.scratch.path().c_str(), 1);
    // Whatever ends the test, the tests after it find the folder for temporaries they had.
    const struct Unset {
        ~Unset() { ::unsetenv("TMPDIR"); }
    } unset;
    const SupportTest::TableShare share;
    std::size_t unit = 0;
    int kills = 0;
    for (const Case& k : cases) {
        if (!share.takes(unit++)) continue;
        const auto out = r.scratch / "Out";
        const auto content = k.root ? out : out / "Delivery";
        const std::string pattern = k.root ? "" : "Delivery";
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(k.name) + ", rename #" + std::to_string(n));
            ASSERT_LT(n, 400) << "the delivery never ran to its end";
            fs::remove_all(out);
            fs::remove_all(zips);
            fs::create_directories(out);
            fs::create_directories(zips);
            if (k.zip) {
                DeliveryEngine::deliverToZip(ledger(), r.first, zips.string(), false);
            } else {
                DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), pattern, r.context, false);
                plantPersonsFiles(content);
            }
            writeOrder(order, r.second, k.zip, k.zip ? zips : out, pattern);
            const auto child = runKilledAtCall("rename,renameat,renameat2", n, {deliveryChild.string(), order.string()},
                                               {{"TMPDIR", r.scratch.path().string()}});
            if (child.status == 0) break; // the Replace ran past its n-th rename
            ASSERT_EQ(child.status, -1) << child.errors;
            ++kills;
            const std::string place = k.zip ? archive.string() : content.string();
            if (ledger().read(keyAt(place))) {
                ASSERT_TRUE(DeliveryRecovery::forget(ledger(), place).forgotten);
            }
            if (k.zip) {
                DeliveryEngine::deliverToZip(ledger(), *k.then, zips.string(), false, DeliveryEngine::Clash::replace);
                const auto unpacked = r.scratch / "unpacked";
                fs::remove_all(unpacked);
                ASSERT_EQ(unzip({"-q", archive.string(), "-d", unpacked.string()}).status, 0);
                EXPECT_EQ(wholeDelivery(unpacked / "Night Drive"), k.then->id);
                EXPECT_EQ(leftoversIn(zips), 0) << "a temporary of the forgotten delivery stays beside the archive";
                continue;
            }
            DeliveryEngine::deliverToFolder(ledger(), *k.then, out.string(), pattern, r.context, false,
                                            DeliveryEngine::Clash::replace);
            EXPECT_EQ(wholeDelivery(content, personsFiles), k.then->id)
                << "a delivery document stands beside what it does not name";
            EXPECT_EQ(leftoversIn(content), 0) << "a staging folder of ours stays hidden";
            expectPersonsFiles(content);
            EXPECT_FALSE(ledger().read(keyAt(content.string())));
        }
    }
    if (const auto all = share.whole(kills)) {
        EXPECT_GT(*all, 20);
    }
}

// A client writes in the content folder throughout a Replace of large prints (new files, saves by
// temp-then-rename, deletions), and a batch while the delivery stands still before its first
// placing step: every file stays as the client left it, on a drive with rename flags and one
// without. A sync client that saves its edit of a print the delivery replaces stops the delivery,
// which says what changed: the edit stays under its name, no "delivery.kelo" claims the place,
// and the next start takes back what was staged and says so.
TEST(DeliveryEngine, FilesArrivingDuringAReplaceAreNeverLost) {
    TwoRuns r(32u << 20);
    const auto out = r.scratch / "Out", content = out / "Delivery", order = r.scratch / "order.json";
    const auto log = r.scratch / "strace.log";
    struct Case {
        const char* name;
        std::vector<std::string> drive; // what the drive cannot do
        const char* stop;               // the first placing step
        bool editAPrint;
    };
    const Case cases[] = {
        {"a drive with rename flags", {}, "renameat2", false},
        {"a drive without rename flags", {"renameat2:error=EINVAL"}, "linkat", false},
        {"a print edited meanwhile", {}, "renameat2", true},
    };
    writeOrder(order, r.second, false, out);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::remove(log);
        DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
        plantPersonsFiles(content);
        ArrivingFiles arriving(content, r.scratch / "Outside");
        std::vector<std::string> arguments{"strace", "-f", "-o", log.string(), "-e",
                                           std::string("trace=renameat,renameat2,linkat"), "-e",
                                           std::string("inject=") + c.stop + ":signal=SIGSTOP:when=1"};
        for (const auto& injection : c.drive)
            arguments.insert(arguments.end(), {"-e", "inject=" + injection});
        arguments.insert(arguments.end(), {deliveryChild.string(), order.string()});
        const fs::path childErrors = r.scratch / "child.err";
        // The client writes throughout: the child is spawned, never forked.
        const pid_t tracer =
            SupportTest::ProgramStart{arguments, {{"TMPDIR", r.scratch.path().string()}}, {}, childErrors}.spawn();
        ASSERT_GT(tracer, 0);
        const bool stopped = stoppedPerLog(log);
        std::size_t whileStill = 0;
        if (stopped) {
            const std::size_t before = arriving.count();
            SupportTest::eventually([&] { return arriving.count() >= before + 20; }, std::chrono::minutes(1));
            whileStill = arriving.count() - before;
            if (c.editAPrint) {
                writeBytes(r.scratch / "Outside" / "edit", "the client's edit");
                fs::rename(r.scratch / "Outside" / "edit", content / "Master.wav");
            }
        }
        int status = 0;
        const bool ended = continuedToItsEnd(tracer, status);
        arriving.finish();
        ASSERT_TRUE(stopped) << "the delivery never stood still; it said: "
                             << (fs::exists(childErrors) ? readBytes(childErrors) : "nothing");
        ASSERT_TRUE(ended) << "the delivery never ended";
        std::cout << "[ arrived  ] " << c.name << ": " << arriving.count() << " files written or deleted, "
                  << whileStill << " while the delivery stood still\n";
        EXPECT_GE(whileStill, 20u);
        arriving.expectAsLeft();
        expectPersonsFiles(content);
        std::set<std::string> besides = personsFiles;
        const auto names = arriving.names();
        besides.insert(names.begin(), names.end());
        if (!c.editAPrint) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readBytes(childErrors);
            EXPECT_EQ(wholeDelivery(content, besides), r.second.id);
            EXPECT_EQ(leftoversIn(out) + leftoversIn(content), 0);
            continue;
        }
        // The client's edit holds a name both deliveries need: the replaced delivery cannot be put
        // back whole, nor the new one finished. Nothing claims the place and the record stays,
        // naming the file.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const std::string errors = readBytes(childErrors);
        EXPECT_NE(errors.find("'Master.wav' in '" + content.string() + "' is not a file of this delivery or of the "
                              "one it replaces"),
                  std::string::npos)
            << errors;
        // What it promises holds only once the file is moved away, and it says so.
        EXPECT_NE(errors.find("could not be taken back: 'Master.wav' cannot go back there. Tessaly keeps its record "
                              "of it, and nothing else goes there until it is carried out: move away what holds "
                              "those names, then"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(readBytes(content / "Master.wav"), "the client's edit");
        EXPECT_FALSE(fs::exists(content / "delivery.kelo"));
        EXPECT_TRUE(ledger().read(keyAt(content.string())));
        auto lines = DeliveryEngine::recover(ledger());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines.front().find("can be neither finished"), std::string::npos) << lines.front();
        EXPECT_NE(lines.front().find("'Master.wav' cannot go back there"), std::string::npos) << lines.front();
        EXPECT_EQ(readBytes(content / "Master.wav"), "the client's edit");
        EXPECT_FALSE(fs::exists(content / "delivery.kelo"));
        // Once the engineer moves the edit away, the next start finishes the new delivery whole.
        fs::rename(content / "Master.wav", r.scratch / "Outside" / "the edit");
        lines = DeliveryEngine::recover(ledger());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.front(), "finished the delivery of run B-RUN into '" + content.string() +
                                     "', which was interrupted");
        std::set<std::string> kept = besides;
        kept.erase("Master.wav");
        EXPECT_EQ(wholeDelivery(content, kept), r.second.id);
        EXPECT_EQ(leftoversIn(content), 0);
        EXPECT_FALSE(ledger().read(keyAt(content.string())));
        arriving.expectAsLeft();
    }
}

// One delivery at a time in a place. While another holds the place's lock, a delivery says so at
// once and writes nothing; deliveries of two runs racing for one place, as threads and as
// processes, end with one whole delivery there, and each that lost says why.
TEST(DeliveryEngine, OneDeliveryAtATimeInAPlace) {
    TwoRuns r(20000);
    const auto out = r.scratch / "Out", content = out / "Delivery";
    DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
    {
        const auto held = ledger().hold(keyAt(content.string()), content.string());
        const auto before = snapshot(content);
        const auto refused = deliveryErrorOf([&] {
            DeliveryEngine::deliverToFolder(ledger(), r.second, out.string(), "Delivery", r.context, false,
                                            DeliveryEngine::Clash::replace);
        });
        EXPECT_EQ(refused.description(), "another delivery is under way in '" + content.string() + "'");
        EXPECT_EQ(snapshot(content), before);
    }
    const auto lostWell = [&](const std::string& why) {
        return why == "another delivery is under way in '" + content.string() + "'" ||
               why == "another delivery took '" + content.string() + "' meanwhile; it stays as it is";
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("threads, round " + std::to_string(round));
        std::vector<std::thread> threads;
        std::mutex mutex;
        std::vector<std::string> failures;
        int delivered = 0;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                try {
                    DeliveryEngine::deliverToFolder(ledger(), i % 2 ? r.second : r.first, out.string(), "Delivery", r.context,
                                                    false, DeliveryEngine::Clash::replace);
                    std::scoped_lock lock(mutex);
                    ++delivered;
                } catch (const DeliveryError& error) {
                    std::scoped_lock lock(mutex);
                    failures.push_back(error.description());
                }
            });
        for (auto& thread : threads)
            thread.join();
        EXPECT_GE(delivered, 1);
        for (const auto& why : failures)
            EXPECT_TRUE(lostWell(why)) << why;
        const auto there = wholeDelivery(content);
        EXPECT_TRUE(there == r.first.id || there == r.second.id) << there.value_or("no whole delivery");
    }
    // Two programs, as the road beside the app.
    const auto orderA = r.scratch / "a.json", orderB = r.scratch / "b.json";
    writeOrder(orderA, r.first, false, out);
    writeOrder(orderB, r.second, false, out);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("processes, round " + std::to_string(round));
        std::optional<CommandResult> a, b;
        std::thread other([&] { b = run({deliveryChild.string(), orderB.string()}); });
        a = run({deliveryChild.string(), orderA.string()});
        other.join();
        EXPECT_TRUE(a->status == 0 || b->status == 0);
        for (const auto& result : {*a, *b})
            if (result.status != 0) {
                std::string why = result.errors;
                while (!why.empty() && why.back() == '\n')
                    why.pop_back();
                EXPECT_TRUE(lostWell(why)) << why;
            }
        const auto there = wholeDelivery(content);
        EXPECT_TRUE(there == r.first.id || there == r.second.id) << there.value_or("no whole delivery");
        EXPECT_EQ(leftoversIn(content) + leftoversIn(out), 0);
    }
}

namespace {
void renumbered(const fs::path& folder);
} // namespace

// A delivery stopped after it began to place its files is finished forward by the next start from
// what the engineer's record says and its staged copies, proven by their bytes whatever inodes a
// drive mounted again gives them: the new delivery whole, the replaced one gone, a person's files
// kept. Where a staged copy is not whole, the replaced delivery is put back whole.
TEST(DeliveryEngine, AnInterruptedDeliveryIsFinishedForwardOrTakenBack) {
    TwoRuns r(20000);
    const auto out = r.scratch / "Out", content = out / "Delivery", order = r.scratch / "order.json";
    writeOrder(order, r.second, false, out);
    struct Case {
        const char* name;
        bool damaged;     // a staged copy is not whole
        bool afresh;      // the drive comes back numbering its files afresh
        bool blocked;     // a client's file was saved under a name the new delivery needs
        bool modeless = false; // the drive keeps no modes (exFAT, FAT): every folder shows 0777
        bool savedOver = false; // a client saved over the print both runs bring (Instrumental)
    };
    const Case cases[] = {
        {"staged copies whole", false, false, false},
        {"a staged copy damaged", true, false, false},
        {"staged copies whole, the drive numbering its files afresh", false, true, false},
        {"a staged copy damaged, the drive numbering its files afresh", true, true, false},
        {"a client's file under a new print's name", false, false, true},
        {"staged copies whole on a drive that keeps no modes", false, true, false, true},
        {"a client's save over the print both runs bring", false, false, false, false, true},
    };
    // The lines name each run as the caller does, the replaced one too.
    const auto named = [](const std::string& runId) {
        return runId == "A-RUN" ? std::string("the first run") : "the run " + runId;
    };
    const std::string taken = "the delivery of the run B-RUN into '" + content.string() +
                              "' was interrupted and cannot be finished (";
    const std::string back = "); it was taken back: '" + content.string() + "' holds the delivery of the first run again, whole";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
        plantPersonsFiles(content);
        // Killed at its third rename in the place: the replaced document left, the new Master went
        // in by an exchange, and the old one waits in the staging folder.
        const auto killed = run({"strace", "-f", "-o", "/dev/null", "-e", "trace=renameat2", "-e",
                                 "inject=renameat2:signal=SIGKILL:when=3", deliveryChild.string(), order.string()},
                                {{"TMPDIR", r.scratch.path().string()}});
        ASSERT_EQ(killed.status, -1) << killed.errors;
        EXPECT_FALSE(fs::exists(content / "delivery.kelo"));
        EXPECT_TRUE(ledger().read(keyAt(content.string())));
        fs::path staged;
        for (const auto& entry : fs::directory_iterator(content))
            if (Support::TemporaryName::isOurs(entry.path().filename().string(), FolderPlacement::stagingKind))
                staged = entry.path();
        ASSERT_FALSE(staged.empty());
        if (c.damaged) writeBytes(staged / "in" / "Radio Edit.wav", "not the print");
        if (c.blocked) writeBytes(content / "Radio Edit.wav", "the client's radio edit");
        if (c.savedOver) writeBytes(content / "Instrumental.wav", "the client's instrumental");
        if (c.modeless)
            for (const auto& folder : {staged, staged / "in", staged / "out"})
                fs::permissions(folder, fs::perms::all);
        // Mounted again, every file has another inode: only its bytes tell what it is.
        if (c.afresh) renumbered(content);
        const auto lines = DeliveryEngine::recover(ledger(), {}, named);
        ASSERT_EQ(lines.size(), 1u);
        expectPersonsFiles(content);
        EXPECT_EQ(leftoversIn(content), 0);
        EXPECT_FALSE(ledger().read(keyAt(content.string())));
        if (c.blocked) {
            EXPECT_EQ(lines.front(), taken + "'Radio Edit.wav' in '" + content.string() +
                                         "' is not a file of this delivery or of the one it replaces, and this "
                                         "delivery needs its name; it stays as it is: move it away, then deliver "
                                         "again" + back);
            std::set<std::string> kept = personsFiles;
            kept.insert("Radio Edit.wav");
            EXPECT_EQ(wholeDelivery(content, kept), r.first.id);
            EXPECT_EQ(readBytes(content / "Radio Edit.wav"), "the client's radio edit");
        } else if (c.savedOver) {
            // Neither document goes in over it: the first run's files are back but for its
            // document and that print's receipt document, the client's file as they saved it.
            const std::string bytes = "other bytes (SHA-256 " +
                                      SHA256::hex(std::string("the client's instrumental")).substr(0, 8) +
                                      "\u2026) than the print its document names (" +
                                      r.first.receipts[1].sha256.substr(0, 8) + "\u2026)";
            EXPECT_EQ(lines.front(),
                      taken + "'Instrumental.wav' in '" + content.string() + "' holds " + bytes +
                          ": it was saved over while the delivery ran. It stays as it is, and no delivery document "
                          "goes in over it); it was taken back: '" + content.string() +
                          "' holds the delivery of the first run again, but without its delivery document, which "
                          "stays out: '" + (content / "Instrumental.wav").string() + "' holds " + bytes +
                          "; the receipt document of that print went with it");
            EXPECT_FALSE(fs::exists(content / "delivery.kelo"));
            EXPECT_FALSE(fs::exists(content / "Instrumental.wav.receipt.kelo"));
            EXPECT_EQ(readBytes(content / "Instrumental.wav"), "the client's instrumental");
            for (const auto& receipt : {r.first.receipts[0], r.first.receipts[2]})
                EXPECT_EQ(sha256sum(content / receipt.file), receipt.sha256) << receipt.file;
        } else if (c.damaged) {
            // Not whole, it cannot go forward: the replaced delivery is put back whole, with its
            // document, and nothing of the new run stays beside it.
            EXPECT_EQ(lines.front(), taken + "the staged copy of '" + (content / "Radio Edit.wav").string() +
                                         "' is not whole" + back);
            EXPECT_EQ(wholeDelivery(content, personsFiles), r.first.id);
        } else {
            EXPECT_EQ(lines.front(), "finished the delivery of the run B-RUN into '" + content.string() +
                                         "', which was interrupted");
            EXPECT_EQ(wholeDelivery(content, personsFiles), r.second.id);
        }
    }
}

// A record kept under the name its place had, where a folder above the place was made a link
// elsewhere since, is named for the engineer and kept; with the folder back, it is carried out.
TEST(DeliveryEngine, AnInterruptedDeliveryWhosePlaceMovedIsNamedAndKept) {
    TwoRuns r(1000);
    const auto root = r.scratch / "Out", aside = r.scratch / "Aside";
    TessalyCoreTest::leaveInterruptedDelivery(ledger(), r.first, root, {"Delivery"});
    fs::rename(root, aside);
    fs::create_directory_symlink(aside, root);
    auto lines = DeliveryEngine::recover(ledger());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("into '" + (root / "Delivery").string() +
                                 "' was interrupted, and a folder above that place was moved or made a link since"),
              std::string::npos)
        << lines.front();
    EXPECT_EQ(ledger().all().size(), 1u);
    EXPECT_FALSE(fs::exists(aside / "Delivery" / "delivery.kelo"));

    fs::remove(root);
    fs::rename(aside, root);
    lines = DeliveryEngine::recover(ledger());
    EXPECT_EQ(lines, std::vector<std::string>{"finished the delivery of run A-RUN into '" +
                                              (root / "Delivery").string() + "', which was interrupted"});
    EXPECT_EQ(wholeDelivery(root / "Delivery"), r.first.id);
    EXPECT_TRUE(ledger().all().empty());
}

// A record is the engineer's only in a folder no one else may write in. In one open to others (a
// shared output folder, one another user made) none is carried out or trusted, the delivery there
// says why and keeps no record of its own; made the engineer's alone again, it is carried out.
TEST(DeliveryEngine, RecordsInAFolderOthersMayWriteInAreNeverCarriedOut) {
    TwoRuns r(1000);
    const auto root = r.scratch / "Out", records = r.scratch / "Records";
    const DeliveryLedger open(records);
    const auto staged = TessalyCoreTest::leaveInterruptedDelivery(open, r.first, root, {"Delivery"});
    ::chmod(records.c_str(), 0777);
    // Each says why and what to do; the words of what to do are the ledger's own.
    const auto upToAdvice = [](const std::string& text) { return text.substr(0, text.find(". Tessaly keeps")); };
    const std::string refused = "cannot use the folder '" + records.string() + "': other users may open it";
    const auto recovered = DeliveryEngine::recover(open);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(upToAdvice(recovered[0]), "the records of deliveries are not read: " + refused);
    EXPECT_TRUE(recovered[0].ends_with("; it stays, and nothing was finished or taken back from it")) << recovered[0];
    EXPECT_TRUE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(root / "Delivery" / "delivery.kelo"));
    EXPECT_EQ(upToAdvice(deliveryErrorOf([&] {
                             DeliveryEngine::deliverToFolder(open, r.second, root.string(), "Delivery", r.context,
                                                             false);
                         }).description()),
              "the records of deliveries are not read: " + refused);
    EXPECT_EQ(upToAdvice(deliveryErrorOf([&] {
                             DeliveryEngine::deliverToFolder(open, r.second, root.string(), "Other", r.context, false);
                         }).description()),
              "the records of deliveries are not read: " + refused);
    EXPECT_FALSE(fs::exists(root / "Other"));
    EXPECT_TRUE(fs::exists(staged));

    ::chmod(records.c_str(), 0700);
    EXPECT_EQ(DeliveryEngine::recover(open),
              std::vector<std::string>{"finished the delivery of run A-RUN into '" + (root / "Delivery").string() +
                                       "', which was interrupted"});
    EXPECT_EQ(wholeDelivery(root / "Delivery"), r.first.id);
    EXPECT_TRUE(open.all().empty());
}

// What others keep in a delivery folder is never moved, copied or entered: a collaborator's note
// and folder in a group-shared folder keep their owner, mode and inode through a first delivery, a
// Replace and a re-delivery; a client's folder nested six hundred levels deep is left as it is.
TEST(DeliveryEngine, WhatOthersKeepInTheFolderIsNeverMovedOrEntered) {
    TwoRuns r(20000);
    const auto out = r.scratch / "Out", content = out / "Delivery";
    fs::create_directories(content);
    const bool root = ::geteuid() == 0;
    if (root) ::chmod(content.c_str(), 02775);
    writeBytes(content / "Notes.txt", "the collaborator's");
    fs::create_directories(content / "References");
    writeBytes(content / "References" / "Ref.wav", "a reference");
    if (root) {
        for (const auto& path : {content / "Notes.txt", content / "References", content / "References" / "Ref.wav"})
            EXPECT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
        ::chmod((content / "Notes.txt").c_str(), 0640);
        ::chmod((content / "References").c_str(), 0750);
    } else {
        std::cout << "[ skipped  ] other owners: not root here, so no file can be another user's\n";
    }
    // A client's folder 600 levels deep, made level by level (its path is longer than a path may be).
    {
        int fd = ::open(content.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(::mkdirat(fd, "Deep", 0755), 0);
        int level = ::openat(fd, "Deep", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        for (int i = 0; i < 600; ++i) {
            ASSERT_EQ(::mkdirat(level, "level", 0755), 0);
            const int next = ::openat(level, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(level);
            level = next;
        }
        const int file = ::openat(level, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(file, "the bottom", 10), 10);
        ::close(file);
        ::close(level);
    }
    const auto facts = [&] {
        std::vector<std::tuple<uid_t, mode_t, ino_t>> all;
        for (const auto& path : {content / "Notes.txt", content / "References", content / "References" / "Ref.wav",
                                 content / "Deep"}) {
            struct stat found {};
            EXPECT_EQ(::lstat(path.c_str(), &found), 0) << path;
            all.emplace_back(found.st_uid, found.st_mode, found.st_ino);
        }
        return all;
    };
    const auto before = facts();
    const std::set<std::string> others{"Notes.txt", "References", "Deep"};
    const auto folder = DeliveryDestination::folder(out.string(), "Delivery");
    EXPECT_THROW(DeliveryEngine::deliver(r.first, folder, r.context, false, nullptr, ledger()), DeliveryError)
        << "a folder of others' files is no free place";
    DeliveryEngine::deliver(r.first, folder, r.context, false, nullptr, ledger(), DeliveryEngine::Clash::replace);
    EXPECT_EQ(wholeDelivery(content, others), r.first.id);
    DeliveryEngine::deliver(r.second, folder, r.context, false, nullptr, ledger(), DeliveryEngine::Clash::replace);
    EXPECT_EQ(wholeDelivery(content, others), r.second.id);
    DeliveryEngine::deliver(r.second, folder, r.context, false, nullptr, ledger());
    EXPECT_EQ(wholeDelivery(content, others), r.second.id);
    EXPECT_EQ(facts(), before);
    EXPECT_EQ(readBytes(content / "Notes.txt"), "the collaborator's");
    fs::path bottom = content / "Deep";
    const int deep = ::open(bottom.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int level = deep;
    for (int i = 0; i < 600 && level >= 0; ++i) {
        const int next = ::openat(level, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(level);
        level = next;
    }
    ASSERT_GE(level, 0);
    struct stat found {};
    EXPECT_EQ(::fstatat(level, "bottom.txt", &found, 0), 0);
    EXPECT_EQ(found.st_size, 10);
    ::close(level);
}
namespace {

// A tmpfs mounted at `folder`, as the top of a drive, in the test's own mount table; unmounted at
// the end, and gone with the table however the test ends. Where this machine cannot mount,
// `missing` says why.
class MountedDrive {
public:
    MountedDrive(const SupportTest::PrivateMounts& table, const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder_);
        if (!table.made()) {
            missing = "this process cannot have a mount table of its own (it needs to run as root)";
            return;
        }
        try {
            const auto mounted = run({"mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", folder_.string()});
            if (mounted.status == 0)
                mounted_ = true;
            else
                missing = mounted.errors;
        } catch (const std::exception& error) {
            missing = error.what();
        }
    }
    ~MountedDrive() {
        if (mounted_) run({"umount", folder_.string()});
    }
    MountedDrive(const MountedDrive&) = delete;
    MountedDrive& operator=(const MountedDrive&) = delete;
    std::string missing;

private:
    fs::path folder_;
    bool mounted_ = false;
};

} // namespace

// An empty pattern delivers into the root itself, whatever the root is: the top of a drive (a
// mount point) or a link to a folder, which cannot be swapped. It goes file by file: a first
// delivery, then a Replace that removes only the replaced delivery's files, a person's files
// staying, nothing of ours left.
TEST(DeliveryEngine, AnEmptyPatternDeliversIntoARootThatCannotBeSwapped) {
    const SupportTest::PrivateMounts mounts;
    TwoRuns r(20000);
    struct Case {
        const char* name;
        bool mount; // else a link to a folder
    };
    const Case cases[] = {{"the top of a drive", true}, {"a link to a folder", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = r.scratch / (c.mount ? "Drive" : "Linked"), target = r.scratch / "Target";
        std::optional<MountedDrive> drive;
        if (c.mount) {
            drive.emplace(mounts, root);
            if (!drive->missing.empty()) {
                std::cout << "[ skipped  ] no tmpfs can be mounted here: " << drive->missing << "\n";
                continue;
            }
        } else {
            fs::create_directories(target);
            fs::create_symlink(target, root);
        }
        const auto folder = DeliveryDestination::folder(root.string(), "");
        const auto first = DeliveryEngine::deliver(r.first, folder, r.context, false, nullptr, ledger());
        EXPECT_EQ(first.paths.back(), (root / "delivery.kelo").string());
        EXPECT_EQ(wholeDelivery(root), r.first.id);
        plantPersonsFiles(root);
        writeBytes(root / "TV Mix.wav.notes", "a person's");
        const auto replaced =
            DeliveryEngine::deliver(r.second, folder, r.context, false, nullptr, ledger(), DeliveryEngine::Clash::replace);
        EXPECT_EQ(replaced.paths.back(), (root / "delivery.kelo").string());
        EXPECT_TRUE(replaced.finished.empty());
        // The Replace's account, which the road says: what it took away, and the person's files it left.
        ASSERT_TRUE(replaced.account);
        EXPECT_TRUE(replaced.account->starts_with("Replace in '" + root.string() + "' took away 'TV Mix.wav'"))
            << *replaced.account;
        EXPECT_NE(replaced.account->find("'TV Mix.wav.notes'"), std::string::npos) << *replaced.account;
        EXPECT_EQ(wholeDelivery(root, {".notes.backup", "Stems", "TV Mix.wav.notes"}), r.second.id);
        expectPersonsFiles(root);
        EXPECT_EQ(readBytes(root / "TV Mix.wav.notes"), "a person's");
        EXPECT_EQ(leftoversIn(root), 0);
        if (!c.mount) {
            EXPECT_TRUE(fs::is_symlink(root));
            EXPECT_EQ(wholeDelivery(target, {".notes.backup", "Stems", "TV Mix.wav.notes"}), r.second.id);
        }
    }
}

// A level below the root swapped for a link to a folder elsewhere, by a thread that does it when
// inotify shows the delivery at work there (its place made; the delivery stands still until the
// swap is done), carries nothing elsewhere: the delivery works in the folder it opened, whole,
// and says where that folder went.
TEST(DeliveryEngine, ALevelSwappedForALinkWhileDeliveringCarriesNothingElsewhere) {
    struct Case {
        const char* name;
        const char* pattern;
        const char* swapped; // the level swapped, below the root
        const char* watched; // where the delivery is seen at work
    };
    const Case cases[] = {
        {"the folder holding the place", "{client}/{date}", "C", "C"},
        {"a level above it", "{client}/{artist}/{date}", "C", "C/A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRuns r(1u << 20);
        const auto root = r.scratch / "Out", elsewhere = r.scratch / "Elsewhere", moved = r.scratch / "Moved";
        const auto order = r.scratch / "order.json", log = r.scratch / "strace.log";
        fs::create_directories(root / c.watched);
        fs::create_directories(elsewhere / c.watched);
        writeBytes(order, nlohmann::json{{"kind", "folder"},
                                         {"root", root.string()},
                                         {"pattern", c.pattern},
                                         {"clash", "refuse"},
                                         // A ledger of its own, whose records are looked at.
                                         {"ledger", (r.scratch / "ledger").string()},
                                         {"run", nlohmann::json::parse(r.second.jsonText())}}
                              .dump());
        // Made beforehand, so that the folders the delivery makes are the only ones it counts.
        for (const char* level : {"", "locks"}) {
            fs::create_directories(r.scratch / "ledger" / level);
            fs::permissions(r.scratch / "ledger" / level, fs::perms::owner_all);
        }
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, (root / c.watched).c_str(), IN_CREATE), 0);
        std::atomic<bool> swapped{false}, done{false};
        std::thread swapper([&] {
            alignas(struct inotify_event) char buffer[4096];
            while (!done) {
                struct pollfd ready {watch, POLLIN, 0};
                if (::poll(&ready, 1, 100) <= 0) continue;
                const ssize_t got = ::read(watch, buffer, sizeof buffer);
                if (got <= 0) return;
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                    at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                    if (event->len == 0 || std::string_view(event->name) != "2026-03-14") continue;
                    std::error_code error;
                    fs::rename(root / c.swapped, moved, error);
                    if (!error) fs::create_directory_symlink(elsewhere / c.swapped, root / c.swapped, error);
                    swapped = !error;
                    return;
                }
            }
        });
        // The delivery stands still once it made its place, before it makes its staging folder
        // there (its second folder made relative to a level), until continued.
        // The swapping thread runs meanwhile: the child is spawned, never forked.
        const pid_t tracer = SupportTest::ProgramStart{{"strace", "-f", "-o", log.string(), "-e", "trace=mkdirat", "-e",
                                                        "inject=mkdirat:signal=SIGSTOP:when=2", deliveryChild.string(),
                                                        order.string()},
                                                       {{"TMPDIR", r.scratch.path().string()}},
                                                       r.scratch / "child.said",
                                                       r.scratch / "child.errors"}
                                 .spawn();
        ASSERT_GT(tracer, 0);
        const bool stopped = stoppedPerLog(log);
        const bool swappedInTime = SupportTest::eventually([&] { return swapped.load(); }, std::chrono::minutes(1));
        int status = 0;
        const bool ended = continuedToItsEnd(tracer, status);
        done = true;
        swapper.join();
        ::close(watch);
        ASSERT_TRUE(stopped) << "the delivery never stood still";
        ASSERT_TRUE(swappedInTime) << "the level was never swapped";
        ASSERT_TRUE(ended) << "the delivery never ended";
        // Nothing reached the link's target; the delivery is whole where the level went, and the
        // engineer is told where that is.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readBytes(r.scratch / "child.errors");
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(elsewhere))
            if (!entry.is_directory()) found.push_back(entry.path());
        EXPECT_TRUE(found.empty()) << found.front();
        const fs::path delivered =
            (moved / fs::path(c.watched).lexically_relative(c.swapped) / "2026-03-14").lexically_normal();
        EXPECT_EQ(wholeDelivery(delivered), r.second.id);
        EXPECT_EQ(readBytes(r.scratch / "child.said"), "'" + (root / c.watched / "2026-03-14").string() +
                                                           "' was moved while the delivery ran: the delivery is "
                                                           "whole in '" + delivered.string() + "'\n");
        // Its record was rewritten and cleared under the key its place was held by, whatever the
        // path leads to since: none is left, stale or under a key nobody holds.
        std::vector<std::string> records;
        for (const auto& entry : DeliveryLedger(r.scratch / "ledger").all())
            records.push_back(entry.file.filename().string() + (entry.record ? "" : ": " + entry.error));
        EXPECT_EQ(records, std::vector<std::string>{});
    }
}

namespace {

// The child delivering `order`, stopped by strace at the `when`-th call of `call`, `meanwhile`
// run while it stands still, then continued to its end: how it ended, what it said on its
// standard error and standard output.
struct Stopped {
    int status = 0;
    std::string errors, said;
    bool stopped = false;
};
Stopped stoppedWhile(const fs::path& order, const fs::path& scratch, const std::string& call, int when,
                     const std::function<void()>& meanwhile, const std::vector<std::string>& injections = {}) {
    const fs::path log = scratch / "stopped.log", errors = scratch / "stopped.err", said = scratch / "stopped.out";
    fs::remove(log);
    // A drive that cannot do a call: strace makes it fail as well, where it traces it.
    std::string traced = call;
    for (const auto& injection : injections)
        traced += "," + injection.substr(0, injection.find(':'));
    std::vector<std::string> arguments{"strace", "-f", "-o", log.string(), "-e", "trace=" + traced, "-e",
                                       "inject=" + call + ":signal=SIGSTOP:when=" + std::to_string(when)};
    for (const auto& injection : injections)
        arguments.insert(arguments.end(), {"-e", "inject=" + injection});
    arguments.insert(arguments.end(), {deliveryChild.string(), order.string()});
    const pid_t tracer = SupportTest::ProgramStart{arguments, {{"TMPDIR", scratch.string()}}, said, errors}.spawn();
    Stopped result;
    if (tracer <= 0) return result;
    result.stopped = stoppedPerLog(log);
    if (result.stopped) meanwhile();
    EXPECT_TRUE(continuedToItsEnd(tracer, result.status)) << "the delivery never ended";
    result.errors = readBytes(errors);
    result.said = readBytes(said);
    return result;
}

// Saves `bytes` under `name` in `folder` as a sync client or an editor does: a temporary beside
// it, then a rename over it. The file has a new inode whatever its bytes.
void savedByRename(const fs::path& folder, const std::string& name, const std::string& bytes) {
    writeBytes(folder / ".sync-temp", bytes);
    fs::rename(folder / ".sync-temp", folder / name);
}

// Every regular file below `folder` written again as a new file with the same bytes, as a drive
// mounted again that numbers its inodes afresh shows them.
void renumbered(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_symlink() && entry.is_regular_file()) files.push_back(entry.path());
    for (const auto& file : files) {
        const auto bytes = readBytes(file);
        const auto mode = fs::status(file).permissions();
        savedByRename(file.parent_path(), file.filename().string(), bytes);
        fs::permissions(file, mode);
    }
}

// Every name below `folder` with the bytes of each file, links as what they point to.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const auto relative = it->path().lexically_relative(folder).string();
        if (it->is_symlink()) tree[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) tree[relative] = readBytes(it->path());
        else tree[relative] = "folder";
    }
    return tree;
}

} // namespace

// What is found in a place is evidence, never an instruction. A staging folder of our name with a
// manifest, a lock file held by no one, another run's document and names that climb out of the
// place ("../up.txt") or through a link in it ("lnk/evil.desktop"), planted as a sync client
// writes (owned by the engineer) or by another member of a shared folder: the start, a plan (the
// click on Deliver) and the next delivery change nothing outside the place, remove and finish
// nothing of it, and the engineer is told what is there.
TEST(DeliveryEngine, APlantedStagingFolderIsEvidenceNeverAnInstruction) {
    for (const bool otherUser : {false, true}) {
        SCOPED_TRACE(otherUser ? "planted by another member" : "planted as a sync client writes");
        if (otherUser && ::geteuid() != 0) {
            std::cout << "[ skipped  ] another member's files need root to be made here\n";
            continue;
        }
        TwoRuns r(20000);
        const auto out = r.scratch / "Out", content = out / "Delivery", autostart = r.scratch / "autostart";
        fs::create_directories(autostart);
        writeBytes(r.scratch / "private.txt", "the engineer's private file");
        DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
        writeBytes(content / "Notes.txt", "the collaborator's notes");
        fs::create_directory_symlink(autostart, content / "lnk");
        const auto planted = content / Support::TemporaryName::make("delivering");
        fs::create_directories(planted / "out");
        writeBytes(planted / "evil.desktop", "[Desktop Entry]\nExec=evil\n");
        writeBytes(planted / "up.txt", "climbed out");
        auto sync = r.first;
        sync.id = "RUN-SYNC";
        writeBytes(planted / "delivery.kelo", sync.deliveryDocument(std::nullopt, ""));
        fs::create_symlink(r.scratch / "private.txt", planted / "out" / "private.txt");
        const auto file = [](const std::string& name, const std::string& digest) {
            return nlohmann::json{{"name", name}, {"sha256", digest}};
        };
        writeBytes(planted / "manifest.json",
                   nlohmann::json{{"runId", "RUN-SYNC"},
                                  {"placed",
                                   {file("../up.txt", sha256sum(planted / "up.txt")),
                                    file("lnk/evil.desktop", sha256sum(planted / "evil.desktop")),
                                    file("Notes.txt", sha256sum(content / "Notes.txt"))}},
                                  {"document", file("delivery.kelo", sha256sum(planted / "delivery.kelo"))},
                                  {"replaced", {file("private.txt", sha256sum(r.scratch / "private.txt"))}}}
                       .dump());
        writeBytes(content / PlaceJudgement::lockName, "");
        if (otherUser) {
            for (const auto& entry : fs::recursive_directory_iterator(planted))
                EXPECT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
            EXPECT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
        }
        const auto plantedTree = treeOf(planted);
        const auto outside = [&] {
            EXPECT_TRUE(fs::is_empty(autostart));
            EXPECT_FALSE(fs::exists(out / "up.txt"));
            EXPECT_EQ(readBytes(r.scratch / "private.txt"), "the engineer's private file");
            EXPECT_EQ(treeOf(planted), plantedTree);
            EXPECT_EQ(readBytes(content / "Notes.txt"), "the collaborator's notes");
        };
        const std::set<std::string> theirs{"Notes.txt", "lnk", planted.filename().string(), PlaceJudgement::lockName};

        // The start: nothing of its own is recorded there, so nothing is done.
        EXPECT_EQ(DeliveryEngine::recover(ledger()), std::vector<std::string>{});
        outside();
        EXPECT_EQ(wholeDelivery(content, theirs), r.first.id);
        // The click on Deliver: the plan reads only, and names what is there.
        const auto plan =
            DeliveryEngine::plan(r.second, DeliveryDestination::folder(out.string(), "Delivery"), r.context, ledger());
        ASSERT_EQ(plan.notes.size(), 1u);
        EXPECT_EQ(plan.notes.front(),
                  "'" + content.string() + "' holds '" + planted.filename().string() +
                      "', named as a temporary of a Tessaly delivery, which no record of yours names" +
                      (otherUser ? " (it belongs to nobody)" : "") +
                      ": another delivery there is under way or was interrupted. It stays as it is; once no "
                      "delivery runs there, remove it by hand if no one needs it");
        ASSERT_TRUE(plan.other);
        EXPECT_EQ(plan.other->runId, r.first.id);
        outside();
        // The next delivery: the answer carries the plan, the planted folder stays as it is.
        const auto outcome = DeliveryEngine::deliver(r.second, plan, false, nullptr, DeliveryEngine::Clash::replace,
                                                     ledger());
        EXPECT_EQ(outcome.finished, plan.notes);
        ASSERT_TRUE(outcome.replaced);
        EXPECT_EQ(*outcome.replaced, (DeliveryRecord::Replaced{r.first.id, content.string()}));
        outside();
        EXPECT_EQ(wholeDelivery(content, theirs), r.second.id);
        for (const auto& line : outcome.finished)
            EXPECT_EQ(line.find("RUN-SYNC"), std::string::npos) << line;
    }
}

// A folder of the engineer's that someone renamed to one of the names this system gives its
// temporaries, in a place or in a delivery root, stays whole through deliveries, a Replace, a
// delivery that fails part-way, and the start.
TEST(DeliveryEngine, AFolderRenamedToOneOfOurNamesStaysWhole) {
    TwoRuns r(20000);
    const auto out = r.scratch / "Out", content = out / "Delivery";
    DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
    std::vector<fs::path> renamed;
    for (const std::string kind : {"staging", "delivering", "partial", "replaced", "export"})
        for (const auto& folder : {out, content}) {
            const auto name = folder / (Support::TemporaryName::make(kind) + (kind == "export" ? ".wav" : ""));
            fs::create_directories(name / "Session Notes");
            writeBytes(name / "Session Notes" / "notes.txt", "the engineer's " + kind);
            renamed.push_back(name);
        }
    const auto expectWhole = [&] {
        for (const auto& name : renamed)
            EXPECT_EQ(readBytes(name / "Session Notes" / "notes.txt").rfind("the engineer's ", 0), 0u) << name;
    };
    std::set<std::string> inPlace;
    for (const auto& name : renamed)
        if (name.parent_path() == content) inPlace.insert(name.filename().string());

    DeliveryEngine::recover(ledger());
    expectWhole();
    // A delivery that fails part-way: a print changed after it was judged, while it is staged.
    auto changed = r.second;
    const auto spoiled = r.scratch / "Prints B" / "Radio Edit.wav";
    const auto before = readBytes(spoiled);
    writeBytes(spoiled, before + "x");
    EXPECT_EQ(deliveryErrorOf([&] {
                  DeliveryEngine::deliverToFolder(ledger(), changed, out.string(), "Delivery", r.context, false,
                                                  DeliveryEngine::Clash::replace);
              }).kind(),
              DeliveryError::Kind::hashMismatch);
    writeBytes(spoiled, before);
    expectWhole();
    EXPECT_EQ(wholeDelivery(content, inPlace), r.first.id);
    DeliveryEngine::deliverToFolder(ledger(), r.second, out.string(), "Delivery", r.context, false,
                                    DeliveryEngine::Clash::replace);
    DeliveryEngine::recover(ledger());
    expectWhole();
    EXPECT_EQ(wholeDelivery(content, inPlace), r.second.id);
}

// Another run delivered between the question and the answer: Replace, carrying what the question
// showed, stops with the words and leaves the newcomer whole; carried unchanged, it replaces the
// very delivery the question named and says which.
TEST(DeliveryEngine, ReplaceReplacesTheDeliveryItsQuestionShowed) {
    TwoRuns r(20000);
    const auto out = r.scratch / "Out", content = out / "Delivery";
    const auto destination = DeliveryDestination::folder(out.string(), "Delivery");
    DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
    const auto question = DeliveryEngine::plan(r.second, destination, r.context, ledger());
    ASSERT_TRUE(question.other);
    EXPECT_EQ(question.other->runId, r.first.id);
    auto third = r.first;
    third.id = "C-RUN";
    third.startedAt = "2026-03-14T23:10:00Z";
    third.receipts[0] = print(r.scratch / "Prints A", "Master", "Master C.wav", 30000, true);
    DeliveryEngine::deliverToFolder(ledger(), third, out.string(), "Delivery", r.context, false,
                                    DeliveryEngine::Clash::replace);
    const auto refused = deliveryErrorOf(
        [&] { DeliveryEngine::deliver(r.second, question, false, nullptr, DeliveryEngine::Clash::replace, ledger()); });
    EXPECT_EQ(refused.description(), "another delivery took '" + content.string() + "' meanwhile; it stays as it is");
    EXPECT_EQ(wholeDelivery(content), third.id);

    const auto again = DeliveryEngine::plan(r.second, destination, r.context, ledger());
    const auto outcome = DeliveryEngine::deliver(r.second, again, false, nullptr, DeliveryEngine::Clash::replace, ledger());
    ASSERT_TRUE(outcome.replaced);
    EXPECT_EQ(outcome.replaced->runId, third.id);
    EXPECT_EQ(wholeDelivery(content), r.second.id);
}

// A place that holds nothing once the Replace question is answered (its drive taken away, or the
// folder moved or removed meanwhile) is said as such, not as another delivery's doing, and nothing
// is written where it was.
TEST(DeliveryEngine, AReplaceWhosePlaceIsGoneSinceTheQuestionSaysSo) {
    TwoRuns r(20000);
    const auto out = r.scratch / "Out", content = out / "Delivery";
    const auto destination = DeliveryDestination::folder(out.string(), "Delivery");
    DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
    const auto question = DeliveryEngine::plan(r.second, destination, r.context, ledger());
    ASSERT_TRUE(question.other);
    fs::rename(out, r.scratch / "Out on the drive taken away");
    const auto refused = deliveryErrorOf(
        [&] { DeliveryEngine::deliver(r.second, question, false, nullptr, DeliveryEngine::Clash::replace, ledger()); });
    EXPECT_EQ(refused.description(),
              "'" + content.string() +
                  "' is no longer there since the question was asked (its drive taken away, or the place moved or "
                  "removed meanwhile): nothing was replaced or written; deliver again once it is back");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(ledger().all().empty());
}

// A sync client that saves the replaced prints again with the same bytes while a Replace runs
// (a new file under the old name) does not leave an old print beside the new document: files are
// the replaced delivery's by their bytes.
TEST(DeliveryEngine, AnIdenticalResaveDuringAReplaceIsStillTheReplacedPrint) {
    TwoRuns r(20000);
    const auto out = r.scratch / "Out", content = out / "Delivery", order = r.scratch / "order.json";
    writeOrder(order, r.second, false, out);
    DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
    const auto stopped = stoppedWhile(order, r.scratch.path(), "renameat2", 1, [&] {
        for (const char* name : {"TV Mix.wav", "Master.wav", "Master.wav.receipt.kelo"})
            savedByRename(content, name, readBytes(content / name));
    });
    ASSERT_TRUE(stopped.stopped);
    EXPECT_TRUE(WIFEXITED(stopped.status) && WEXITSTATUS(stopped.status) == 0) << stopped.errors;
    EXPECT_EQ(wholeDelivery(content), r.second.id);
}

// A drive unmounted lazily while a Replace runs into it (as a desktop's "eject" does when the drive
// is busy) leaves every name on it in place for what holds it open, while its path leads to an
// empty mount folder: the delivery takes itself back there rather than say it delivered what
// no one can reach at that path.
TEST(DeliveryEngine, ADriveUnmountedLazilyDuringAReplaceIsNotDelivered) {
    const SupportTest::PrivateMounts mounts;
    TwoRuns r(20000);
    const auto card = r.scratch / "Card", order = r.scratch / "order.json";
    const MountedDrive drive(mounts, card);
    if (!drive.missing.empty()) GTEST_SKIP() << drive.missing;
    writeOrder(order, r.second, false, card);
    DeliveryEngine::deliverToFolder(ledger(), r.first, card.string(), "Delivery", r.context, false);
    const auto stopped = stoppedWhile(order, r.scratch.path(), "renameat2", 1,
                                      [&] { EXPECT_EQ(run({"umount", "-l", card.string()}).status, 0); });
    ASSERT_TRUE(stopped.stopped);
    EXPECT_FALSE(WIFEXITED(stopped.status) && WEXITSTATUS(stopped.status) == 0) << stopped.said;
    EXPECT_NE(stopped.errors.find("'" + (card / "Delivery").string() +
                                  "' was removed, or its drive taken away, while the delivery ran"),
              std::string::npos)
        << stopped.errors;
    EXPECT_EQ(stopped.said.find("delivered"), std::string::npos) << stopped.said;
    EXPECT_TRUE(fs::is_empty(card));
}

// A client's save over a print both runs bring while a Replace runs, in place, of the same size and
// keeping the file's time: on exFAT through FUSE its size, times, device and inode stay as the
// judgement read them. Each print is read in the place before any document goes in beside it, so
// neither the new delivery document nor the replaced one goes in over it, nor its receipt
// document, and the words name the file and what it holds. On this drive, and on a real exFAT
// drive where one can be mounted.
TEST(DeliveryEngine, APrintSavedOverUnseenDuringAReplaceGetsNoDocument) {
    for (const bool exfat : {false, true}) {
        SCOPED_TRACE(exfat ? "a real exFAT drive through FUSE" : "this drive");
        TwoRuns r(20000);
        std::optional<ExFATDrive> drive;
        fs::path base = r.scratch.path();
        if (exfat) {
            drive.emplace(r.scratch.path());
            if (!drive->missing.empty()) {
                std::cout << "no exFAT drive can be mounted here: " << drive->missing << "\n";
                continue;
            }
            base = drive->path();
        }
        const auto out = base / "Out", content = out / "Delivery", order = r.scratch / "order.json";
        const auto shared = content / "Instrumental.wav";
        writeOrder(order, r.second, false, out);
        DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
        std::string client = readBytes(shared);
        for (char& byte : client)
            byte = static_cast<char>(~byte);
        struct stat judged {}, saved {};
        // Stopped as the replaced document is about to leave: judged under the hold and staged.
        const auto stopped = stoppedWhile(order, r.scratch.path(), "renameat2", 1, [&] {
            ASSERT_EQ(::lstat(shared.c_str(), &judged), 0);
            const int fd = ::open(shared.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, client.data(), client.size()), static_cast<ssize_t>(client.size()));
            ::close(fd);
            const timespec times[2] = {judged.st_atim, judged.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, shared.c_str(), times, 0), 0);
            ASSERT_EQ(::lstat(shared.c_str(), &saved), 0);
        });
        ASSERT_TRUE(stopped.stopped);
        if (exfat) {
            EXPECT_EQ(ProvenCopy::Identity::of(saved), ProvenCopy::Identity::of(judged))
                << "this exFAT drive shows the save";
        }
        EXPECT_FALSE(WIFEXITED(stopped.status) && WEXITSTATUS(stopped.status) == 0) << stopped.errors;
        EXPECT_NE(stopped.errors.find("'Instrumental.wav' in '" + content.string() + "' holds other bytes (SHA-256 " +
                                      SHA256::hex(client).substr(0, 8) + "\u2026) than the print its document names (" +
                                      r.second.receipts[1].sha256.substr(0, 8) + "\u2026)"),
                  std::string::npos)
            << stopped.errors;
        EXPECT_NE(stopped.errors.find("holds the delivery of run A-RUN again, but without its delivery document"),
                  std::string::npos)
            << stopped.errors;
        EXPECT_FALSE(fs::exists(content / "delivery.kelo"));
        EXPECT_FALSE(fs::exists(content / "Instrumental.wav.receipt.kelo"));
        EXPECT_EQ(readBytes(shared), client);
        EXPECT_EQ(sha256sum(content / "Master.wav"), r.first.receipts[0].sha256);
        EXPECT_EQ(leftoversIn(content), 0);
        EXPECT_FALSE(ledger().read(keyAt(content.string())));
    }
}

// What the judgement under the hold read serves a look, never the read before a document: with
// the judgement's reads, an old print unchanged since is opened once, by the proof of what its
// exchange took out, and a print both runs bring once, before a document would go in beside it;
// saved over with its identity as the judgement read it (as a drive through FUSE shows it), it is
// found there, and neither document goes in over it.
TEST(DeliveryEngine, AJudgementsReadNeverStandsForTheReadBeforeTheDocument) {
    TwoRuns r(1000);
    const auto out = r.scratch / "Out", content = out / "Delivery";
    DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
    leaveInterruptedDelivery(ledger(), r.second, out, {"Delivery"});
    const auto record = ledger().read(keyAt(content.string())).value();
    const Support::FileDescriptor folder(::open(content.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto judged =
        PlaceJudgement::ofFolder(folder.get(), r.second, DeliveryContents::of(r.second, false).digests, record.staging)
            .reads;
    ASSERT_EQ(judged.at("Instrumental.wav").sha256, r.second.receipts[1].sha256);
    std::string client = readBytes(content / "Instrumental.wav");
    for (char& byte : client)
        byte = static_cast<char>(~byte);
    writeBytes(content / "Instrumental.wav", client);
    judged["Instrumental.wav"].identity = ProvenCopy::identityAt(folder.get(), "Instrumental.wav");
    FileOpens opens;
    for (const char* name : {"Master.wav", "Instrumental.wav"})
        opens.watch(content / name);

    FolderPlacement placement(folder.get(), content, record, judged);
    ASSERT_TRUE(placement.openStaging());
    const auto error = deliveryErrorOf([&] { placement.forward(false); });
    EXPECT_EQ(error.description(), "'Instrumental.wav' in '" + content.string() + "' holds other bytes (SHA-256 " +
                                       SHA256::hex(client).substr(0, 8) + "\u2026) than the print its document "
                                       "names (" + r.second.receipts[1].sha256.substr(0, 8) + "\u2026): it was saved "
                                       "over while the delivery ran. It stays as it is, and no delivery document "
                                       "goes in over it");
    EXPECT_EQ(opens.taken(), (std::map<std::string, int>{{"Instrumental.wav", 1}, {"Master.wav", 1}}));
    const auto taken = placement.back();
    EXPECT_TRUE(taken.unplaced.empty());
    EXPECT_EQ(taken.unproven, (std::vector<FolderPlacement::Unproven>{
                                  {"Instrumental.wav", r.first.receipts[1].sha256, SHA256::hex(client)}}));
    EXPECT_EQ(placement.cleanUp(false), FolderPlacement::Left::nothing);
    ledger().remove(keyAt(content.string()));
    EXPECT_FALSE(fs::exists(content / "delivery.kelo"));
    EXPECT_FALSE(fs::exists(content / "Instrumental.wav.receipt.kelo"));
    EXPECT_EQ(readBytes(content / "Instrumental.wav"), client);
    EXPECT_EQ(sha256sum(content / "Master.wav"), r.first.receipts[0].sha256);
    EXPECT_EQ(leftoversIn(content), 0);
}

// A Replace reads each file of the delivery it replaces whole at most three times: for the
// question, under its hold, and where it moved it out (the proof of what came out); a print both
// runs bring with the same bytes, which stays where it is, for the question, under the hold and
// once right before its receipt document and the delivery's go in, also where its receipt
// document is new (printed again in the new run). Each judgement reads the document there once.
// On a drive that swaps names and on one that cannot (where each old file leaves first).
TEST(DeliveryEngine, AReplaceReadsEachFileItReplacesAtMostThreeTimes) {
    TwoRuns r(1000);
    const auto out = r.scratch / "Out", content = out / "Delivery", order = r.scratch / "order.json";
    struct Case {
        const char* name;
        std::vector<std::string> injections;
        bool printedAgain; // the Instrumental the new run brings has a receipt of its own
    };
    const Case cases[] = {{"a drive that swaps names", {}, false},
                          {"a drive that cannot (exFAT)", {"renameat2:error=EINVAL"}, false},
                          {"the same Instrumental printed again", {}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.printedAgain) r.second.receipts[1].printedAt = "2026-03-14T22:06:10Z";
        fs::remove_all(out);
        fs::create_directories(out);
        DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
        FileOpens opens;
        const auto old = namesIn(content);
        for (const auto& name : old)
            opens.watch(content / name);
        // One judgement of the place, as the question and the hold each make.
        PlaceJudgement::ofFolder(content, false, r.second, DeliveryContents::of(r.second, false).digests);
        const auto judged = opens.taken();
        EXPECT_EQ(judged.at("delivery.kelo"), 1) << "the document, once per judgement";
        for (const auto& [name, count] : judged)
            EXPECT_EQ(count, 1) << name;

        writeOrder(order, r.second, false, out);
        const auto child = deliverOnDrive(order, c.injections, r.scratch.path());
        ASSERT_EQ(child.status, 0) << child.errors;
        const auto replaced = opens.taken();
        EXPECT_EQ(wholeDelivery(content), r.second.id);
        // The replaced run's files, each read at least by the question and the hold.
        EXPECT_EQ(replaced.size(), old.size());
        for (const auto& [name, count] : replaced) {
            EXPECT_GE(count, 2) << name;
            EXPECT_LE(count, 3) << name;
        }
        EXPECT_NE(readBytes(content / "Instrumental.wav.receipt.kelo").find(r.second.receipts[1].printedAt),
                  std::string::npos)
            << "the print brought again, with its receipt";
    }
}

// A file under a print's name of another size than every receipt that names the print gives holds
// none of its bytes: the question and the Replace look at its size and never read it, however
// large, and judge it as they would after reading it. One of the size a receipt gives is read.
TEST(DeliveryEngine, AFileOfAnotherSizeThanItsReceiptsIsNeverRead) {
    using Clash = DeliveryEngine::Clash;
    struct Case {
        const char* name;
        const char* file;  // saved over in the first run's whole delivery
        bool larger;       // a sparse 64 MiB file, else the same size with other bytes
        bool replaced;     // the Replace goes (else it is refused: the file is in the new run's way)
        bool read;         // by the question or the Replace
    };
    const Case cases[] = {
        {"a print of the old delivery only, saved over by a larger file", "TV Mix.wav", true, true, false},
        {"a print both runs bring, saved over by a larger file", "Master.wav", true, false, false},
        {"a print of the old delivery only, saved over with its size", "TV Mix.wav", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRuns r;
        const auto root = r.scratch / "Out", content = root / "2026-03-14";
        const auto folder = DeliveryDestination::folder(root.string(), "{date}");
        DeliveryEngine::deliverToFolder(ledger(), r.first, root.string(), "{date}", r.context, false);
        const auto saved = content / c.file;
        std::string client = readBytes(saved);
        for (char& byte : client)
            byte = static_cast<char>(~byte);
        writeBytes(saved, client);
        if (c.larger) fs::resize_file(saved, std::uintmax_t{64} << 20);
        const auto size = fs::file_size(saved);
        FileOpens opens;
        opens.watch(saved);

        const auto other = DeliveryEngine::plan(r.second, folder, r.context, ledger()).other;
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(other->replaceable, c.replaced);
        const auto replace = [&] {
            DeliveryEngine::deliver(r.second, folder, r.context, false, nullptr, ledger(), Clash::replace);
        };
        if (c.replaced) {
            replace();
            // The client's file stays, and the receipt document beside it, which now names no file there.
            EXPECT_EQ(wholeDelivery(content, {c.file, c.file + std::string(".receipt.kelo")}), "B-RUN");
        } else {
            EXPECT_EQ(deliveryErrorOf(replace).kind(), DeliveryError::Kind::replaceRefused);
        }
        EXPECT_EQ(opens.taken()[c.file] > 0, c.read);
        EXPECT_EQ(fs::file_size(saved), size);
        EXPECT_EQ(readBytes(saved).substr(0, client.size()), client);
    }
}

// An old lock file of an earlier version, in any shape (a folder, a link, a FIFO, another user's
// file, one no one may read), is nobody's work: it neither holds the place nor is touched.
TEST(DeliveryEngine, AnOldLockFileInAnyShapeHoldsNothing) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& at) { fs::create_directories(at); }},
        {"a link", [](const fs::path& at) { fs::create_symlink("/nowhere", at); }},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a file no one may read", [](const fs::path& at) {
             writeBytes(at, "");
             ::chmod(at.c_str(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRuns r(20000);
        const auto out = r.scratch / "Out", content = out / "Delivery", lock = content / PlaceJudgement::lockName;
        DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
        c.make(lock);
        DeliveryEngine::deliverToFolder(ledger(), r.second, out.string(), "Delivery", r.context, false,
                                        DeliveryEngine::Clash::replace);
        EXPECT_EQ(wholeDelivery(content, {PlaceJudgement::lockName}), r.second.id);
        EXPECT_TRUE(fs::exists(fs::symlink_status(lock)));
    }
}

// A recovery killed at each step it takes, after a Replace was killed part-way, leaves what a
// kill leaves anywhere: a present "delivery.kelo" is one whole delivery, and where none is the
// engineer's record still holds the place. The start after it ends with one run's delivery whole,
// forward where the staged copies are whole, back where one is not.
TEST(DeliveryEngine, ARecoveryKilledAtEveryStepStillEndsWithOneWholeDelivery) {
    TwoRuns r(20000);
    const auto out = r.scratch / "Out", content = out / "Delivery";
    const auto order = r.scratch / "order.json", recovery = r.scratch / "recover.json";
    writeOrder(order, r.second, false, out);
    writeBytes(recovery, nlohmann::json{{"kind", "recover"}, {"ledger", ledger().folder().string()}}.dump());
    // Each kind of step, whole or damaged, is a unit of the table, which ctest runs in shares.
    const SupportTest::TableShare share;
    std::size_t unit = 0;
    int kills = 0;
    for (const bool damaged : {false, true}) {
        for (const std::string step : {"rename,renameat,renameat2", "unlink,unlinkat,rmdir"}) {
            if (!share.takes(unit++)) continue;
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(damaged ? "damaged, " : "whole, ") + step + " #" + std::to_string(n));
                ASSERT_LT(n, 200) << "the recovery never ran to its end";
                fs::remove_all(out);
                DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
                plantPersonsFiles(content);
                const auto killed = runKilledAtCall("renameat2", 3, {deliveryChild.string(), order.string()},
                                                    {{"TMPDIR", r.scratch.path().string()}});
                ASSERT_EQ(killed.status, -1) << killed.errors;
                if (damaged)
                    for (const auto& entry : fs::directory_iterator(content))
                        if (Support::TemporaryName::isOurs(entry.path().filename().string(), "delivering"))
                            writeBytes(entry.path() / "in" / "Radio Edit.wav", "not the print");
                const auto child = runKilledAtCall(step, n, {deliveryChild.string(), recovery.string()},
                                                   {{"TMPDIR", r.scratch.path().string()}});
                if (child.status == -1) {
                    ++kills;
                    const auto there = judgedAfterAKill(content, personsFiles, true);
                    EXPECT_TRUE(there == "interrupted" || there == r.first.id || there == r.second.id) << there;
                }
                expectPersonsFiles(content);
                DeliveryEngine::recover(ledger());
                EXPECT_EQ(wholeDelivery(content, personsFiles), damaged ? r.first.id : r.second.id);
                EXPECT_FALSE(ledger().read(keyAt(content.string())));
                EXPECT_EQ(leftoversIn(content), 0);
                if (child.status == 0) break;
            }
        }
    }
    if (const auto all = share.whole(kills)) {
        EXPECT_GT(*all, 10);
    }
}

// The place a delivery judged under its lock is the place it writes: the taking reaches it once
// and holds it open. The folder holding it moved aside between that judgement and the first change
// there (the child stands still as it writes its record) stops the delivery with words that say
// so, and nothing goes to the path where the folder was: no new empty folder takes a "replaced"
// delivery there. A drive unmounted in that window is the same to the delivery (its mount folder
// then leads elsewhere): unmounting needs loop devices and root, which a unit test has not, so the
// moved level stands for it here.
TEST(DeliveryEngine, AFolderMovedAsideBeforeTheFirstChangeTakesNothing) {
    struct Case {
        const char* name;
        bool zip, earlier; // a zip delivery; the first run delivered there before
        const char* level; // the level moved aside, below the scratch folder
        const char* held;  // the folder the delivery held, below the scratch folder
    };
    const Case cases[] = {
        {"a Replace, the folder holding the place moved", false, true, "Out/C", "Out/C/2026-03-14"},
        {"a first delivery, the folder that would hold the place moved", false, false, "Out/C", "Out/C"},
        {"a zip's Replace, the folder holding the archive moved", true, true, "Zips", "Zips"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRuns r(20000);
        const fs::path root = r.scratch / (c.zip ? "Zips" : "Out"), order = r.scratch / "order.json";
        const fs::path records = r.scratch / "ledger";
        const DeliveryLedger own(records);
        fs::create_directories(root / (c.zip ? "" : "C"));
        const fs::path place = c.zip ? root / "Night Drive - 2026-03-14.zip" : root / "C" / "2026-03-14";
        if (c.earlier) {
            if (c.zip)
                DeliveryEngine::deliverToZip(own, r.first, root.string(), false);
            else
                DeliveryEngine::deliverToFolder(own, r.first, root.string(), "{client}/{date}", r.context, false);
        }
        writeBytes(order, nlohmann::json{{"kind", c.zip ? "zip" : "folder"},
                                         {"root", root.string()},
                                         {"pattern", "{client}/{date}"},
                                         {"clash", "replace"},
                                         {"ledger", records.string()},
                                         {"run", nlohmann::json::parse(r.second.jsonText())}}
                              .dump());
        const fs::path level = r.scratch / c.level, aside = r.scratch / (std::string(c.level) + " aside");
        const auto before = treeOf(level);
        const std::size_t outcomes = own.outcomes().size();
        // Stopped as its record is renamed into the ledger: judged under its lock, nothing changed
        // in the place yet.
        const auto stopped = stoppedWhile(order, r.scratch.path(), "renameat", 1, [&] { fs::rename(level, aside); });
        ASSERT_TRUE(stopped.stopped);
        EXPECT_FALSE(WIFEXITED(stopped.status) && WEXITSTATUS(stopped.status) == 0) << stopped.said;
        const fs::path held = r.scratch / c.held;
        const fs::path now = held == level ? aside : aside / held.lexically_relative(level);
        const std::string named = held == place ? "'" + place.string() + "'"
                                                : "'" + held.string() + "', on the way to '" + place.string() + "',";
        EXPECT_EQ(stopped.errors, named + " was moved to '" + now.string() +
                                      "' before the delivery began; nothing was delivered\n");
        EXPECT_FALSE(fs::exists(level)) << "something was written where the folder was";
        EXPECT_EQ(treeOf(aside), before);
        EXPECT_TRUE(own.all().empty());
        EXPECT_EQ(own.outcomes().size(), outcomes);
    }
}

namespace {

// How many calls of `call` one delivery of `order` makes, counted by strace in a child.
// Each of the delivery's `call`s as strace shows it, in order.
std::vector<std::string> callsMade(const fs::path& order, const fs::path& scratch, const std::string& call,
                                   const std::vector<std::string>& injections = {}) {
    const fs::path counted = scratch / "calls.log";
    std::vector<std::string> arguments{"strace", "-f", "-o", counted.string(), "-e", "trace=" + call};
    for (const auto& injection : injections)
        arguments.insert(arguments.end(), {"-e", "inject=" + injection});
    arguments.insert(arguments.end(), {deliveryChild.string(), order.string()});
    const auto counting = run(arguments, {{"TMPDIR", scratch.string()}});
    EXPECT_EQ(counting.status, 0) << counting.errors;
    std::vector<std::string> calls;
    std::ifstream lines(counted);
    for (std::string line; std::getline(lines, line);)
        if (line.find(call + "(") != std::string::npos) calls.push_back(line);
    return calls;
}


// False where `folder` holds a delivery document that names a file there with other bytes than
// the file holds: a document certifying what is not there.
bool certifiesOnlyWhatIsThere(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_regular_file(folder / "delivery.kelo", error)) return true;
    for (const auto& [name, sha256] : PlaceJudgement::ofDocument(readBytes(folder / "delivery.kelo")).digests)
        if (fs::exists(folder / name, error) && SHA256::hex(readBytes(folder / name)) != sha256) return false;
    return true;
}

} // namespace

// Every print a delivery document names is read in the place right before the documents go in:
// a client's save in place over a print both runs bring, of the same size, made as the replaced
// delivery's last file leaves (its last rename before the prints are read), gets no document
// certifying bytes that are not there, neither its receipt document nor the delivery's, and the
// save stays.
TEST(DeliveryEngine, APrintSavedOverJustBeforeTheDocumentGetsNoDocument) {
    TwoRuns r(20000);
    const auto out = r.scratch / "Out", content = out / "Delivery", order = r.scratch / "order.json";
    const auto shared = content / "Instrumental.wav";
    writeOrder(order, r.second, false, out);
    const auto setUp = [&] {
        fs::remove_all(out);
        DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
    };
    setUp();
    // The replaced delivery's TV Mix and its receipt document leave last, the new run bringing neither.
    const auto renames = callsMade(order, r.scratch.path(), "renameat2");
    const auto leaves = std::find_if(renames.rbegin(), renames.rend(),
                                     [](const std::string& line) { return line.find("\"TV Mix.wav") != std::string::npos; });
    ASSERT_NE(leaves, renames.rend());
    setUp();
    std::string client = readBytes(shared);
    for (char& byte : client)
        byte = static_cast<char>(~byte);
    const auto stopped = stoppedWhile(order, r.scratch.path(), "renameat2", static_cast<int>(renames.rend() - leaves), [&] {
        const int fd = ::open(shared.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, client.data(), client.size()), static_cast<ssize_t>(client.size()));
        ::close(fd);
    });
    ASSERT_TRUE(stopped.stopped);
    EXPECT_FALSE(WIFEXITED(stopped.status) && WEXITSTATUS(stopped.status) == 0) << stopped.said;
    EXPECT_NE(stopped.errors.find("'Instrumental.wav' in '" + content.string() + "' holds other bytes"),
              std::string::npos)
        << stopped.errors;
    EXPECT_EQ(readBytes(shared), client);
    EXPECT_TRUE(certifiesOnlyWhatIsThere(content));
    EXPECT_FALSE(fs::exists(content / "Radio Edit.wav.receipt.kelo"));
    EXPECT_EQ(leftoversIn(content), 0);
}

// A folder on the way moved after the delivery looked at its place against its name, while it
// reads its prints there right before the document goes in: the document goes in with the folder
// it holds, and the words say where the delivery is whole, for the place itself and for the folder
// holding it.
TEST(DeliveryEngine, AFolderMovedAsTheDocumentGoesInIsSaidWhereItWent) {
    struct Case {
        const char* name;
        const char* level; // the level moved aside, below the scratch folder
    };
    const Case cases[] = {{"the place itself", "Out/Delivery"}, {"the folder holding the place", "Out"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRuns r(20000);
        const auto out = r.scratch / "Out", content = out / "Delivery", order = r.scratch / "order.json";
        writeOrder(order, r.second, false, out);
        const auto setUp = [&] {
            fs::remove_all(r.scratch / "Moved");
            fs::remove_all(out);
            DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
        };
        setUp();
        // The opens of the thread that renames the document in, counted in a first run (strace
        // counts them per thread): the last one before that rename reads a print in the place.
        int opens = 0;
        {
            const auto counted = r.scratch / "calls.log";
            const auto counting = run({"strace", "-f", "-o", counted.string(), "-e", "trace=openat,renameat2",
                                       deliveryChild.string(), order.string()},
                                      {{"TMPDIR", r.scratch.path().string()}});
            ASSERT_EQ(counting.status, 0) << counting.errors;
            std::vector<std::string> lines;
            std::size_t document = 0;
            {
                std::ifstream in(counted);
                for (std::string line; std::getline(in, line);) {
                    lines.push_back(line);
                    if (line.find("renameat2(") != std::string::npos && line.find("\"delivery.kelo\", ") != std::string::npos)
                        document = lines.size();
                }
            }
            ASSERT_GT(document, 0u);
            const std::string thread = lines[document - 1].substr(0, lines[document - 1].find(' ') + 1);
            for (std::size_t at = 0; at + 1 < document; ++at)
                opens += lines[at].starts_with(thread) && lines[at].find("openat(") != std::string::npos;
        }
        ASSERT_GT(opens, 0);
        setUp();
        const fs::path level = r.scratch / c.level, aside = r.scratch / "Moved";
        const auto stopped = stoppedWhile(order, r.scratch.path(), "openat", opens, [&] { fs::rename(level, aside); });
        ASSERT_TRUE(stopped.stopped);
        EXPECT_TRUE(WIFEXITED(stopped.status) && WEXITSTATUS(stopped.status) == 0) << stopped.errors;
        const fs::path delivered = level == content ? aside : aside / "Delivery";
        EXPECT_EQ(wholeDelivery(delivered), r.second.id);
        EXPECT_FALSE(fs::exists(level)) << "something was made where the folder was";
        EXPECT_EQ(stopped.said, "'" + content.string() + "' was moved while the delivery ran: the delivery is whole in '" +
                                    delivered.string() + "'\n");
    }
}

// A Replace of a zip on a drive that cannot exchange two names moves the old archive aside, reads
// it there and only then takes the name: a sync client's save over the old archive once it was
// judged stays, whether it came before the old archive left (it is what left, read, and goes back)
// or after (at the free name, which the new archive then does not take: the old one stays aside,
// named). The child stands still right after a rename of its record (a stop strace makes lands
// after the call): the third says the old archive is to leave, the fourth moved it.
TEST(DeliveryEngine, ASaveOverTheOldArchiveBeforeItsNameIsTakenStays) {
    struct Case {
        const char* name;
        int renames; // the renames made when the save comes
        std::function<std::string(const fs::path& archive, const fs::path& aside)> words;
        bool aside;  // the old archive is kept aside
    };
    const Case cases[] = {
        {"saved before the old archive leaves", 3,
         [](const fs::path& archive, const fs::path&) {
             return "'" + archive.string() + "' was taken meanwhile by a file that is not a delivery; it stays as it is";
         },
         false},
        {"saved at the free name once the old archive left", 4,
         [](const fs::path& archive, const fs::path& aside) {
             return "another file took the name '" + archive.string() +
                    "' while the archive it held waited aside: that archive is kept as '" + aside.string() +
                    "'; nothing was delivered";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRuns r(20000);
        const auto zips = r.scratch / "Zips", order = r.scratch / "order.json";
        const auto archive = zips / "Night Drive - 2026-03-14.zip";
        const std::vector<std::string> exfat{"renameat2:error=EINVAL", "linkat:error=EPERM"};
        writeOrder(order, r.second, true, zips);
        fs::create_directories(zips);
        DeliveryEngine::deliverToZip(ledger(), r.first, zips.string(), false);
        const std::string old = readBytes(archive);
        const auto stopped = stoppedWhile(
            order, r.scratch.path(), "renameat", c.renames,
            [&] { savedByRename(zips, archive.filename().string(), "the client's save"); }, exfat);
        ASSERT_TRUE(stopped.stopped) << readBytes(r.scratch / "stopped.log");
        EXPECT_FALSE(WIFEXITED(stopped.status) && WEXITSTATUS(stopped.status) == 0) << stopped.said;
        EXPECT_EQ(readBytes(archive), "the client's save");
        fs::path aside;
        for (const auto& entry : fs::directory_iterator(zips))
            if (Support::TemporaryName::isOurs(entry.path().filename().string())) aside = entry.path();
        EXPECT_EQ(stopped.errors, c.words(archive, aside) + "\n");
        EXPECT_EQ(aside.empty(), !c.aside);
        if (!aside.empty()) {
            EXPECT_EQ(readBytes(aside), old);
        }
    }
}

namespace {

// Waits, a minute at most, until the strace log at `log` says its child stood still `times` times.
bool stoppedTimes(const fs::path& log, std::size_t times) {
    return SupportTest::eventually(
        [&] {
            try {
                const std::string text = fs::exists(log) ? readBytes(log) : std::string();
                std::size_t seen = 0;
                for (auto at = text.find("stopped by SIGSTOP"); at != std::string::npos;
                     at = text.find("stopped by SIGSTOP", at + 1))
                    ++seen;
                return seen >= times;
            } catch (const std::ios_base::failure&) {
                return false;
            }
        },
        std::chrono::minutes(1));
}

} // namespace

// A replaced print saved over in place as the Replace moves it out, where the name it leaves is
// taken by another file before it can go back, and every name it could be set aside under is
// taken too: the delivery stops, the client's file waits in the delivery's temporary folder unread
// and never unlinked, and the words say where it is.
TEST(DeliveryEngine, AClientsFileThatCanGoNowhereStopsTheDeliveryAndStays) {
    TwoRuns r(20000);
    const auto out = r.scratch / "Out", content = out / "Delivery", order = r.scratch / "order.json";
    const auto log = r.scratch / "stopped.log", errors = r.scratch / "stopped.err";
    writeOrder(order, r.second, false, out);
    const auto setUp = [&] {
        fs::remove_all(out);
        DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
    };
    setUp();
    // The calls of the thread that delivers, counted in a first run (strace counts them per
    // thread): the last look at a name before the rename that moves the replaced "TV Mix.wav" out
    // (after the file's last read, or the look that finds it as its judgement read it), and which
    // rename that is.
    const auto print = content / "TV Mix.wav";
    int looks = 0, renames = 0;
    {
        const auto counted = r.scratch / "calls.log";
        const auto counting = run({"strace", "-f", "-o", counted.string(), "-e", "trace=newfstatat,renameat2",
                                   deliveryChild.string(), order.string()},
                                  {{"TMPDIR", r.scratch.path().string()}});
        ASSERT_EQ(counting.status, 0) << counting.errors;
        std::vector<std::string> lines;
        std::string thread;
        {
            std::ifstream in(counted);
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
                if (line.find("renameat2(") != std::string::npos && line.find("\"TV Mix.wav\", ") != std::string::npos)
                    thread = line.substr(0, line.find(' ')) + " ";
            }
        }
        ASSERT_FALSE(thread.empty());
        for (const auto& line : lines) {
            if (!line.starts_with(thread)) continue;
            if (line.find("renameat2(") != std::string::npos) {
                ++renames;
                if (line.find("\"TV Mix.wav\", ") != std::string::npos) break;
            } else if (line.find("newfstatat(") != std::string::npos) {
                ++looks;
            }
        }
    }
    ASSERT_GT(looks, 0);
    ASSERT_GT(renames, 0);
    setUp();
    const pid_t tracer = SupportTest::ProgramStart{{"strace", "-f", "-o", log.string(), "-e", "trace=newfstatat,renameat2",
                                                    "-e", "inject=newfstatat:signal=SIGSTOP:when=" + std::to_string(looks), "-e",
                                                    "inject=renameat2:signal=SIGSTOP:when=" + std::to_string(renames),
                                                    deliveryChild.string(), order.string()},
                                                   {{"TMPDIR", r.scratch.path().string()}},
                                                   {},
                                                   errors}
                             .spawn();
    ASSERT_GT(tracer, 0);
    fs::path staging;
    bool planted = false;
    // A stop lands right after its call: the first after its last look before it moves out, the
    // second after it moved.
    if (stoppedTimes(log, 1)) {
        // Saved over in place as it is about to move out.
        const int fd = ::open(print.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "the client's TV mix", 19), 19);
        ::close(fd);
        continueChildrenOf(tracer);
        if (stoppedTimes(log, 2)) {
            // Moved out, about to go back: another file takes its name, and every name to set it
            // aside under.
            writeBytes(content / "TV Mix.wav", "another file");
            for (const auto& entry : fs::directory_iterator(content))
                if (Support::TemporaryName::isOurs(entry.path().filename().string())) staging = entry.path();
            for (const auto& folder : {content, staging / "out"})
                for (int n = 1; n <= 20; ++n)
                    writeBytes(folder / (n == 1 ? std::string("TV Mix (set aside by Tessaly).wav")
                                                : "TV Mix (set aside by Tessaly " + std::to_string(n) + ").wav"),
                               "taken");
            planted = !staging.empty();
        }
    }
    int status = 0;
    ASSERT_TRUE(continuedToItsEnd(tracer, status)) << "the delivery never ended";
    ASSERT_TRUE(planted) << "the delivery never stood still where it moves the file";
    const auto kept = staging / "out" / "TV Mix.wav";
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readBytes(log);
    EXPECT_NE(readBytes(errors).find("'" + (content / "TV Mix.wav").string() +
                                     "' was saved over while the delivery moved it and could neither go back nor be "
                                     "set aside: it is kept as '" + kept.string() + "'"),
              std::string::npos)
        << readBytes(errors);
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(readBytes(kept), "the client's TV mix");
    EXPECT_EQ(readBytes(content / "TV Mix.wav"), "another file");
    EXPECT_TRUE(certifiesOnlyWhatIsThere(content));
    // The record kept of what could not be taken back goes with this test's folder.
    ledger().remove(keyAt(content.string()));
}

namespace {

// Holds every open of one file until `act` has run once, through fanotify's permission events:
// what a sync client does to the file happens in the very middle of a reader's look at it, the
// same way on every run. Needs the capability to watch (root); `ready` is false without it.
class OpenHeldUntil {
public:
    OpenHeldUntil(const fs::path& file, std::function<void()> act) : act_(std::move(act)) {
        fan_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (fan_ < 0) return;
        if (::fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0) return;
        ready = true;
        watcher_ = std::thread([this] { watch(); });
    }
    ~OpenHeldUntil() {
        stop_ = true;
        if (watcher_.joinable()) watcher_.join();
        if (fan_ >= 0) ::close(fan_); // any open still held is let through
    }
    bool ready = false;
    std::atomic<bool> acted{false};

private:
    void watch() {
        while (!stop_) {
            pollfd wait{fan_, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) continue;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t got = ::read(fan_, buffer, sizeof buffer);
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); got > 0 && FAN_EVENT_OK(event, got);
                 event = FAN_EVENT_NEXT(event, got)) {
                if (!acted.exchange(true)) act_();
                const fanotify_response allow{event->fd, FAN_ALLOW};
                [[maybe_unused]] const auto written = ::write(fan_, &allow, sizeof allow);
                ::close(event->fd);
            }
        }
    }
    std::function<void()> act_;
    int fan_ = -1;
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

} // namespace

// A sync client that sets an attribute on the place's delivery document, touches it or saves it
// again with the same bytes while the question reads the place changes its entry, not the delivery
// it holds: the question shows that delivery, and the Replace ends whole. Other bytes there are
// another delivery under way.
TEST(DeliveryEngine, ASyncClientsChangeOfTheDocumentThatKeepsItsBytesRefusesNothing) {
    struct Case {
        const char* name;
        /// Given the document and its bytes, read before: the act must not open it while it waits.
        std::function<void(const fs::path&, const std::string&)> act;
        bool underWay;
    };
    const auto resave = [](const fs::path& document, const std::string& bytes) {
        writeBytes(document.parent_path() / ".sync-temp", bytes);
        fs::rename(document.parent_path() / ".sync-temp", document);
    };
    const Case cases[] = {
        {"an attribute",
         [](const fs::path& document, const std::string&) {
             if (::setxattr(document.c_str(), "user.sync", "1", 1, 0) != 0) ::chmod(document.c_str(), 0644);
         },
         false},
        {"a touch",
         [](const fs::path& document, const std::string&) {
             const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
             ::utimensat(AT_FDCWD, document.c_str(), times, 0);
         },
         false},
        {"an identical re-save", [&](const fs::path& document, const std::string& bytes) { resave(document, bytes); },
         false},
        {"a save with other bytes",
         [&](const fs::path& document, const std::string& bytes) { resave(document, bytes + "\n"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRuns r;
        const auto out = r.scratch / "Out", content = out / "Delivery";
        DeliveryEngine::deliverToFolder(ledger(), r.first, out.string(), "Delivery", r.context, false);
        const auto document = content / "delivery.kelo";
        const std::string bytes = readBytes(document);
        OpenHeldUntil held(document, [&] { c.act(document, bytes); });
        if (!held.ready) GTEST_SKIP() << "fanotify's permission events are not given here: " << std::strerror(errno);
        const auto destination = DeliveryDestination::folder(out.string(), "Delivery");
        try {
            const auto plan = DeliveryEngine::plan(r.second, destination, r.context, ledger());
            EXPECT_FALSE(c.underWay) << "the question went on over other bytes";
            ASSERT_TRUE(plan.other);
            EXPECT_EQ(plan.other->runId, r.first.id);
            DeliveryEngine::deliver(r.second, plan, false, nullptr, DeliveryEngine::Clash::replace, ledger());
            EXPECT_EQ(wholeDelivery(content), r.second.id);
        } catch (const DeliveryError& error) {
            EXPECT_TRUE(c.underWay) << error.description();
            EXPECT_EQ(error.kind(), DeliveryError::Kind::underWay) << error.description();
        }
        EXPECT_TRUE(held.acted);
    }
}

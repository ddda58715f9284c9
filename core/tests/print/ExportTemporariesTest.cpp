#include "core/print/ExportTemporaries.hpp"

#include "core/testing/TestSupport.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/StateRecords.hpp"
#include "support/files/TemporaryName.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <set>
#include <sys/stat.h>

using namespace TessalyCoreTest;
using TessalyCore::ExportTemporaries;

namespace {

std::set<std::string> exportEntriesOf(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

struct RecordedExports {
    ScratchFolder scratch{"export-temporaries"};
    fs::path records = scratch / "state" / "Tessaly" / "exports";
    fs::path run = scratch / "prints" / "2026-03-14 09.26.53Z";
    ExportTemporaries exports{Support::StateFolder(scratch / "state", {"Tessaly", "exports"})};
    RecordedExports() { fs::create_directories(run); }
};

} // namespace

// Only what the DAW wrote under a recorded name goes; the engineer's files under any other name
// of ours (another export's, a partial write's, text added), a link and a folder under the
// recorded name all stay, and so does the record until something of its export was removed.
TEST(ExportTemporaries, OnlyTheExportsOfARecordedNameGoAndThenItsRecord) {
    RecordedExports f;
    const std::string name = Support::TemporaryName::make("export");
    ExportTemporaries::letGo(f.exports.note(f.run, name));
    ASSERT_EQ(exportEntriesOf(f.records).size(), 1u);
    // Nothing written yet: the record waits for the DAW.
    EXPECT_TRUE(f.exports.carryOut().empty());
    EXPECT_EQ(exportEntriesOf(f.records).size(), 1u);

    const std::string other = Support::TemporaryName::make("export");
    const std::string theirs[] = {other + ".wav", other + " (Print Bus).wav", Support::TemporaryName::make("partial"),
                                  name + " notes.wav", name, "Master.wav"};
    for (const std::string& file : theirs)
        writeBytes(f.run / file, "the engineer's master");
    fs::create_symlink(f.run / "Master.wav", f.run / (name + " (Print Bus - Unlimited).wav"));
    fs::create_directory(f.run / (name + ".aif"));
    const std::string daw[] = {name + ".wav", name + " (Print Bus).WAV"};
    for (const std::string& file : daw)
        writeBytes(f.run / file, "the DAW's late export");

    const auto removed = f.exports.carryOut();
    EXPECT_EQ(std::set<fs::path>(removed.begin(), removed.end()),
              (std::set<fs::path>{f.run / daw[0], f.run / daw[1]}));
    std::set<std::string> left(std::begin(theirs), std::end(theirs));
    left.insert({name + " (Print Bus - Unlimited).wav", name + ".aif"});
    EXPECT_EQ(exportEntriesOf(f.run), left);
    for (const std::string& file : theirs)
        EXPECT_EQ(readBytes(f.run / file), "the engineer's master") << file;
    EXPECT_TRUE(exportEntriesOf(f.records).empty());
}

// A record its run holds is the run's: a carry-out elsewhere leaves it and its export alone. The
// run settles it once the DAW answered, removing what is left under the name, and the record.
TEST(ExportTemporaries, ARecordItsRunHoldsIsLeftToTheRun) {
    RecordedExports f;
    const std::string name = Support::TemporaryName::make("export");
    ExportTemporaries::Noted noted = f.exports.note(f.run, name);
    writeBytes(f.run / (name + ".wav"), "being exported");
    EXPECT_TRUE(f.exports.carryOut().empty());
    EXPECT_TRUE(fs::exists(f.run / (name + ".wav")));
    EXPECT_EQ(exportEntriesOf(f.records).size(), 1u);
    f.exports.settle(std::move(noted));
    EXPECT_TRUE(exportEntriesOf(f.run).empty());
    EXPECT_TRUE(exportEntriesOf(f.records).empty());
}

// A record goes without removing anything where its run folder is gone from a folder that is
// there, or where it does not read (cut short before the DAW was asked); one made on another
// machine stays, and so does one whose run folder is on a level that cannot be reached now.
TEST(ExportTemporaries, ARecordGoesWhenItsFolderIsGoneAndStaysWhenItIsNotItsOwn) {
    RecordedExports f;
    const std::string gone = Support::TemporaryName::make("export"), away = Support::TemporaryName::make("export");
    ExportTemporaries::letGo(f.exports.note(f.scratch / "prints" / "removed by hand", gone));
    ExportTemporaries::letGo(f.exports.note(f.scratch / "unplugged" / "prints" / "run", away));
    writeBytes(f.records / (Support::TemporaryName::make("export") + ".json"), "{\"folder\":");
    const std::string elsewhere = Support::TemporaryName::make("export");
    writeBytes(f.records / (elsewhere + ".json"),
               nlohmann::json{{"folder", f.run.string()}, {"name", elsewhere}, {"notedAt", 0},
                              {"machine", "another machine"}, {"user", static_cast<std::int64_t>(::geteuid())}}
                   .dump());
    writeBytes(f.run / (elsewhere + ".wav"), "another machine's export");

    EXPECT_TRUE(f.exports.carryOut().empty());
    EXPECT_EQ(exportEntriesOf(f.records), (std::set<std::string>{away + ".json", elsewhere + ".json"}));
    EXPECT_TRUE(fs::exists(f.run / (elsewhere + ".wav")));
}

// The records are kept only in a folder of the user's own that no one else may enter.
TEST(ExportTemporaries, ARecordsFolderOpenToOthersIsNeitherWrittenNorRead) {
    RecordedExports f;
    const std::string name = Support::TemporaryName::make("export");
    ExportTemporaries::letGo(f.exports.note(f.run, name));
    writeBytes(f.run / (name + ".wav"), "the DAW's late export");
    ASSERT_EQ(::chmod(f.records.c_str(), 0777), 0);
    EXPECT_TRUE(f.exports.carryOut().empty());
    EXPECT_TRUE(fs::exists(f.run / (name + ".wav")));
    try {
        (void)f.exports.note(f.run, Support::TemporaryName::make("export"));
        ADD_FAILURE() << "a record was kept in a folder open to others";
    } catch (const Support::SupportError& error) {
        EXPECT_EQ(error.description(), "cannot keep the record of an export: cannot use the folder '" +
                                           f.records.string() + "': other users may open it");
    }
}

// A record is kept as these bytes, the ones every earlier version wrote, and a record in them is
// carried out. Whatever else lies under a record's name is judged as the other records of the
// user's state are: one without its whole stamp or that does not decode was cut short and goes,
// one of another user stays, and one that is no file or larger than any record is left unread.
TEST(ExportTemporaries, ARecordIsKeptAndReadAsEarlierVersionsKeptIt) {
    const std::string machine = Support::StateRecords::machine();
    const std::int64_t user = Support::StateRecords::user();
    const auto bytes = [](const fs::path& folder, const std::string& name, const std::string& machine,
                          std::int64_t user, std::int64_t notedAt = 1773480413) {
        return "{\"folder\":" + nlohmann::json(folder.string()).dump() + ",\"machine\":" +
               nlohmann::json(machine).dump() + ",\"name\":\"" + name + "\",\"notedAt\":" + std::to_string(notedAt) +
               ",\"user\":" + std::to_string(user) + "}";
    };
    {
        RecordedExports f;
        const std::string name = Support::TemporaryName::make("export");
        const ExportTemporaries::Noted noted = f.exports.note(f.run, name);
        const std::string kept = readBytes(f.records / (name + ".json"));
        const auto notedAt = nlohmann::json::parse(kept).at("notedAt").get<std::int64_t>();
        EXPECT_EQ(kept, bytes(f.run, name, machine, user, notedAt));
    }
    struct Case {
        const char* name;
        std::function<void(const fs::path& record, const fs::path& run, const std::string& name)> plant;
        bool exportGoes, recordGoes;
    };
    const Case cases[] = {
        {"as an earlier version kept it",
         [&](const fs::path& record, const fs::path& run, const std::string& name) {
             writeBytes(record, bytes(run, name, machine, user));
         },
         true, true},
        {"without its stamp",
         [&](const fs::path& record, const fs::path& run, const std::string& name) {
             writeBytes(record, nlohmann::json{{"folder", run.string()}, {"name", name}, {"notedAt", 0}}.dump());
         },
         false, true},
        {"naming a folder that is no full path",
         [&](const fs::path& record, const fs::path&, const std::string& name) {
             writeBytes(record, bytes("prints/run", name, machine, user));
         },
         false, true},
        {"naming what is no export",
         [&](const fs::path& record, const fs::path& run, const std::string&) {
             writeBytes(record, bytes(run, "Master", machine, user));
         },
         false, true},
        {"of another user",
         [&](const fs::path& record, const fs::path& run, const std::string& name) {
             writeBytes(record, bytes(run, name, machine, user + 1));
         },
         false, false},
        {"larger than any record",
         [&](const fs::path& record, const fs::path& run, const std::string& name) {
             writeBytes(record, bytes(run, name, machine, user));
             fs::resize_file(record, Support::StateRecords::limit + 1);
         },
         false, false},
        // Opened without blocking: a FIFO would hold the carry-out for good.
        {"a FIFO",
         [](const fs::path& record, const fs::path&, const std::string&) {
             ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedExports f;
        fs::create_directories(f.records);
        fs::permissions(f.records, fs::perms::owner_all); // as the records' own folder is made
        const std::string name = Support::TemporaryName::make("export");
        const fs::path record = f.records / (name + ".json");
        c.plant(record, f.run, name);
        writeBytes(f.run / (name + ".wav"), "the DAW's late export");
        const auto removed = f.exports.carryOut();
        EXPECT_EQ(removed, c.exportGoes ? std::vector<fs::path>{f.run / (name + ".wav")} : std::vector<fs::path>{});
        EXPECT_EQ(fs::exists(f.run / (name + ".wav")), !c.exportGoes);
        EXPECT_EQ(fs::exists(fs::symlink_status(record)), !c.recordGoes);
    }
}

#include "support/files/StateRecords.hpp"

#include "support/coding/RecordCoder.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/StateFolder.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Support::StateRecords;
namespace fs = std::filesystem;

namespace {

/// A record as the owners of StateRecords keep theirs: its fields, then the stamp.
struct Jot {
    std::string text;
    std::optional<std::string> machine{};
    std::optional<std::int64_t> user{};
    bool operator==(const Jot&) const = default;

    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"text", &Jot::text}, Field{"machine", &Jot::machine},
                          Field{"user", &Jot::user}};
    }
};

struct Records {
    SupportTest::ScratchFolder scratch;
    StateRecords records{Support::StateFolder(scratch.path(), {"state", "jots"}), "jot of one test"};
    Support::FileDescriptor folder = records.open();

    void plant(const std::string& name, const std::string& bytes) const {
        std::ofstream(records.path() / name, std::ios::binary) << bytes;
    }
    static Jot decoded(const std::string& text) {
        return StateRecords::decoded(
            text, [](const nlohmann::json& json) { return Support::RecordCoder::read<Jot>(json); });
    }
    Jot read(const std::string& key) const {
        const auto text = records.read(folder, key);
        if (!text) throw std::logic_error("no record");
        return decoded(*text);
    }
    /// Why the record `key` is not used: what read() or the stamp's check says, or nothing.
    std::optional<std::string> refusal(const std::string& key) const {
        return refusal([&] { return read(key); });
    }
    /// The same of the record open as `file`.
    std::optional<std::string> refusal(const Support::FileDescriptor& file) const {
        return refusal([&] { return decoded(records.read(file)); });
    }
    std::optional<std::string> refusal(const std::function<Jot()>& read) const {
        try {
            return StateRecords::notOurs(read());
        } catch (const Support::SupportError& error) {
            EXPECT_EQ(error.kind(), Support::SupportError::Kind::io);
            return error.description();
        }
    }
};

std::string json(const nlohmann::json& value) {
    return value.dump();
}

} // namespace

// Whatever sits under a record's name, only a whole record this user wrote on this machine is
// used; every other is refused with a reason that reads after the file's name.
TEST(StateRecords, ARecordIsUsedOnlyWhereThisUserOnThisMachineWroteIt) {
    const std::string machine = StateRecords::machine();
    const std::int64_t user = StateRecords::user();
    struct Case {
        const char* name;
        std::function<void(const Records&)> make;
        std::string why; // empty: used
    };
    const Case cases[] = {
        {"written by the records",
         [](const Records& r) {
             r.records.write(r.folder, "k",
                             json(Support::RecordCoder::write(StateRecords::stamped(Jot{"hi"}))));
         },
         ""},
        {"another machine",
         [&](const Records& r) {
             r.plant("k.json", json({{"text", "hi"}, {"machine", "0123456789abcdef"}, {"user", user}}));
         },
         "it was written on another machine (0123456789abcdef)"},
        // A planted id reaches a terminal through the words: it is shown escaped.
        {"another machine, its id with a terminal's escape",
         [&](const Records& r) {
             r.plant("k.json", json({{"text", "hi"}, {"machine", "evil\x1b]0;x\x07"}, {"user", user}}));
         },
         "it was written on another machine (evil\\x1B]0;x\\x07)"},
        {"another user",
         [&](const Records& r) {
             r.plant("k.json", json({{"text", "hi"}, {"machine", machine}, {"user", user + 1}}));
         },
         "it was written by another user (uid " + std::to_string(user + 1) + ")"},
        {"no stamp",
         [](const Records& r) {
             r.plant("k.json", json({{"text", "hi"}}));
         },
         "it was kept by an earlier version of Tessaly, which did not say on which machine and by whom"},
        {"half a stamp",
         [&](const Records& r) {
             r.plant("k.json", json({{"text", "hi"}, {"machine", machine}}));
         },
         "it was kept by an earlier version of Tessaly"},
        {"too large",
         [](const Records& r) {
             r.plant("k.json", "{}");
             // Sparse: refused by its size alone, unread.
             fs::resize_file(r.records.fileOf("k"), StateRecords::limit + 1);
         },
         "it holds " + std::to_string(StateRecords::limit + 1) + " bytes, more than any jot of one test (" +
             std::to_string(StateRecords::limit) + ")"},
        {"does not parse", [](const Records& r) { r.plant("k.json", "{\"text\": "); },
         "it is no record this version reads ("},
        {"not such a record",
         [&](const Records& r) {
             r.plant("k.json", json({{"machine", machine}, {"user", user}}));
         },
         "it is no record this version reads ("},
        {"a link to a record of ours",
         [](const Records& r) {
             r.records.write(r.folder, "elsewhere",
                             json(Support::RecordCoder::write(StateRecords::stamped(Jot{"hi"}))));
             fs::create_symlink(r.records.fileOf("elsewhere"), r.records.fileOf("k"));
         },
         "it cannot be opened ("},
        // Opened without blocking: a FIFO would hold the reader for good.
        {"a FIFO", [](const Records& r) { ASSERT_EQ(::mkfifo(r.records.fileOf("k").c_str(), 0600), 0); },
         "it is not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        c.make(r);
        const auto why = r.refusal("k");
        // Alike through a record its reader holds open, wherever it opens at all.
        const Support::FileDescriptor open(
            ::open(r.records.fileOf("k").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (open.valid()) {
            EXPECT_EQ(r.refusal(open), why);
        }
        if (c.why.empty()) {
            EXPECT_EQ(why, std::nullopt);
            const Jot read = r.read("k");
            EXPECT_EQ(read, (Jot{"hi", machine, user}));
            continue;
        }
        ASSERT_TRUE(why);
        EXPECT_TRUE(why->starts_with(c.why)) << *why;
    }
    Records none;
    EXPECT_EQ(none.records.read(none.folder, "k"), std::nullopt);
}

// A write is whole or not at all, the owner's alone, and leaves no temporary; where it cannot be
// made the record as it was stays.
TEST(StateRecords, AWriteTakesTheRecordsNameWholeOrLeavesItAsItWas) {
    Records r;
    r.records.write(r.folder, "k", "first");
    r.records.write(r.folder, "k", "second");
    EXPECT_EQ(r.records.read(r.folder, "k"), "second");
    EXPECT_EQ(fs::status(r.records.fileOf("k")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(r.records.path()), fs::directory_iterator()), 1);

    // Its temporary's name is taken by a folder: the write cannot start.
    fs::create_directory(r.records.path() / StateRecords::unfinishedName("k", "holder"));
    try {
        r.records.write(r.folder, "k", "third", "holder");
        ADD_FAILURE() << "written";
    } catch (const Support::SupportError& error) {
        EXPECT_EQ(error.kind(), Support::SupportError::Kind::io);
        EXPECT_EQ(error.description(), std::strerror(EISDIR));
    }
    EXPECT_EQ(r.records.read(r.folder, "k"), "second");

    EXPECT_TRUE(r.records.remove(r.folder, "k"));
    EXPECT_FALSE(r.records.remove(r.folder, "k"));
    EXPECT_EQ(r.records.read(r.folder, "k"), std::nullopt);
}

// A writer killed between its write and its rename leaves its temporary; the sweep removes it
// while what keeps its writer off is held, and leaves one a writer may be writing now and every
// name that is no temporary of a record.
TEST(StateRecords, ASweepRemovesWhatAKilledWriterLeftAndKeepsWhatAHolderWrites) {
    struct Case {
        const char* name;
        std::string file;
        bool holderWriting; // the quiet callback finds the writer at work
        bool stays;
        std::optional<StateRecords::Unfinished> seen; // as the callback is told of it
    };
    const std::string killed = StateRecords::unfinishedName("a1"),
                      keyed = StateRecords::unfinishedName("b2", "c3");
    const Case cases[] = {
        {"a temporary a killed writer left", killed, false, false, StateRecords::Unfinished{killed, "a1"}},
        {"a temporary of a killed writer that held a key", keyed, false, false,
         StateRecords::Unfinished{keyed, "b2", "c3"}},
        {"a temporary a holder is writing now", keyed, true, true,
         StateRecords::Unfinished{keyed, "b2", "c3"}},
        {"a record", "a1.json", false, true, std::nullopt},
        {"another program's temporary", "notes.writing", false, true, std::nullopt},
        {"a lock", ".a1.turn", false, true, std::nullopt},
        {"a name of more parts than a temporary has", ".a.b.c.json.writing", false, true, std::nullopt},
        {"a temporary with no key", "..json.writing", false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        r.plant(c.file, "{\"text\": \"cut sh");
        std::vector<StateRecords::Unfinished> told;
        r.records.sweep(r.folder, [&](const StateRecords::Unfinished& left) -> StateRecords::Held {
            told.push_back(left);
            if (c.holderWriting) return nullptr;
            return StateRecords::nothingToHold();
        });
        EXPECT_EQ(fs::exists(fs::symlink_status(r.records.path() / c.file)), c.stays);
        ASSERT_EQ(told.size(), c.seen ? 1u : 0u);
        if (!c.seen) continue;
        EXPECT_EQ(told[0].name, c.seen->name);
        EXPECT_EQ(told[0].key, c.seen->key);
        EXPECT_EQ(told[0].writer, c.seen->writer);
    }
    // A writer that cannot be told (its hold failed) keeps its temporary.
    Records r;
    r.plant(killed, "x");
    r.records.sweep(r.folder, [](const StateRecords::Unfinished&) -> StateRecords::Held {
        throw Support::SupportError(Support::SupportError::Kind::io, "no lock");
    });
    EXPECT_TRUE(fs::exists(r.records.path() / killed));
}

// Records an earlier version kept in a store are counted by their names, never read, and named
// with where they are; a folder reached through a link is not looked into.
TEST(StateRecords, RecordsOfAnEarlierPlaceAreCountedNeverRead) {
    Records r;
    const fs::path store = r.scratch.path() / "store" / "jots";
    const std::string words = "'{where}' holds {count} jot{s}. {they} not read from {them}; see '{here}'";
    EXPECT_EQ(r.records.earlierIn(store, words), std::nullopt);
    fs::create_directories(store);
    std::ofstream(store / ".hidden.json") << "{}";
    std::ofstream(store / "a.json.bak") << "{}";
    std::ofstream(store / ".a.json.writing") << "{}";
    EXPECT_EQ(r.records.earlierIn(store, words), std::nullopt);
    EXPECT_EQ(r.records.earlierIn(store.parent_path(), words), std::nullopt) << "a folder holding no records";
    EXPECT_EQ(r.records.earlierIn(store / "a.json", words), std::nullopt) << "no folder";
    std::ofstream(store / "a.json") << "not even JSON";
    EXPECT_EQ(r.records.earlierIn(store, words), "'" + store.string() +
                                                     "' holds 1 jot. It is not read from it; see '" +
                                                     r.records.path().string() + "'");
    std::ofstream(store / "b.json") << "{}";
    EXPECT_EQ(r.records.earlierIn(store, words), "'" + store.string() +
                                                     "' holds 2 jots. They are not read from them; see '" +
                                                     r.records.path().string() + "'");
    fs::create_directory_symlink(store, r.scratch.path() / "linked");
    EXPECT_EQ(r.records.earlierIn(r.scratch.path() / "linked", words), std::nullopt);
}

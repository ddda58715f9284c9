#include "core/print/MutesLedger.hpp"

#include "core/print/RecordError.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/StateFolder.hpp"
#include "support/ids/MachineID.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <unistd.h>

using namespace TessalyCore;
using namespace TessalyCoreTest;

namespace {

struct Notes {
    SupportTest::ScratchFolder scratch;
    fs::path home = scratch.path() / "home";
    Support::StateFolder state = Support::StateFolder::ofUser("Tessaly", std::nullopt, home);
    MutesLedger ledger = MutesLedger::in(state);
    std::string session = "Night Drive";
    std::optional<std::string> path = "/Sessions/Night Drive/Night Drive.ptx";

    Notes() { fs::create_directories(home); }
    fs::path fileOf(const std::string& name, const std::optional<std::string>& at) const {
        return ledger.folder() / (MutesLedger::keyOf(name, at) + ".json");
    }
};

// What a print leaves noted is read back by the next, in the user's state folder; nothing else
// found under the session's name is obeyed, and each is said with why.
TEST(MutesLedger, ANoteIsObeyedOnlyWhereThisUserOnThisMachineWroteItForThatSession) {
    const std::string machine = Support::MachineID::here();
    const auto user = static_cast<std::int64_t>(::geteuid());
    struct Case {
        const char* name;
        nlohmann::json note; // null: the ledger keeps it itself
        std::string said;    // empty: obeyed
    };
    const nlohmann::json session = {{"session", "Night Drive"}, {"sessionPath", "/Sessions/Night Drive/Night Drive.ptx"},
                                    {"tracks", {"BVs"}}};
    const auto with = [&](nlohmann::json extra) {
        nlohmann::json note = session;
        note.update(extra);
        return note;
    };
    const Case cases[] = {
        {"kept by the ledger", nullptr, ""},
        {"another machine", with({{"machine", "0123456789abcdef"}, {"user", user}}),
         "it was written on another machine (0123456789abcdef)"},
        {"another user", with({{"machine", machine}, {"user", user + 1}}),
         "it was written by another user (uid " + std::to_string(user + 1) + ")"},
        {"an earlier version", session, "it was kept by an earlier version of Tessaly"},
        {"another session under this one's name",
         with({{"session", "Day Drive"}, {"machine", machine}, {"user", user}}), "it is of another session ('Day Drive')"},
        {"no note", nlohmann::json::array({1, 2}), "it is no record this version reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Notes notes;
        if (c.note.is_null()) {
            notes.ledger.keep(MutesLeft{notes.session, notes.path, {"BVs"}});
        } else {
            (notes.state / "mutes").open(); // the user's own, 0700, as the ledger makes it
            writeBytes(notes.fileOf(notes.session, notes.path), c.note.dump());
        }
        const MutesLedger::Found found = notes.ledger.read(notes.session, notes.path);
        if (c.said.empty()) {
            EXPECT_EQ(found.tracks, std::vector<std::string>{"BVs"});
            EXPECT_EQ(found.said, std::nullopt);
            continue;
        }
        EXPECT_TRUE(found.tracks.empty());
        ASSERT_TRUE(found.said);
        EXPECT_NE(found.said->find("'" + notes.fileOf(notes.session, notes.path).string() + "'"), std::string::npos)
            << *found.said;
        EXPECT_NE(found.said->find(" is not obeyed: " + c.said), std::string::npos) << *found.said;
    }
}

TEST(MutesLedger, ANoteLargerThanAnyIsRefusedUnreadAndALinkIsNotFollowed) {
    Notes notes;
    notes.ledger.keep(MutesLeft{notes.session, notes.path, {"BVs"}});
    const fs::path file = notes.fileOf(notes.session, notes.path);
    // Sparse: its size alone refuses it.
    fs::resize_file(file, MutesLedger::noteLimit + 1);
    auto found = notes.ledger.read(notes.session, notes.path);
    EXPECT_TRUE(found.tracks.empty());
    ASSERT_TRUE(found.said);
    EXPECT_NE(found.said->find("is not obeyed: it holds " + std::to_string(MutesLedger::noteLimit + 1) +
                               " bytes, more than any note of one session (" + std::to_string(MutesLedger::noteLimit) +
                               ")"),
              std::string::npos)
        << *found.said;

    // A note of ours elsewhere, linked in under the session's name.
    const fs::path elsewhere = notes.scratch.path() / "elsewhere.json";
    fs::remove(file);
    notes.ledger.keep(MutesLeft{notes.session, notes.path, {"BVs"}});
    fs::rename(file, elsewhere);
    fs::create_symlink(elsewhere, file);
    found = notes.ledger.read(notes.session, notes.path);
    EXPECT_TRUE(found.tracks.empty());
    EXPECT_TRUE(found.said);
}

TEST(MutesLedger, KeepingNoTracksRemovesTheNoteAndAStartRemovesWhatAKilledWriterLeft) {
    Notes notes;
    notes.ledger.keep(MutesLeft{notes.session, notes.path, {"BVs", "Lead Vocal"}});
    const fs::path file = notes.fileOf(notes.session, notes.path);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A session without a path is a session of its own.
    EXPECT_TRUE(notes.ledger.read(notes.session, std::nullopt).tracks.empty());
    notes.ledger.keep(MutesLeft{notes.session, notes.path, {}});
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(notes.ledger.read(notes.session, notes.path).said, std::nullopt);

    // A writer killed between its write and its rename.
    const fs::path partial = notes.ledger.folder() / ("." + file.filename().string() + ".writing");
    writeBytes(partial, "{\"session\":");
    const fs::path other = notes.ledger.folder() / "not-a-note.writing";
    writeBytes(other, "x");
    notes.ledger.sweep();
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_TRUE(fs::exists(other)) << "only a note's temporary goes";
}

TEST(MutesLedger, NotesInAStoreAreCountedAndNamedNeverRead) {
    Notes notes;
    const fs::path store = notes.scratch.path() / "out" / "store" / "mutes";
    EXPECT_EQ(notes.ledger.notesIn(store), std::nullopt);
    fs::create_directories(store);
    writeBytes(store / (MutesLedger::keyOf(notes.session, notes.path) + ".json"), "{\"tracks\": [\"BVs\"]}");
    writeBytes(store / "b.json", "not even JSON");
    writeBytes(store / ".c.json", "hidden");
    const auto said = notes.ledger.notesIn(store);
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->starts_with("'" + store.string() + "' holds 2 notes of tracks a print muted")) << *said;
    EXPECT_NE(said->find("They are not read, and no track is un-muted from them"), std::string::npos) << *said;
    EXPECT_NE(said->find("'" + notes.ledger.folder().string() + "'"), std::string::npos) << *said;
}

} // namespace

namespace {

// A note removed by a writer that read it goes only while it holds what that writer read: a note
// another writer kept meanwhile (a print's fresh mutes) stays.
TEST(MutesLedger, ANoteIsForgottenOnlyWhileItHoldsWhatTheRemoverRead) {
    Notes notes;
    notes.ledger.keep(MutesLeft{notes.session, notes.path, {"Vocals", "Lead Vocal"}});
    const MutesLedger::Found read = notes.ledger.read(notes.session, notes.path);
    ASSERT_TRUE(read.note);
    EXPECT_EQ(read.note->tracks, read.tracks);

    // A print kept its own mutes since.
    notes.ledger.keep(MutesLeft{notes.session, notes.path, {"Vocals", "BVs", "Lead Vocal"}});
    EXPECT_FALSE(notes.ledger.forget(*read.note));
    EXPECT_EQ(notes.ledger.read(notes.session, notes.path).tracks,
              (std::vector<std::string>{"Vocals", "BVs", "Lead Vocal"}));

    const MutesLedger::Found again = notes.ledger.read(notes.session, notes.path);
    ASSERT_TRUE(again.note);
    EXPECT_TRUE(notes.ledger.forget(*again.note));
    EXPECT_FALSE(fs::exists(notes.fileOf(notes.session, notes.path)));
    // Nothing there is nothing to keep.
    EXPECT_TRUE(notes.ledger.forget(*again.note));
}

// One writer of a session's note at a time, across threads and processes alike (each turn is a
// lock of its own open file): a turn that is not to wait gives none while another holds it.
TEST(MutesLedger, ASessionsNoteHasOneWriterAtATime) {
    Notes notes;
    auto held = notes.ledger.turn(notes.session, notes.path, true);
    ASSERT_TRUE(held);
    EXPECT_FALSE(notes.ledger.turn(notes.session, notes.path, false));
    // Another session's note is another writer's.
    EXPECT_TRUE(notes.ledger.turn(notes.session, std::nullopt, false));
    held.reset();
    EXPECT_TRUE(notes.ledger.turn(notes.session, notes.path, false));
    // The turn's file is no note: nothing reads it as one.
    EXPECT_EQ(notes.ledger.read(notes.session, notes.path).said, std::nullopt);
    EXPECT_EQ(notes.ledger.notesIn(notes.ledger.folder()), std::nullopt);
}

// A print that finds the note's turn held waits for it, says so once, and stops waiting at a stop.
TEST(MutesLedger, AWaitForTheTurnIsSaidAndEndsAtAStop) {
    Notes notes;
    auto held = notes.ledger.turn(notes.session, notes.path, false);
    ASSERT_TRUE(held);
    std::stop_source stop;
    int said = 0;
    // Stopped as it is said: the wait ends with no turn, however long the other holds it.
    EXPECT_FALSE(notes.ledger.turn(notes.session, notes.path, stop.get_token(), [&] {
        ++said;
        stop.request_stop();
    }));
    EXPECT_EQ(said, 1);
    held.reset();
    // Free: taken at once, nothing said.
    std::stop_source free;
    EXPECT_TRUE(notes.ledger.turn(notes.session, notes.path, free.get_token(), [&] { ++said; }));
    EXPECT_EQ(said, 1);
}

// A note knows its tracks by their DAW ids; one an earlier version kept, by name alone. What the
// session holds of them now decides what a later print must ask about.
TEST(MutesLeft, ATrackIsFoundByItsIdAndANameAloneCannotSayARenamedTrackIsGone) {
    using Names = std::vector<std::string>;
    const auto track = [](const std::string& name, const std::optional<std::string>& id, bool muted) {
        PTSLKit::PTSLTrack made;
        made.name = name;
        made.id = id;
        made.trackAttributes.emplace();
        made.trackAttributes->isMuted = muted;
        return made;
    };
    const MutesLeft byId{"Night Drive", std::nullopt, {"Vocals", "BVs"}, Names{"t1", "t2"}};
    const MutesLeft byName{"Night Drive", std::nullopt, {"Vocals", "BVs"}};
    struct Case {
        const char* name;
        MutesLeft note;
        std::vector<PTSLKit::PTSLTrack> session;
        MutesLeft::InSession expected;
    };
    const Case cases[] = {
        {"as left", byId, {track("Vocals", "t1", true), track("BVs", "t2", true)}, {{"Vocals", "BVs"}, {}}},
        {"renamed", byId, {track("Vocals", "t1", true), track("Backing Vox", "t2", true)},
         {{"Vocals", "Backing Vox"}, {}}},
        {"one un-muted", byId, {track("Vocals", "t1", false), track("BVs", "t2", true)}, {{"BVs"}, {}}},
        {"one gone, another track took its name", byId, {track("Vocals", "t1", true), track("BVs", "t9", true)},
         {{"Vocals"}, {}}},
        {"all un-muted", byId, {track("Vocals", "t1", false), track("BVs", "t2", false)}, {}},
        {"by name, as left", byName, {track("Vocals", "t1", true), track("BVs", "t2", true)},
         {{"Vocals", "BVs"}, {}}},
        {"by name, renamed", byName, {track("Vocals", "t1", true), track("Backing Vox", "t2", true)},
         {{"Vocals"}, {"BVs"}}},
        {"ids, a DAW that gives none", byId, {track("Vocals", std::nullopt, true), track("Backing Vox", std::nullopt, true)},
         {{"Vocals"}, {"BVs"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = c.note.inSession(c.session);
        EXPECT_EQ(found, c.expected);
        EXPECT_EQ(found.settled(), c.expected.muted.empty() && c.expected.unknown.empty());
    }
}

// What a note says of the print that left it is kept and read back; a note an earlier version
// kept (names only) still reads, and ids that do not pair with the tracks are refused.
TEST(MutesLeft, ANoteKeepsItsIdsAndPrintAndAnEarlierVersionsNoteStillReads) {
    MutesLeft note{"Night Drive", std::nullopt, {"Vocals", "BVs"}, std::vector<std::string>{"t1", "t2"}};
    note.run = "R1";
    note.list = "Full delivery";
    note.version = "Instrumental";
    note.program = "tessaly-road 0.1.0";
    note.since = "2026-12-17T14:02:11Z";
    EXPECT_EQ(MutesLeft::fromJSON(note.toJSON()), note);
    EXPECT_EQ(note.leftBy(),
              "the print of Instrumental ('Full delivery', by tessaly-road 0.1.0, 2026-12-17T14:02:11Z)");
    const auto earlier = MutesLeft::fromJSON(
        nlohmann::json::parse(R"({"session":"Night Drive","tracks":["Vocals"],"machine":"m","user":1})"));
    EXPECT_EQ(earlier.trackIds, std::nullopt);
    EXPECT_EQ(earlier.leftBy(), "an earlier print");
    EXPECT_THROW(MutesLeft::fromJSON(nlohmann::json::parse(R"({"session":"S","tracks":["A","B"],"trackIds":["t1"]})")),
                 RecordError);
}

} // namespace

/*
 * Plants damaged files in a store folder, starts a model over it, and checks what the engineer is
 * told, which bytes stay on disk and whether a delivery is still queued. Both tests run a table of
 * cases, with a new harness for each, and plant before make() because the start is what reads the
 * files. They settle the harness before looking, so that work queued by the start is not mistaken
 * for a delivery. The first test covers the kinds of store file, and the second follows unreadable
 * destinations through new choices and another start.
 */
#include "Tessaly/model/StartCheck.hpp"

#include "Tessaly/model/testing/ModelHarness.hpp"
#include "support/files/AtomicFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace StartCheckTests {

namespace fs = std::filesystem;
using TessalyCore::DeliveryDestination;
using TessalyModel::AppModel;
using TessalyModelTest::ModelHarness;

// A Spec Sheet document whose table is gone: front matter and a note, no rows.
const char* const noRows = "---\ntitle: Spec Sheet\n---\n\nA note that lost its table.\n";

// A Spec Sheet document whose one table lost its "ch" column in another editor.
const char* const noChannels = "---\ntitle: Spec Sheet\n---\n\n## Platform\n\n"
                               "| id | target | kind | file | rate | bits | LUFS | \u00B1LU | TP max | headroom | naming "
                               "| folder | notes | source | verified |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|"
                               "---|---|\n| spotify | Spotify | platform | WAV | 44100 | 16 | -14 | 1 | -1 | | {title} | "
                               "{artist} | | | 2026-03-14 |\n";

// The JSON reader's words for a text that ends where a value should be, at `column`.
std::string cutJSON(int column) {
    // The column is one past the last character of the cut text. For example, the text {"id": with
    // its trailing space has 7 characters, so the error is at column 8, and [{"folder": has 11,
    // which gives 12.
    return "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column " + std::to_string(column) +
           ": syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal";
}

// The reason passed in is also what the refused delivery quotes later, so a destinations case
// gives the same words twice, here and in heldBecause.
std::string destinationsLine(const std::string& why) {
    return "destinations.json could not be read (" + why +
           "): deliveries wait until it is fixed or you choose the destinations on the Deliver face; its bytes "
           "are kept in destinations.json.unreadable";
}

// Promises no copy, unlike the lines for builds, uploads, destinations and the sheet, so the run
// cases expect none.
std::string runLine(const std::string& file, const std::string& why) {
    return file + " could not be read (" + why + "): History leaves it out, and it is kept as it is";
}

// Takes the names already joined by commas, because all the notes share one line. D2.json holds
// valid JSON and is named all the same, so being listed does not depend on a note being damaged.
std::string noteLine(const std::string& files) {
    return "deliveries-under-way holds notes an earlier Tessaly kept of deliveries under way (" + files +
           "): a delivery one names may be missing from History. Tessaly no longer follows them and keeps them as "
           "they are: look at the places they name, then remove the folder by hand";
}

// Damaged store files are named at start, left as they were, and none becomes a silent default:
// the files the model rewrites later get a copy beside them first.
TEST(StartCheck, NamesEachUnreadableStoreFileAndKeepsIt) {
    // One store and what its start should give. Lines lists the expected parts of the message, and
    // when it is empty no message may appear at all.
    struct Case {
        const char* name;
        std::map<std::string, std::string> files; ///< relative to the store's root
        std::vector<std::string> lines;
        std::optional<std::string> heldBecause;    ///< why deliveries wait; absent: they go
        std::map<std::string, std::string> copies; ///< kept beside, with the bytes they must hold
    };
    // The first case is the baseline: an empty but readable list of destinations raises no message
    // and does not hold deliveries back. Among the rest, just the two destinations cases set
    // heldBecause; damage to runs, notes, builds, uploads or the sheet is reported while
    // deliveries go on.
    const Case cases[] = {
        {"every file reads", {{"destinations.json", "[]"}}, {}, std::nullopt, {}},
        {"a run file that is not JSON", {{"runs/r1.json", "{\"id\": "}}, {runLine("runs/r1.json", cutJSON(8))},
         std::nullopt, {}},
        {"a run file that holds no run", {{"runs/r2.json", "{\"id\": 3}"}},
         {runLine("runs/r2.json", "no run: 'id' is not a string")}, std::nullopt, {}},
        {"notes an earlier version kept of deliveries under way",
         {{"deliveries-under-way/D1.json", "{\"folders\": "}, {"deliveries-under-way/D2.json", "{}"}},
         {noteLine("D1.json, D2.json")}, std::nullopt, {}},
        {"a build that holds no build", {{"builds/0a.json", "{\"session\": 7}"}},
         {"builds/0a.json could not be read (no build: 'session' is not a string): the tracks a build made in that "
          "session are not known when its folders are muted; its bytes are kept in builds/0a.json.unreadable"},
         std::nullopt, {{"builds/0a.json.unreadable", "{\"session\": 7}"}}},
        {"uploads that are not JSON", {{"uploads.json", "[{\"sha256\":"}},
         {"uploads.json could not be read (" + cutJSON(12) +
          "): prints sent to the workspace before are sent again rather than linked; its bytes are kept in "
          "uploads.json.unreadable"},
         std::nullopt, {{"uploads.json.unreadable", "[{\"sha256\":"}}},
        {"uploads that are no list", {{"uploads.json", "{\"sha256\": \"a\"}"}},
         {"uploads.json could not be read (not a list of uploads): prints sent to the workspace before are sent "
          "again rather than linked; its bytes are kept in uploads.json.unreadable"},
         std::nullopt, {{"uploads.json.unreadable", "{\"sha256\": \"a\"}"}}},
        {"destinations that are not JSON", {{"destinations.json", "[{\"folder\":"}},
         {destinationsLine(cutJSON(12))}, cutJSON(12), {{"destinations.json.unreadable", "[{\"folder\":"}}},
        {"destinations that are no list", {{"destinations.json", "{\"folder\": \"/mnt\"}"}},
         {destinationsLine("not a list of destinations")}, "not a list of destinations",
         {{"destinations.json.unreadable", "{\"folder\": \"/mnt\"}"}}},
        {"a Spec Sheet without rows", {{"spec-sheet.kelo", noRows}},
         {"spec-sheet.kelo holds no Spec Sheet rows: every print fails its check until the sheet has rows; its "
          "bytes are kept in spec-sheet.kelo.unreadable"},
         std::nullopt, {{"spec-sheet.kelo.unreadable", noRows}}},
        {"a Spec Sheet with a table that lost a column", {{"spec-sheet.kelo", noChannels}},
         {"spec-sheet.kelo cannot be read whole (the table under \"Platform\" has no column \"ch\"): the rows of "
          "that table are left out until it is fixed, and a save here writes the sheet without them; its bytes are "
          "kept in spec-sheet.kelo.unreadable"},
         std::nullopt, {{"spec-sheet.kelo.unreadable", noChannels}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        for (const auto& [file, bytes] : c.files) {
            // Creates the store root itself for a top-level file and the subfolder for one such as
            // runs/r1.json, since the file cannot be written into a folder that is not there.
            fs::create_directories((harness.storeRoot / file).parent_path());
            Support::writeFileAtomically(harness.storeRoot / file, bytes);
        }
        AppModel& model = harness.make();
        // Lets work queued by the start finish, so that the message is complete and the pending
        // count further down reflects the delivery alone.
        harness.settle();

        if (c.lines.empty()) {
            EXPECT_EQ(model.toast.get(), std::nullopt);
        } else {
            // An assert rather than an expect, because the lines after it dereference the message.
            ASSERT_TRUE(model.toast.get());
            EXPECT_EQ(model.toast.get()->kind, AppModel::Toast::Kind::failure);
            // The start reports everything in a single message: a heading with the store's path,
            // then one bullet for each line.
            std::string expected = "Some files in " + harness.storeRoot.string() + " could not be read:";
            for (const std::string& line : c.lines)
                expected += "\n\u2022 " + line;
            EXPECT_EQ(model.toast.get()->text, expected);
        }
        // The originals are compared even where a copy is expected, so setting the bytes aside has
        // to be a copy and not a move.
        for (const auto& [file, bytes] : c.files)
            EXPECT_EQ(Support::readWholeFile(harness.storeRoot / file), bytes) << file << " was changed";
        for (const auto& [file, bytes] : c.copies)
            EXPECT_EQ(Support::readWholeFile(harness.storeRoot / file), bytes) << file;

        // No delivery goes to a destination the engineer never chose.
        model.toast = std::nullopt;
        // An empty run is enough, since what matters is whether anything gets queued. The start's
        // message was cleared just before, so one found afterwards comes from this call.
        model.deliver(TessalyCore::PrintRun{});
        // Compares two truths: the queue has to be empty exactly when the case holds deliveries
        // back. Unreadable uploads leave something pending, while unreadable destinations leave
        // nothing.
        EXPECT_EQ(harness.worker.pending() == 0, c.heldBecause.has_value());
        if (c.heldBecause) {
            ASSERT_TRUE(model.toast.get());
            EXPECT_EQ(model.toast.get()->text,
                      "nothing delivered: destinations.json in " + harness.storeRoot.string() +
                          " could not be read at start (" + *c.heldBecause +
                          "), so where deliveries go is not known; fix the file and start again, or choose the "
                          "destinations on the Deliver face");
            // No Music folder under home means that no fallback place was set up there for the
            // refused delivery.
            EXPECT_FALSE(fs::exists(harness.home / "Music"));
        }
    }
}

// While the kept destinations cannot be read, none stand in for them: the Deliver face is told
// where the file is and why, deliveries go only where the engineer chooses in this launch, and
// the file is never written over, however often the list changes, nor at the next start.
TEST(StartCheck, UnreadableDestinationsAreNeverWrittenOverAndDeliveriesGoOnlyWhereTheEngineerChose) {
    // The planting step is a function because one case writes a file and the other makes a folder
    // at the same path.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        std::string why;
    };
    const Case cases[] = {
        {"not JSON", [](const fs::path& file) { Support::writeFileAtomically(file, "[{\"folder\":"); }, cutJSON(12)},
        {"a folder", [](const fs::path& file) { fs::create_directories(file / "kept"); },
         "cannot read 'destinations.json': Is a directory"},
    };
    // What is at the file's place: its bytes, or the names in a folder.
    const auto found = [](const fs::path& file) {
        // The prefix keeps a file's text from ever equalling a folder's listing. Iteration order
        // is unspecified, but the planted folder has one entry, giving "folder: kept", so before
        // and after can be compared as strings.
        if (!fs::is_directory(file)) return "file: " + Support::readWholeFile(file);
        std::string names = "folder:";
        for (const auto& entry : fs::directory_iterator(file))
            names += " " + entry.path().filename().string();
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        fs::create_directories(harness.storeRoot);
        const fs::path file = harness.storeRoot / "destinations.json";
        c.plant(file);
        // Taken before make(), so a change made by the start itself would show up as well as one
        // made by a later save.
        const std::string before = found(file);
        AppModel& model = harness.make();
        harness.settle();
        // The list stays empty instead of being filled with a default, and the reason is held in a
        // value of its own, apart from the passing message.
        EXPECT_EQ(model.destinations.get(), std::vector<DeliveryDestination>{});
        EXPECT_EQ(model.destinationsUnreadable.get(),
                  "Your delivery destinations cannot be read from " + file.string() + " (" + c.why +
                      "). None are listed: deliveries go only where you choose here. What you choose is used until "
                      "Tessaly quits and is not saved, so that file is never written over; fix or remove it and start "
                      "again to keep destinations.");

        const auto chosen = DeliveryDestination::folder("/mnt/clients", "{client}");
        // Two assignments in a row, first two destinations and then one, give a save more than one
        // chance to happen. Settling afterwards lets any queued write land before the path is
        // looked at again.
        model.destinations = {chosen, DeliveryDestination::zip("/mnt/zips")};
        model.destinations = {chosen};
        harness.settle();
        EXPECT_EQ(found(file), before);
        model.toast = std::nullopt;
        model.deliver(TessalyCore::PrintRun{});
        // Contrasts with the refusal in the test above: once a destination has been chosen, the
        // delivery is queued without a message although the file is still unreadable.
        EXPECT_EQ(harness.worker.pending(), 1u);
        EXPECT_EQ(model.toast.get(), std::nullopt);
        EXPECT_EQ(model.destinations.get(), std::vector<DeliveryDestination>{chosen});

        // Plays the next launch with a separate harness. Its storeRoot has to be redirected before
        // make(), or it would start over a store of its own and never meet the damaged file.
        ModelHarness again;
        again.storeRoot = harness.storeRoot;
        // The destination chosen in the first launch must not come back, as it was never saved,
        // and the reason is given again. The last comparison shows that this second start left the
        // path as it was too.
        EXPECT_EQ(again.make().destinations.get(), std::vector<DeliveryDestination>{});
        EXPECT_TRUE(again.model->destinationsUnreadable.get().has_value());
        again.settle();
        EXPECT_EQ(found(file), before);
    }
}

} // namespace StartCheckTests

#include "core/delivery/PlaceTaking.hpp"

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/PlaceReach.hpp"
#include "support/files/TemporaryName.hpp"
#include "core/print/SHA256.hpp"
#include "core/testing/LedgerKey.hpp"
#include "core/testing/InterruptedDelivery.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PlaceTakingTest {

using namespace TessalyCore;
using namespace TessalyCoreTest;
using Clash = DeliveryPlan::Clash;
/// What a folder holds: each entry by its path there, a file with its bytes (as told()), a folder
/// as "/".
using Holding = std::map<std::string, std::string>;

/// A file's bytes as a Holding tells them: short ones as they are, longer ones by their SHA-256 and
/// size. A document's days are the day it was written, which is left out, so that a case running
/// across midnight still compares.
std::string told(const fs::path& name, std::string bytes) {
    if (name.extension() == ".kelo")
        for (const char* key : {"\ncreated: ", "\nupdated: "})
            if (const auto at = bytes.find(key); at != std::string::npos)
                bytes.erase(at + std::strlen(key), bytes.find('\n', at + 1) - at - std::strlen(key));
    if (bytes.size() <= 64) return bytes;
    return SHA256::hex(bytes) + " (" + std::to_string(bytes.size()) + " bytes)";
}

Holding holding(const fs::path& folder) {
    Holding found;
    std::error_code missing;
    for (fs::recursive_directory_iterator it(folder, missing), end; !missing && it != end; ++it)
        found[it->path().lexically_relative(folder).string()] =
            it->is_directory() ? std::string("/") : told(it->path(), readBytes(it->path()));
    return found;
}

/// A run of the session whose prints, passed, hold `prints` (file name, bytes), written into `folder`.
PrintRun runOf(const fs::path& folder, const std::string& id, const std::string& startedAt,
               const std::vector<std::pair<std::string, std::string>>& prints) {
    fs::create_directories(folder);
    PrintRun run = sampleRun();
    run.id = id;
    run.startedAt = startedAt;
    run.directory = folder.string();
    run.receipts.clear();
    for (const auto& [file, bytes] : prints) {
        writeBytes(folder / file, bytes);
        auto receipt = sampleReceipt(fs::path(file).stem().string(), file);
        receipt.path = (folder / file).string();
        receipt.sha256 = SHA256::hex(bytes);
        receipt.bytes = static_cast<std::int64_t>(bytes.size());
        run.receipts.push_back(receipt);
    }
    return run;
}

/// What a whole delivery of `run` holds, byte for byte: its prints, their receipt documents and
/// its delivery document.
Holding deliveryOf(const PrintRun& run) {
    const auto contents = DeliveryContents::of(run, false);
    Holding files{{PlaceJudgement::documentName, told(PlaceJudgement::documentName, contents.document)}};
    for (const auto& print : contents.prints)
        files[print.file] = told(print.file, readBytes(print.path));
    for (const auto& receipt : contents.receipts)
        files[receipt.name] = told(receipt.name, receipt.text);
    return files;
}

/// Two runs of one session: the second brings a changed Master and a Radio Edit of its own, and
/// no TV Mix; it started at 22:05, so Keep Both puts it in "Delivery 22.05".
struct Fixture {
    ScratchFolder scratch{"place-taking"};
    fs::path out = scratch / "Out", place = out / "Delivery", beside = out / "Delivery 22.05";
    fs::path records = scratch / "records";
    DeliveryLedger ledger{records};
    PrintRun first = runOf(scratch / "Prints A", "A-RUN", "2026-03-14T09:20:11Z",
                           {{"Master.wav", noise(3000, 1)}, {"TV Mix.wav", noise(2000, 2)}});
    PrintRun second = runOf(scratch / "Prints B", "B-RUN", "2026-03-14T22:05:40Z",
                            {{"Master.wav", noise(3001, 3)}, {"Radio Edit.wav", noise(2500, 4)}});
    NamingContext context{"A", "T", "C", "S", std::string("2026-03-14")};

    void deliverFirst() const {
        DeliveryEngine::deliverToFolder(ledger, first, out.string(), "Delivery", context, false);
    }
    std::string finished(const std::string& runId, const fs::path& where) const {
        return "finished the delivery of run " + runId + " into '" + where.string() + "', which was interrupted";
    }
};

// The carrying's first step: the place chosen is held for this user, what the engineer's record
// says was interrupted there is carried out before the place is judged again, and a place that
// no longer holds what the choice was made on is refused with words naming what is there. What
// the place holds afterwards is told byte for byte.
TEST(PlaceTaking, TheChosenPlaceIsHeldItsRecordCarriedOutAndJudgedAgain) {
    struct Case {
        const char* name;
        Clash clash;
        std::function<void(Fixture&)> before; ///< what the places hold and the ledger says, before the plan
        /// What happens between the plan and its taking; a hold it returns lasts through the taking.
        std::function<DeliveryLedger::Hold(Fixture&)> meanwhile;
        std::optional<DeliveryError::Kind> refused; ///< the taking is refused so, the place untouched
        std::function<std::string(const Fixture&)> words; ///< refused: the words; taken: its lines, joined
        bool atBeside = false;                      ///< taken: the name beside, else the place
        std::string replacing{};                    ///< taken: the run it replaces there
        std::string judged{};                       ///< taken: the run whose delivery it holds, judged again
        std::function<Holding(const Fixture&)> place{};  ///< what the place holds afterwards
        std::function<Holding(const Fixture&)> beside{}; ///< what the name beside holds afterwards
        /// What became of the records the taking carried out, kept for History: run and ending.
        std::vector<std::string> outcomes{};
    };
    const auto nothingMeanwhile = [](Fixture&) { return DeliveryLedger::Hold{}; };
    const auto firstsDelivery = [](const Fixture& f) { return deliveryOf(f.first); };
    const auto nothing = [](const Fixture&) { return Holding{}; };
    const Case cases[] = {
        {"the place held by another delivery of this user", Clash::replace,
         [](Fixture& f) { f.deliverFirst(); },
         // The road beside the app: the same ledger's folder, its own lock.
         [](Fixture& f) { return DeliveryLedger(f.records).hold(keyAt(f.place.string()), f.place.string()); },
         DeliveryError::Kind::underWay,
         [](const Fixture& f) { return "another delivery is under way in '" + f.place.string() + "'"; }, false, "",
         "", firstsDelivery, nothing},
        {"a record finished forward first, the place judged as its whole delivery", Clash::replace,
         [](Fixture& f) { leaveInterruptedDelivery(f.ledger, f.first, f.out, {"Delivery"}); }, nothingMeanwhile,
         std::nullopt, [](const Fixture& f) { return f.finished("A-RUN", f.place); }, false, "A-RUN", "A-RUN",
         firstsDelivery, nothing, {"A-RUN finished"}},
        {"a record of this run's own delivery finished forward, the place its own", Clash::refuse,
         [](Fixture& f) {
             f.deliverFirst();
             leaveInterruptedDelivery(f.ledger, f.second, f.out, {"Delivery"});
         },
         nothingMeanwhile, std::nullopt, [](const Fixture& f) { return f.finished("B-RUN", f.place); }, false, "",
         "B-RUN", [](const Fixture& f) { return deliveryOf(f.second); }, nothing, {"B-RUN finished"}},
        {"a record that cannot be carried out", Clash::replace,
         [](Fixture& f) {
             f.deliverFirst();
             leaveInterruptedDelivery(f.ledger, f.second, f.out, {"Delivery"});
             auto record = f.ledger.read(keyAt(f.place.string())).value();
             record.staging = "Delivery.partial";
             f.ledger.write(keyAt(record.place), record);
         },
         nothingMeanwhile, DeliveryError::Kind::stillInterrupted,
         [](const Fixture& f) {
             const std::string place = f.place.string();
             return "a delivery into '" + place +
                    "' was interrupted and can be neither finished nor taken back yet: the record of a delivery "
                    "into '" + place + "' reaches further than its delivery could have: its temporary "
                    "'Delivery.partial' is not a name Tessaly gives one. Nothing was finished or taken back from "
                    "it. Tessaly keeps its record in '" +
                    (f.records / (DeliveryLedger::keyOf(place) + ".json")).string() +
                    "'; forgetting it changes nothing in the place: right-click its line in History (Deliver, "
                    "in Tessaly's window) and choose Forget Tessaly's Record\u2026, or run: tessaly-road --forget '" +
                    place + "'. Nothing else goes there until it is: do what that asks, then deliver again";
         }},
        {"Keep Both after a recovery takes the name beside, its own record carried out", Clash::keepBoth,
         [](Fixture& f) {
             leaveInterruptedDelivery(f.ledger, f.first, f.out, {"Delivery"});
             leaveInterruptedDelivery(f.ledger, f.second, f.out, {"Delivery 22.05"});
         },
         nothingMeanwhile, std::nullopt,
         [](const Fixture& f) { return f.finished("A-RUN", f.place) + "\n" + f.finished("B-RUN", f.beside); }, true,
         "", "B-RUN", firstsDelivery, [](const Fixture& f) { return deliveryOf(f.second); },
         {"A-RUN finished", "B-RUN finished"}},
        {"Keep Both after a recovery takes the free name beside as it is", Clash::keepBoth,
         [](Fixture& f) { leaveInterruptedDelivery(f.ledger, f.first, f.out, {"Delivery"}); }, nothingMeanwhile,
         std::nullopt, [](const Fixture& f) { return f.finished("A-RUN", f.place); }, true, "", "",
         firstsDelivery, nothing, {"A-RUN finished"}},
        {"a Replace whose print was saved over meanwhile by a file not ours", Clash::replace,
         [](Fixture& f) { f.deliverFirst(); },
         [](Fixture& f) {
             writeBytes(f.place / "TV Mix.wav", "the client's TV mix");
             return DeliveryLedger::Hold{};
         },
         DeliveryError::Kind::placeBlocked,
         [](const Fixture& f) {
             return "'" + f.place.string() + "' holds a file that is not Tessaly's: 'TV Mix.wav' is no longer the "
                    "print of the delivery there; it stays as it is and nothing was replaced: move it away, then "
                    "deliver again";
         },
         false, "", "",
         [](const Fixture& f) {
             auto files = deliveryOf(f.first);
             files["TV Mix.wav"] = "the client's TV mix";
             return files;
         },
         nothing},
        {"a record taken back over a client's save of a print both runs bring: its document stays out",
         Clash::keepBoth,
         [](Fixture& f) {
             f.deliverFirst();
             f.second.receipts.push_back(f.first.receipts[1]); // A's TV Mix, byte for byte
             leaveInterruptedDelivery(f.ledger, f.second, f.out, {"Delivery"});
             writeBytes(f.place / "TV Mix.wav", "the client's TV mix");
         },
         nothingMeanwhile, std::nullopt,
         [](const Fixture& f) {
             const std::string place = f.place.string();
             const std::string bytes = "other bytes (SHA-256 " + SHA256::hex("the client's TV mix").substr(0, 8) +
                                       "\u2026) than the print its document names (" +
                                       f.first.receipts[1].sha256.substr(0, 8) + "\u2026)";
             return "the delivery of run B-RUN into '" + place + "' was interrupted and cannot be finished ('TV "
                    "Mix.wav' in '" + place + "' holds " + bytes + ": it was saved over while the delivery ran. It "
                    "stays as it is, and no delivery document goes in over it); it was taken back: '" + place +
                    "' holds the delivery of run A-RUN again, but without its delivery document, which stays out: '" +
                    (f.place / "TV Mix.wav").string() + "' holds " + bytes +
                    "; the receipt document of that print went with it";
         },
         true, "", "",
         [](const Fixture& f) {
             auto files = deliveryOf(f.first);
             files.erase(PlaceJudgement::documentName);
             files.erase("TV Mix.wav.receipt.kelo");
             files["TV Mix.wav"] = "the client's TV mix";
             return files;
         },
         nothing, {"B-RUN takenBack"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.before(f);
        const auto destination = DeliveryDestination::folder(f.out.string(), "Delivery");
        const auto plan = DeliveryPlan::of(f.second, destination, f.context, f.ledger);
        const auto digests = DeliveryContents::of(f.second, false).digests;
        const auto held = c.meanwhile(f);
        const Holding found = holding(f.place);
        const auto record = f.ledger.read(keyAt(f.place.string()));
        if (c.refused) {
            try {
                PlaceTaking::take(plan, f.second, c.clash, digests, f.ledger);
                ADD_FAILURE() << "taken";
            } catch (const DeliveryError& error) {
                EXPECT_EQ(error.kind(), *c.refused);
                EXPECT_EQ(error.description(), c.words(f));
            }
            // Refused, nothing changed: the place as it was found, its record as it was, and it
            // is held no longer.
            EXPECT_EQ(holding(f.place), found);
            if (c.place) {
                EXPECT_EQ(holding(f.place), c.place(f));
            }
            EXPECT_EQ(f.ledger.read(keyAt(f.place.string())), record);
            if (!held) {
                EXPECT_FALSE(f.ledger.heldElsewhere(keyAt(f.place.string())));
            }
            EXPECT_TRUE(f.ledger.outcomes().empty());
            continue;
        }
        const PlaceTaking taken = PlaceTaking::take(plan, f.second, c.clash, digests, f.ledger);
        const fs::path where = c.atBeside ? f.beside : f.place;
        EXPECT_EQ(taken.choice.where, where);
        // Named once, by the key its place is held by and a temporary of its own.
        EXPECT_EQ(taken.name.key, keyAt(where.string()));
        EXPECT_EQ(taken.name.place, where.string());
        EXPECT_EQ(taken.name.runId, f.second.id);
        EXPECT_TRUE(Support::TemporaryName::isOurs(taken.name.staging, PlaceJudgement::stagingKind))
            << taken.name.staging;
        std::string lines;
        for (const auto& line : taken.lines)
            lines += (lines.empty() ? "" : "\n") + line;
        EXPECT_EQ(lines, c.words(f));
        EXPECT_EQ(taken.choice.replacing ? taken.choice.replacing->runId : "", c.replacing);
        // Judged again once the records were carried out: the place as it holds now.
        EXPECT_EQ(taken.now ? taken.now->runId : "", c.judged);
        // Held by this delivery alone, the place left where Keep Both went beside it.
        EXPECT_TRUE(f.ledger.heldElsewhere(keyAt(where.string())));
        EXPECT_EQ(f.ledger.heldElsewhere(keyAt(f.place.string())), !c.atBeside);
        EXPECT_FALSE(f.ledger.read(keyAt(f.place.string())));
        EXPECT_FALSE(f.ledger.read(keyAt(f.beside.string())));
        EXPECT_EQ(holding(f.place), c.place(f));
        EXPECT_EQ(holding(f.beside), c.beside(f));
        // What the taking carried out waits in the ledger for History, as carried out by a delivery.
        std::vector<std::string> outcomes;
        for (const auto& note : f.ledger.outcomes()) {
            ASSERT_TRUE(note.outcome) << note.error;
            EXPECT_EQ(note.outcome->by, "delivery");
            // Named as the record it carried out was kept.
            const PlacementRecord& carried = note.outcome->record;
            EXPECT_EQ(note.outcome->name,
                      (DeliveryName{keyAt(carried.place), carried.place, carried.runId, carried.staging}));
            outcomes.push_back(note.outcome->record.runId + " " + note.outcome->ending);
        }
        std::sort(outcomes.begin(), outcomes.end());
        EXPECT_EQ(outcomes, c.outcomes);
    }
}

// A record of an interrupted delivery kept under the key the place had before a folder above it
// was made a link (the key a new delivery takes now is another) is still found by its place as it
// spells it, held by its own key and read once under that hold: it is said and kept, and nothing
// goes into the place until the folder is back or the record forgotten.
TEST(PlaceTaking, ARecordKeptUnderTheKeyThePlaceHadStopsTheTaking) {
    Fixture f;
    leaveInterruptedDelivery(f.ledger, f.first, f.out, {"Delivery"});
    const auto kept = f.ledger.all();
    ASSERT_EQ(kept.size(), 1u);
    const fs::path aside = f.scratch / "Aside";
    fs::rename(f.out, aside);
    fs::create_directory_symlink(aside, f.out);
    ASSERT_NE(keyAt(f.place.string()), kept.front().key);
    const auto destination = DeliveryDestination::folder(f.out.string(), "Delivery");
    const auto plan = DeliveryPlan::of(f.second, destination, f.context, f.ledger);
    const Holding found = holding(aside);
    try {
        PlaceTaking::take(plan, f.second, Clash::replace, DeliveryContents::of(f.second, false).digests, f.ledger);
        ADD_FAILURE() << "taken";
    } catch (const DeliveryError& error) {
        EXPECT_EQ(error.kind(), DeliveryError::Kind::stillInterrupted);
        EXPECT_NE(error.description().find("a folder above that place was moved or made a link since"),
                  std::string::npos)
            << error.description();
    }
    EXPECT_EQ(holding(aside), found);
    const auto after = f.ledger.all();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().key, kept.front().key);
    EXPECT_EQ(after.front().record, kept.front().record);
    EXPECT_FALSE(f.ledger.heldElsewhere(kept.front().key));
    EXPECT_TRUE(f.ledger.outcomes().empty());
}

// The taking reaches the place once and holds the way it judged: a level moved aside after the
// judgement is told before the delivery's first change, in words naming where it went, and the
// levels made afterwards go below what was held, never at the path where it was.
TEST(PlaceTaking, TheWayJudgedIsHeldAndALevelMovedSinceIsTold) {
    struct Case {
        const char* name;
        bool earlier; // the first run delivered there before
        std::function<fs::path(const Fixture&)> level; ///< the level moved aside
        std::function<std::string(const Fixture&, const fs::path& aside)> words;
    };
    const Case cases[] = {
        {"the place itself, judged as a delivery", true, [](const Fixture& f) { return f.place; },
         [](const Fixture& f, const fs::path& aside) {
             return "'" + f.place.string() + "' was moved to '" + aside.string() +
                    "' before the delivery began; nothing was delivered";
         }},
        {"the root, the place not there yet", false, [](const Fixture& f) { return f.out; },
         [](const Fixture& f, const fs::path& aside) {
             return "'" + f.out.string() + "', on the way to '" + f.place.string() + "', was moved to '" +
                    aside.string() + "' before the delivery began; nothing was delivered";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        fs::create_directories(f.out);
        if (c.earlier) f.deliverFirst();
        const auto destination = DeliveryDestination::folder(f.out.string(), "Delivery");
        const auto plan = DeliveryPlan::of(f.second, destination, f.context, f.ledger);
        const auto digests = DeliveryContents::of(f.second, false).digests;
        PlaceTaking taken = PlaceTaking::take(plan, f.second, Clash::replace, digests, f.ledger);
        ASSERT_TRUE(taken.walk);
        EXPECT_NO_THROW(taken.stillThere("the delivery began"));
        const fs::path level = c.level(f), aside = level.string() + " aside";
        const Holding before = holding(level);
        fs::rename(level, aside);
        try {
            taken.stillThere("the delivery began");
            ADD_FAILURE() << "not told";
        } catch (const DeliveryError& error) {
            EXPECT_EQ(error.kind(), DeliveryError::Kind::fileSystem);
            EXPECT_EQ(error.description(), c.words(f, aside));
        }
        // What is made is made in the folder held, wherever it went; the path holds nothing.
        taken.walk->make();
        EXPECT_FALSE(fs::exists(level));
        const Holding made{{"Delivery", "/"}};
        EXPECT_EQ(holding(aside), c.earlier ? before : made);
    }
}

// A Replace of one zip by another killed once the archives were exchanged, then Keep Both from
// a question that met it: once the taking has finished the interrupted Replace, the delivery goes
// beside under a name of its own, as a folder's does, and the place keeps the finished archive.
TEST(PlaceTaking, KeepBothAfterARecoveryTakesTheNameBesideForAZip) {
    Fixture f;
    const fs::path zips = f.scratch / "Zips";
    const fs::path archive = DeliveryEngine::deliverToZip(f.ledger, f.first, zips.string(), false);
    const fs::path elsewhere = DeliveryEngine::deliverToZip(f.ledger, f.second, (f.scratch / "Elsewhere").string(), false);
    ASSERT_EQ(archive.filename(), elsewhere.filename());
    const std::string name = archive.filename().string(), second = readBytes(elsewhere);
    PlacementRecord record{.place = archive.string(), .root = zips.string(), .runId = f.second.id,
                           .printedAt = f.second.startedAt, .placed = {{name, SHA256::hex(second)}},
                           .document = {name, SHA256::hex(second)}, .replacedRunId = f.first.id,
                           .replacedPrintedAt = f.first.startedAt,
                           .replaced = {{name, SHA256::hex(readBytes(archive))}},
                           .staging = Support::TemporaryName::make(FolderPlacement::stagingKind), .archive = true};
    if (const auto found = PlaceReach::driveOf(record.root, {})) {
        record.drive = found->drive;
        record.driveDepth = found->depth;
    }
    f.ledger.write(keyAt(record.place), record);
    // Killed after the exchange: the new archive in place, the old one in the temporary beside it.
    writeBytes(zips / record.staging, readBytes(archive));
    writeBytes(archive, second);

    const auto plan = DeliveryPlan::of(f.first, DeliveryDestination::zip(zips.string()), f.context, f.ledger);
    ASSERT_TRUE(plan.interrupted);
    const auto outcome = DeliveryEngine::deliver(f.first, plan, false, nullptr, Clash::keepBoth, f.ledger);
    ASSERT_EQ(outcome.paths.size(), 1u);
    EXPECT_EQ(fs::path(outcome.paths.front()), plan.site.beside.front());
    EXPECT_EQ(readBytes(archive), second) << "the interrupted Replace finished";
    const auto beside = PlaceJudgement::ofArchive(plan.site.beside.front(), plan.site.top);
    ASSERT_TRUE(beside && beside->readable);
    EXPECT_EQ(beside->runId, f.first.id);
    EXPECT_FALSE(fs::exists(zips / record.staging));
    EXPECT_TRUE(f.ledger.all().empty());
    const auto notes = f.ledger.outcomes();
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_TRUE(notes[0].outcome) << notes[0].error;
    EXPECT_EQ(notes[0].outcome->ending, "finished");
    EXPECT_EQ(notes[0].outcome->record.runId, f.second.id);
}

/// What a Replace of the first run by the second killed right after the second's Master went in
/// leaves once its record is forgotten: the second's Master in the place beside the first's TV Mix
/// and both receipt documents of the first, and the staging folder holding the first's document
/// and Master ("out") and the second's copies still to go in ("in"). Returns the staging folder.
/// A Replace of the second run over the first's delivery killed part-way, its record then
/// forgotten as the engineer forgets it: the first run's document and Master moved out into its
/// staging folder, the second run's Master moved in, its Radio Edit still waiting there. Returns
/// the staging folder.
fs::path leaveForgottenReplace(const Fixture& f) {
    f.deliverFirst();
    const auto staging = leaveInterruptedDelivery(f.ledger, f.second, f.out, {"Delivery"});
    fs::create_directories(staging / "out");
    fs::rename(f.place / PlaceJudgement::documentName, staging / "out" / PlaceJudgement::documentName);
    fs::rename(f.place / "Master.wav", staging / "out" / "Master.wav");
    fs::rename(staging / "in" / "Master.wav", f.place / "Master.wav");
    EXPECT_TRUE(DeliveryRecovery::forget(f.ledger, f.place.string()).forgotten);
    return staging;
}

/// A print of another run's, delivered elsewhere, and its receipt document, as a person copies
/// them into a place: a receipt of Tessaly's certifying their very bytes.
void copyAnotherRunsPrint(const Fixture& f, const fs::path& into, const std::string& name, const std::string& bytes) {
    const PrintRun other = runOf(f.scratch / "Prints X", "X-RUN", "2026-03-10T10:00:00Z", {{name, bytes}});
    const auto contents = DeliveryContents::of(other, false);
    writeBytes(into / name, bytes);
    writeBytes(into / contents.receipts.front().name, contents.receipts.front().text);
}

// Only the engineer's own records make a file Tessaly's. What a delivery whose record was forgotten
// left (its prints, receipt documents and staging folder, each with the bytes the kept record
// gives) is named by the question with its run, Replace takes it away with what it replaces, Keep
// Both goes beside it, and refusing names it; a delivery document never goes in beside a print of
// ours it does not name. Whatever only a document or receipt found there vouches for (a person's
// copy of a print with its receipt, a forged receipt over a client's file, another engineer's
// delivery under way, what a lost state folder left) stays byte for byte, and the question names
// the look-alikes as not Tessaly's to take.
TEST(PlaceTaking, WhatAForgottenDeliveryLeftIsTakenAwayOnlyAsProven) {
    const ScratchFolder prints{"place-taking-third"};
    const PrintRun third = runOf(prints / "Prints C", "C-RUN", "2026-03-15T08:00:00Z", {{"Master.wav", noise(3002, 5)}});
    struct Case {
        const char* name;
        std::function<void(Fixture&)> before;
        const PrintRun* run; ///< delivered; none: the second run
        Clash clash;
        std::vector<std::string> left;              ///< named by the question as left, by their first words
        std::optional<DeliveryError::Kind> refused; ///< the delivery is refused so, the place as it was
        std::function<Holding(const Fixture&)> place{}; ///< what the place holds afterwards; none: as before
        bool beside = false;                            ///< delivered beside
        bool noteUnproven = false; ///< the question notes a staging folder that cannot be proven
        std::vector<std::string> notOurs{}; ///< named by the question as not Tessaly's to take
        bool stranger = false; ///< the question notes a temporary no record of the engineer's names
    };
    const auto forgotten = [](Fixture& f) { leaveForgottenReplace(f); };
    // In the order of their words: the staging folder, then the prints. The second run's Master is
    // its own for the second run, and what was left for a third.
    const std::string staging = "delivering", tvMix = "'TV Mix.wav' of the run printed 2026-03-14 09.20.11Z";
    const std::vector<std::string> leftBySame{staging, tvMix};
    const std::vector<std::string> leftByThird{staging, "'Master.wav' of the run printed 2026-03-14 22.05.40Z", tvMix};
    const Case cases[] = {
        {"a forgotten Replace, then the same run's Replace", forgotten, nullptr, Clash::replace, leftBySame,
         std::nullopt, [](const Fixture& f) { return deliveryOf(f.second); }},
        {"a forgotten Replace, then a third run's Replace", forgotten, &third, Clash::replace, leftByThird,
         std::nullopt, [&third](const Fixture&) { return deliveryOf(third); }},
        {"a forgotten Replace, then a delivery that asks first", forgotten, &third, Clash::refuse, leftByThird,
         DeliveryError::Kind::otherDelivery},
        {"a forgotten Replace, then Keep Both", forgotten, nullptr, Clash::keepBoth, leftBySame, std::nullopt,
         nullptr, true},
        {"a client's file without a receipt document",
         [](Fixture& f) {
             fs::create_directories(f.place);
             writeBytes(f.place / "TV Mix.wav", "the client's TV mix");
         },
         nullptr, Clash::replace, {}, std::nullopt,
         [](const Fixture& f) {
             auto files = deliveryOf(f.second);
             files["TV Mix.wav"] = "the client's TV mix";
             return files;
         }},
        {"a client's file under a receipt document of ours that certifies other bytes",
         [](Fixture& f) {
             f.deliverFirst();
             fs::remove(f.place / PlaceJudgement::documentName);
             fs::remove(f.place / "Master.wav");
             fs::remove(f.place / "Master.wav.receipt.kelo");
             writeBytes(f.place / "TV Mix.wav", "the client's TV mix");
         },
         nullptr, Clash::replace, {}, std::nullopt,
         [](const Fixture& f) {
             auto files = deliveryOf(f.second);
             files["TV Mix.wav"] = "the client's TV mix";
             files["TV Mix.wav.receipt.kelo"] = deliveryOf(f.first).at("TV Mix.wav.receipt.kelo");
             return files;
         },
         false, false, {"TV Mix.wav", "TV Mix.wav.receipt.kelo"}},
        {"a staging folder holding a file that is not ours",
         [](Fixture& f) { writeBytes(leaveForgottenReplace(f) / "in" / "notes.txt", "someone's notes"); }, nullptr,
         Clash::replace, {"'TV Mix.wav' of the run printed 2026-03-14 09.20.11Z"}, std::nullopt,
         // Its folder stays as it is, the first run's Master in it: maybe that print's only copy.
         [](const Fixture& f) {
             auto files = deliveryOf(f.second);
             for (const auto& [name, bytes] : holding(f.place))
                 if (name.starts_with(".tessaly-")) files[name] = bytes;
             return files;
         },
         false, true},
        // A state folder lost: each file stays for the engineer to remove by hand.
        {"what a lost state folder left, then Keep Both",
         [](Fixture& f) {
             leaveForgottenReplace(f);
             fs::remove_all(f.records / "forgotten");
         },
         nullptr, Clash::keepBoth, {}, std::nullopt, nullptr, true, false,
         {"Master.wav.receipt.kelo", "TV Mix.wav", "TV Mix.wav.receipt.kelo"}, true},
        {"what a lost state folder left, then Replace with a print of its name",
         [](Fixture& f) {
             leaveForgottenReplace(f);
             fs::remove_all(f.records / "forgotten");
         },
         &third, Clash::replace, {}, DeliveryError::Kind::replaceRefused, nullptr, false, false,
         {"Master.wav", "Master.wav.receipt.kelo", "TV Mix.wav", "TV Mix.wav.receipt.kelo"}, true},
        {"a person's copy of another run's print and its receipt beside a whole delivery",
         [](Fixture& f) {
             f.deliverFirst();
             copyAnotherRunsPrint(f, f.place, "Club Mix.wav", noise(1500, 7));
         },
         nullptr, Clash::replace, {}, std::nullopt,
         [](const Fixture& f) {
             auto files = deliveryOf(f.second);
             for (const auto& [name, bytes] : holding(f.place))
                 if (name.starts_with("Club Mix.wav")) files[name] = bytes;
             return files;
         },
         false, false, {"Club Mix.wav", "Club Mix.wav.receipt.kelo"}},
        {"the same, Keep Both",
         [](Fixture& f) {
             f.deliverFirst();
             copyAnotherRunsPrint(f, f.place, "Club Mix.wav", noise(1500, 7));
         },
         nullptr, Clash::keepBoth, {}, std::nullopt, nullptr, true, false,
         {"Club Mix.wav", "Club Mix.wav.receipt.kelo"}},
        {"a forged receipt document over a client's file",
         [](Fixture& f) {
             f.deliverFirst();
             copyAnotherRunsPrint(f, f.place, "mix-notes.txt", "the engineer's notes on the mix");
         },
         nullptr, Clash::replace, {}, std::nullopt,
         [](const Fixture& f) {
             auto files = deliveryOf(f.second);
             files["mix-notes.txt"] = "the engineer's notes on the mix";
             files["mix-notes.txt.receipt.kelo"] = holding(f.place).at("mix-notes.txt.receipt.kelo");
             return files;
         },
         false, false, {"mix-notes.txt", "mix-notes.txt.receipt.kelo"}},
        {"another engineer's delivery under way there (a ledger of theirs)",
         [](Fixture& f) {
             f.deliverFirst();
             const DeliveryLedger theirs{f.scratch / "their records"};
             leaveInterruptedDelivery(theirs, f.second, f.out, {"Delivery"});
         },
         &third, Clash::replace, {}, std::nullopt,
         [&third](const Fixture& f) {
             auto files = deliveryOf(third);
             for (const auto& [name, bytes] : holding(f.place))
                 if (name.starts_with(".tessaly-")) files[name] = bytes;
             return files;
         },
         false, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.before(f);
        const PrintRun& run = c.run ? *c.run : f.second;
        const auto destination = DeliveryDestination::folder(f.out.string(), "Delivery");
        const auto plan = DeliveryEngine::plan(run, destination, f.context, f.ledger);
        std::vector<std::string> left = plan.other ? plan.other->leftovers : std::vector<std::string>{};
        ASSERT_EQ(left.size(), c.left.size()) << fmt::format("{}", fmt::join(left, "\n"));
        std::sort(left.begin(), left.end());
        for (std::size_t i = 0; i < left.size(); ++i)
            EXPECT_NE(left[i].find(c.left[i]), std::string::npos) << left[i];
        EXPECT_EQ(plan.other ? plan.other->notOurs : std::vector<std::string>{}, c.notOurs);
        const std::string notes = fmt::format("{}", fmt::join(plan.notes, "\n"));
        EXPECT_EQ(notes.find("remove it by hand") != std::string::npos, c.stranger) << notes;
        EXPECT_EQ(notes.find("only copy of a print") != std::string::npos, c.noteUnproven) << notes;
        const Holding before = holding(f.place);
        try {
            DeliveryEngine::deliver(run, plan, false, nullptr, c.clash, f.ledger);
            EXPECT_FALSE(c.refused) << "delivered";
        } catch (const DeliveryError& error) {
            ASSERT_TRUE(c.refused) << error.description();
            EXPECT_EQ(error.kind(), *c.refused) << error.description();
            if (c.clash == Clash::refuse) {
                for (const auto& named : c.left)
                    EXPECT_NE(error.description().find(named), std::string::npos) << error.description();
            }
        }
        EXPECT_EQ(holding(f.place), c.place ? c.place(f) : before);
        if (c.beside) {
            EXPECT_EQ(holding(f.beside), deliveryOf(run));
        }
        EXPECT_FALSE(f.ledger.read(keyAt(f.place.string())));
    }
}

} // namespace PlaceTakingTest

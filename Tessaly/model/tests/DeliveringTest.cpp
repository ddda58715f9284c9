#include "Tessaly/model/Delivering.hpp"

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/ModelText.hpp"
#include "Tessaly/model/testing/DeliveryHarness.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/DeliveryRecord.hpp"
#include "core/delivery/DeliveryReplacements.hpp"
#include "core/testing/InterruptedDelivery.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/TemporaryName.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace DeliveringTests {

using TessalyCore::DeliveryEngine;
using TessalyCore::DeliveryRecord;
using TessalyCore::NamingContext;
using TessalyCore::PrintRun;
using TessalyModel::AppModel;
using TessalyModelTest::DeliveryHarness;
namespace fs = std::filesystem;

/// The context the harness's model names the place with.
NamingContext contextOf(const PrintRun& run) {
    return NamingContext("Mira Vale", "Night Drive", "Halvorne Records", run.session, std::string("2026-03-14"));
}

/// The harness's model with three runs printed, the first delivered to the place.
struct FirstDelivered {
    DeliveryHarness harness;
    AppModel& model = harness.start();
    PrintRun first = harness.printed("RUN-FIRST", "the first master");
    PrintRun second = harness.printed("RUN-SECOND", "the second master");
    PrintRun third = harness.printed("RUN-THIRD", "the third master");

    FirstDelivered() {
        model.deliver(first);
        harness.settle();
    }
};

// The answer carries the question's judgement: where another delivery took the place between the
// question and the answer, Replace stops with the words and replaces nothing, and History says
// nothing was replaced.
TEST(Delivering, ReplaceStopsWhereAnotherDeliveryTookThePlaceAfterTheQuestion) {
    FirstDelivered given;
    auto& [harness, model, first, second, third] = given;
    model.deliver(second);
    harness.settle();
    ASSERT_TRUE(model.deliveryQuestion.get());
    ASSERT_EQ(model.deliveryQuestion.get()->others.size(), 1u);
    EXPECT_EQ(model.deliveryQuestion.get()->others.front().runId, first.id);
    const auto history = model.deliveries.get();

    // Another Tessaly of this user (the road) replaces it meanwhile.
    DeliveryEngine::deliverToFolder(model.ledger(), third, harness.root.string(), "{client}/{artist}/{title}",
                                    contextOf(third), false, DeliveryEngine::Clash::replace);
    model.answerDelivery(DeliveryEngine::Clash::replace);
    harness.settle();

    EXPECT_EQ(model.toast.get(), AppModel::Toast::failure("another delivery took '" + harness.place.string() +
                                                          "' meanwhile; it stays as it is"));
    EXPECT_TRUE(DeliveryEngine::deliveredAt(third, harness.place.string())) << "what took the place stays";
    EXPECT_EQ(model.deliveries.get(), history) << "nothing recorded as delivered or replaced";
    EXPECT_FALSE(model.isDelivering.get());
}

// Replace records what it really replaced, as the carrying found it.
TEST(Delivering, HistorySaysWhatReplaceReplaced) {
    FirstDelivered given;
    auto& [harness, model, first, second, third] = given;
    model.deliver(second, {}, DeliveryEngine::Clash::replace);
    harness.settle();
    const auto records = harness.recordsOf(second.id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().replaced,
              (std::vector<DeliveryRecord::Replaced>{{first.id, harness.place.string()}}));
}

// The print the second run brings under the first run's print's name takes its place: the
// question says Replace puts it there, and names nothing as removed.
TEST(Delivering, TheQuestionSaysAPrintBroughtAgainUnderItsNameIsReplacedNotRemoved) {
    FirstDelivered given;
    auto& [harness, model, first, second, third] = given;
    model.deliver(second);
    harness.settle();
    ASSERT_TRUE(model.deliveryQuestion.get());
    const auto others = model.deliveryQuestion.get()->others;
    ASSERT_EQ(others.size(), 1u);
    const std::string print = first.receipts.front().file;
    ASSERT_EQ(second.receipts.front().file, print);
    EXPECT_EQ(others.front().replaced, std::vector<std::string>{print});
    EXPECT_EQ(others.front().removed, std::vector<std::string>{});
    EXPECT_EQ(TessalyModel::ModelText::otherDeliveryQuestion(second.startedAt, others).text,
              harness.place.string() + "\nholds the delivery of the run printed " +
                  TessalyModel::ModelText::timeText(first.startedAt) + "\nReplace puts the new print in place of " +
                  print);
}

// A run delivered twice to one place, then replaced there by another run: History names each
// delivery by its own temporary, and marks only the one the place held replaced; the first had
// given way to the run's own second delivery.
TEST(Delivering, OnlyTheDeliveryThePlaceHeldIsMarkedReplaced) {
    FirstDelivered given;
    auto& [harness, model, first, second, third] = given;
    model.deliver(first, {}, DeliveryEngine::Clash::replace);
    harness.settle();
    model.deliver(second, {}, DeliveryEngine::Clash::replace);
    harness.settle();
    const auto firsts = harness.recordsOf(first.id); // newest first, as History lists them
    ASSERT_EQ(firsts.size(), 2u);
    for (const auto& record : firsts) {
        ASSERT_TRUE(record.made);
        ASSERT_EQ(record.made->size(), 1u);
        EXPECT_EQ(record.made->front().place, harness.place.string());
    }
    EXPECT_NE(firsts[0].made->front().staging, firsts[1].made->front().staging);
    const TessalyCore::DeliveryReplacements replacements(model.deliveries.get());
    const auto held = replacements.of(firsts[0]);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.front().second->runId, second.id);
    EXPECT_TRUE(replacements.of(firsts[1]).empty()) << "the first delivery was not there to replace";
}

// A delivery of the engineer's interrupted at the place (the road was killed there while the app
// ran) is named in the question by its runs; the answer finishes it first, and the toast and
// History say so.
TEST(Delivering, AnInterruptedDeliveryAtThePlaceIsAskedAboutAndSaidWhenFinished) {
    FirstDelivered given;
    auto& [harness, model, first, second, third] = given;
    TessalyCoreTest::leaveInterruptedDelivery(model.ledger(), second, harness.root, harness.levels);

    model.deliver(third);
    harness.settle();
    ASSERT_TRUE(model.deliveryQuestion.get());
    const auto question = *model.deliveryQuestion.get();
    ASSERT_EQ(question.others.size(), 1u);
    EXPECT_EQ(question.others.front().interruptedRunId, second.id);
    EXPECT_EQ(question.others.front().interruptedReplacing, first.id);
    EXPECT_EQ(TessalyModel::ModelText::otherDeliveryQuestion(third.startedAt, question.others).text,
              harness.place.string() +
                  "\nholds an interrupted delivery of run RUN-SECO (replacing run RUN-FIRS); Tessaly finishes it or "
                  "takes it back first");

    model.answerDelivery(DeliveryEngine::Clash::replace);
    harness.settle();
    const std::string finished =
        "finished the delivery of run RUN-SECO into '" + harness.place.string() + "', which was interrupted";
    EXPECT_EQ(model.toast.get(), AppModel::Toast::report("delivered 2 item(s); " + finished));
    const auto records = harness.recordsOf(third.id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().notes, finished);
    EXPECT_TRUE(DeliveryEngine::deliveredAt(third, harness.place.string()));
    EXPECT_EQ(records.front().replaced,
              (std::vector<DeliveryRecord::Replaced>{{second.id, harness.place.string()}}))
        << "what it replaced is the delivery it finished";
}

// What an interrupted delivery of ours left, whose record the engineer forgot, is asked about as
// what it is, each print and staging folder with its run, and Replace says it removes them; what
// looks like Tessaly's but no record of the engineer's proves is named as not Tessaly's to take.
TEST(Delivering, TheQuestionNamesWhatAnInterruptedDeliveryLeftAndWhatIsNotTessalysToTake) {
    DeliveryEngine::OtherDelivery left{"/Out/Song", "", "", {"TV Mix.wav", ".tessaly-delivering-X"},
                                       {"notes.txt", "Club Mix.wav", "Club Mix.wav.receipt.kelo"}, true, false};
    left.leftovers = {"'TV Mix.wav' of the run printed 2026-03-14 09.20.11Z",
                      "'.tessaly-delivering-X', the temporary folder of an interrupted delivery of the run printed "
                      "2026-03-14 22.05.40Z"};
    left.notOurs = {"Club Mix.wav", "Club Mix.wav.receipt.kelo"};
    EXPECT_EQ(TessalyModel::ModelText::otherDeliveryQuestion("2026-03-15T08:00:00Z", {left}).text,
              "/Out/Song\nholds what an interrupted Tessaly delivery left, whose record you forgot"
              "\n  'TV Mix.wav' of the run printed 2026-03-14 09.20.11Z"
              "\n  '.tessaly-delivering-X', the temporary folder of an interrupted delivery of the run printed "
              "2026-03-14 22.05.40Z"
              "\nReplace removes TV Mix.wav, .tessaly-delivering-X\nReplace keeps notes.txt, Club Mix.wav, Club "
              "Mix.wav.receipt.kelo"
              "\nClub Mix.wav, Club Mix.wav.receipt.kelo look like Tessaly's, but no record of yours says Tessaly "
              "put them there: not Tessaly's to take, Replace and Keep Both leave them as they are");
}

// A folder named as one of our temporaries that no record of the engineer's names is someone
// else's delivery, or a look-alike: the delivery goes beside it, says it, and leaves it whole.
TEST(Delivering, AStrangerTemporaryInThePlaceIsSaidAndKept) {
    DeliveryHarness harness;
    AppModel& model = harness.start();
    const PrintRun run = harness.printed("RUN-FIRST", "the first master");
    const std::string name = Support::TemporaryName::make("delivering");
    fs::create_directories(harness.place / name);
    Support::writeFileAtomically(harness.place / name / "part.wav", "someone's");

    model.deliver(run);
    harness.settle();
    EXPECT_EQ(model.toast.get(),
              AppModel::Toast::report("delivered 2 item(s); '" + harness.place.string() + "' holds '" + name +
                                      "', named as a temporary of a Tessaly delivery, which no record of yours names: "
                                      "another delivery there is under way or was interrupted. It stays as it is; "
                                      "once no delivery runs there, remove it by hand if no one needs it"));
    EXPECT_EQ(TessalyCoreTest::readBytes(harness.place / name / "part.wav"), "someone's");
    EXPECT_TRUE(DeliveryEngine::deliveredAt(run, harness.place.string()));
}

// A print of a session holding two songs passes at its level, but sums both: Deliver asks before
// anything of it is judged or written, Cancel leaves the place as it is, and the engineer's yes
// delivers it as any run, asking about another run's delivery there. Two takes of a stem may be
// meant (doubled vocals) and go without a question.
TEST(Delivering, APrintOfTwoSongsIsDeliveredOnlyOnceTheEngineerSaysSo) {
    const std::string twoSongs = "the session holds the tracks of builds from /stems/Song 1 and /stems/Song 2: every "
                                 "print sums them; remove the tracks of the song that does not belong in Pro Tools, or "
                                 "build each song into a session of its own";
    struct Case {
        const char* name;
        std::optional<std::int64_t> songs;
        std::string mixed;
        bool deliveredBefore;                                 // another run's delivery holds the place
        std::optional<DeliveryEngine::Clash> answer;          // to the question about two songs
        bool asked, delivered;
    };
    const Case cases[] = {
        {"two songs, Cancel", 2, twoSongs, false, std::nullopt, true, false},
        {"two songs, Deliver", 2, twoSongs, false, DeliveryEngine::Clash::refuse, true, true},
        {"two songs, Deliver, then Replace another run's delivery", 2, twoSongs, true, DeliveryEngine::Clash::refuse,
         true, true},
        {"two takes of a stem", std::nullopt, "the session holds two takes of Lead Vox (Lead Vox and Lead Vox.1): every "
                                              "print sums them; remove the take that does not belong in Pro Tools",
         false, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryHarness harness;
        AppModel& model = harness.start();
        if (c.deliveredBefore) {
            model.deliver(harness.printed("RUN-EARLIER", "an earlier master"));
            harness.settle();
            ASSERT_TRUE(fs::exists(harness.place));
        }
        PrintRun run = harness.printed("RUN-SONGS", "two songs summed");
        run.receipts.front().mixedSession = c.mixed;
        run.receipts.front().songsInSession = c.songs;
        const auto before = model.deliveries.get();
        model.deliver(run);
        harness.settle();
        const auto question = model.deliveryQuestion.get();
        ASSERT_EQ(question.has_value(), c.asked);
        if (c.asked) {
            EXPECT_EQ(question->twoSongs, twoSongs);
            EXPECT_TRUE(question->others.empty()) << "asked before any place is judged";
            EXPECT_FALSE(model.isDelivering.get());
            EXPECT_FALSE(DeliveryEngine::deliveredAt(run, harness.place.string()));
            model.answerDelivery(c.answer);
            harness.settle();
            if (c.deliveredBefore) {
                ASSERT_TRUE(model.deliveryQuestion.get());
                EXPECT_FALSE(model.deliveryQuestion.get()->twoSongs);
                EXPECT_EQ(model.deliveryQuestion.get()->others.size(), 1u);
                model.answerDelivery(DeliveryEngine::Clash::replace);
                harness.settle();
            }
        }
        EXPECT_FALSE(model.deliveryQuestion.get());
        EXPECT_EQ(DeliveryEngine::deliveredAt(run, harness.place.string()).has_value(), c.delivered);
        EXPECT_EQ(harness.recordsOf(run.id).size(), c.delivered ? 1u : 0u);
        if (!c.delivered) {
            EXPECT_EQ(model.deliveries.get(), before);
        }
        EXPECT_FALSE(model.isDelivering.get());
    }
}

// The windows offer to forget only what the engineer's record keeps: the record of a place is
// found by the place as a line spells it, from the ledger alone, read on the worker, and a ledger
// that does not read keeps nothing to forget rather than failing the window.
TEST(Delivering, TheRecordKeptForAPlaceIsFoundByThePlaceAlone) {
    FirstDelivered given;
    auto& [harness, model, first, second, third] = given;
    TessalyCoreTest::leaveInterruptedDelivery(model.ledger(), second, harness.root, harness.levels);

    struct Case {
        const char* name;
        std::string place;
        bool kept;
    };
    const fs::path place = harness.place;
    const Case cases[] = {
        {"the place as the record spells it", place.string(), true},
        {"with a closing slash", place.string() + "/", true},
        {"through '.' and '..'", (place.parent_path() / "." / "x" / ".." / place.filename()).string(), true},
        {"the folder above it", place.parent_path().string(), false},
        {"a folder below it", (place / "Night Drive").string(), false},
        {"a place beside it", (place.parent_path() / "Night Drive 2").string(), false},
        {"no place", "", false},
    };
    // Read on the worker, and handed to the main thread.
    const auto keptFor = [&, &model = model, &harness = harness](const std::string& place) {
        std::optional<std::optional<TessalyCore::PlacementRecord>> found;
        model.recordKeptFor(place, [&](std::optional<TessalyCore::PlacementRecord> record) { found = std::move(record); });
        EXPECT_FALSE(found) << "not read on the main thread";
        harness.settle();
        EXPECT_TRUE(found);
        return found.value_or(std::nullopt);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = keptFor(c.place);
        ASSERT_EQ(record.has_value(), c.kept);
        EXPECT_EQ(model.isRecordKept(c.place), c.kept) << "offered in the windows, from what was read";
        if (record) {
            EXPECT_EQ(record->runId, second.id);
            EXPECT_EQ(record->replacedRunId, first.id);
            EXPECT_EQ(record->place, place.string());
        }
    }

    // The state folder made by someone else's hand: not the engineer's own, so nothing is read.
    harness.environment["XDG_STATE_HOME"] = (harness.scratch.path() / "not-a-folder").string();
    Support::writeFileAtomically(harness.scratch.path() / "not-a-folder", "planted");
    EXPECT_EQ(keptFor(place.string()), std::nullopt);
    EXPECT_FALSE(model.isRecordKept(place.string()));
}

} // namespace DeliveringTests

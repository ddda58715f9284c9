/*
 * Pins how deliveries are written, read back and compared. Destinations and records go to JSON and
 * back, and unreadable JSON must fail with an exact message. Small histories built in memory are
 * handed to DeliveryReplacements, which says for each place of a record which later delivery took
 * it over. The remaining tests hold the error texts and show that a run's document is judged by
 * that run alone. Most tests walk a table of cases, and SCOPED_TRACE names the case in a failure.
 * The state changed outside a test's own objects is HOME, set for the destination labels and put
 * back afterwards.
 */
#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/DeliveryRecord.hpp"
#include "core/delivery/DeliveryReplacements.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/print/RecordError.hpp"
#include "core/testing/PrintFixtures.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

using namespace TessalyCore;
using nlohmann::json;

namespace {

// Holds HOME at a chosen value for as long as the object lives. The environment belongs to the
// whole process, so no other thread may read or change it meanwhile, and nested objects must end
// in reverse order, as locals do.
class HomeFolder {
public:
    explicit HomeFolder(const char* home) {
        // The old value is copied before setenv runs, since the pointer getenv returns may not
        // outlive a change to the variable.
        if (const char* old = std::getenv("HOME")) old_ = old;
        ::setenv("HOME", home, 1);
    }
    ~HomeFolder() {
        // A HOME that was not set is removed again: setting it to an empty string would leave
        // later code a different environment.
        if (old_)
            ::setenv("HOME", old_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    // Empty when HOME was not set at all, which is not the same as set to an empty string.
    std::optional<std::string> old_;
};

} // namespace

TEST(DeliveryDestination, IdsAndLabels) {
    // Declared before the table and alive to the end of the test, so both building the
    // destinations and making their labels see this home.
    HomeFolder home("/home/mira");
    struct Case {
        const char* name;
        DeliveryDestination destination;
        const char* id;
        const char* label;
    };
    // The id keeps the root as it was given, while the label shortens the home to a tilde. Only
    // whole path parts count: /home/miranda/x starts with the letters of /home/mira but stays in
    // full. An empty pattern still leaves its colon, as in "folder:~/Out:", and a colon inside a
    // root is not escaped, so the id alone does not show where the root ends.
    const Case cases[] = {
        {"folder under home", DeliveryDestination::folder("/home/mira/Music/Tessaly", "{client}/{artist}"),
         "folder:/home/mira/Music/Tessaly:{client}/{artist}", "Folder \u00b7 ~/Music/Tessaly"},
        {"folder already with tilde", DeliveryDestination::folder("~/Out", ""),
         "folder:~/Out:", "Folder \u00b7 ~/Out"},
        {"home itself", DeliveryDestination::zip("/home/mira"), "zip:/home/mira", "Zip \u00b7 ~"},
        {"a sibling sharing the prefix", DeliveryDestination::zip("/home/miranda/x"), "zip:/home/miranda/x",
         "Zip \u00b7 /home/miranda/x"},
        {"outside home", DeliveryDestination::zip("/Volumes/Deliveries"), "zip:/Volumes/Deliveries",
         "Zip \u00b7 /Volumes/Deliveries"},
        {"root with a colon", DeliveryDestination::folder("/a:b", "{date}"), "folder:/a:b:{date}",
         "Folder \u00b7 /a:b"},
        {"cloud", DeliveryDestination::cloud(), "cloud", "Halvorne share link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.destination.id(), c.id);
        EXPECT_EQ(c.destination.label(), c.label);
        // The way back starts from the JSON, not from the id, so root and pattern are compared as
        // separate fields.
        EXPECT_EQ(DeliveryDestination::fromJSON(c.destination.toJSON()), c.destination);
    }
}

TEST(DeliveryDestination, JSONForms) {
    // The JSON library sorts object keys by name, which is why pattern comes before root in the
    // expected text.
    EXPECT_EQ(DeliveryDestination::folder("/r", "{date}").toJSON().dump(),
              R"({"folder":{"pattern":"{date}","root":"/r"}})");
    EXPECT_EQ(DeliveryDestination::zip("/r").toJSON().dump(), R"({"zip":{"root":"/r"}})");
    EXPECT_EQ(DeliveryDestination::cloud().toJSON().dump(), R"({"cloud":{}})");
    // Keys that name no destination are passed over, so "colour" beside "zip" does no harm. The
    // same goes for fields inside "cloud", though its value must still be an object.
    EXPECT_EQ(DeliveryDestination::fromJSON(json::parse(R"({"zip":{"root":"/r"},"colour":"red"})")),
              DeliveryDestination::zip("/r"));
    EXPECT_EQ(DeliveryDestination::fromJSON(json::parse(R"({"cloud":{"ignored":1}})")),
              DeliveryDestination::cloud());

    struct Case {
        const char* text;
        const char* error;
    };
    // The count in the first message is of known keys: {"other":1} has none and fails just as {}
    // does, while "zip" with "cloud" has two. The later rows get past the count, or never reach it
    // because the outer value is an array.
    const Case bad[] = {
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"zip":{"root":"/r"},"cloud":{}})", "Invalid number of keys found, expected one."},
        {R"({"other":1})", "Invalid number of keys found, expected one."},
        {R"({"folder":{"root":"/r"}})", "'pattern' is missing"},
        {R"({"zip":{"root":7}})", "'root' is not a string"},
        {R"({"cloud":[]})", "'cloud' is not an object"},
        {R"([])", "a delivery destination is not an object"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        try {
            DeliveryDestination::fromJSON(json::parse(c.text));
            // Reached only if nothing was thrown. It records a failure without leaving the test,
            // so the remaining rows still run.
            ADD_FAILURE() << "read without error";
        } catch (const RecordError& error) {
            EXPECT_EQ(error.kind(), RecordError::Kind::decoding);
            EXPECT_EQ(error.description(), c.error);
        }
    }
}

TEST(DeliveryRecord, MadeRecordsRoundTripWithAndWithoutLink) {
    // Two records are made from equal arguments, so whatever differs between them comes from make
    // itself.
    const auto a =
        DeliveryRecord::make("RUN-1", "Song \"A\"", {"Folder \u00b7 ~/Out"}, {"/o/a.wav", "/o/delivery.kelo"},
                             std::nullopt, "Mastering Ltd", {"spotify", "mastering"}, "");
    const auto b =
        DeliveryRecord::make("RUN-1", "Song \"A\"", {"Folder \u00b7 ~/Out"}, {"/o/a.wav", "/o/delivery.kelo"},
                             std::nullopt, "Mastering Ltd", {"spotify", "mastering"}, "");
    // regex_match must cover the whole string, so this also rules out lower-case digits, braces
    // and stray characters around the id.
    EXPECT_TRUE(
        std::regex_match(a.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_TRUE(std::regex_match(a.deliveredAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_NE(a.id, b.id);
    // Both records may carry the same second in deliveredAt, so equality has to take the id into
    // account.
    EXPECT_NE(a, b);

    const json written = a.toJSON();
    // A record without a link leaves the key out instead of writing null. Reading accepts both
    // forms, as the null case below shows.
    EXPECT_FALSE(written.contains("shareURL"));
    EXPECT_EQ(DeliveryRecord::fromJSON(written), a);

    auto shared = a;
    shared.shareURL = "https://share.example/x";
    EXPECT_EQ(shared.toJSON().at("shareURL"), "https://share.example/x");
    EXPECT_EQ(DeliveryRecord::fromJSON(shared.toJSON()), shared);

    json nullLink = written;
    nullLink["shareURL"] = nullptr;
    EXPECT_EQ(DeliveryRecord::fromJSON(nullLink).shareURL, std::nullopt);

    // These keys are required even when their value is empty: notes is "" here, yet a record
    // without the key is refused. Each pass erases one key from a fresh copy, so the message can
    // only be about that key.
    for (const char* key :
         {"id", "runId", "session", "deliveredAt", "destinations", "paths", "sentTo", "specIds", "notes"}) {
        SCOPED_TRACE(key);
        json missing = written;
        missing.erase(key);
        try {
            DeliveryRecord::fromJSON(missing);
            ADD_FAILURE() << "read without error";
        } catch (const RecordError& error) {
            EXPECT_EQ(error.description(), std::string("'") + key + "' is missing");
        }
    }
}

TEST(DeliveryRecord, WhatFailedAndWhatWasReplacedAreKeptAndOlderRecordsStillRead) {
    auto record = DeliveryRecord::make("RUN-2", "Song", {"Folder \u00b7 ~/Out"}, {"/o/S/a.wav", "/o/S/delivery.kelo"},
                                       std::nullopt, "", {}, "");
    // Neither list has been set yet, and an unset list is left out of the JSON. That keeps the
    // form the same as that of records written before the lists existed.
    const json plain = record.toJSON();
    EXPECT_FALSE(plain.contains("failed"));
    EXPECT_FALSE(plain.contains("replaced"));
    // A record as earlier versions wrote it reads as one that failed nowhere and replaced nothing.
    EXPECT_EQ(DeliveryRecord::fromJSON(plain), record);

    record.failed = std::vector<std::string>{"Zip \u00b7 ~/Zips", "Halvorne share link"};
    record.replaced = std::vector<DeliveryRecord::Replaced>{{"RUN-1", "/o/S"}};
    const json full = record.toJSON();
    EXPECT_EQ(full.at("failed"), json::array({"Zip \u00b7 ~/Zips", "Halvorne share link"}));
    EXPECT_EQ(full.at("replaced"), json::parse(R"([{"place": "/o/S", "runId": "RUN-1"}])"));
    EXPECT_EQ(DeliveryRecord::fromJSON(full), record);
    json broken = full;
    // The braces make an array of one object that has a place but no runId. The list as a whole
    // may be absent, but an entry in it must be complete.
    broken["replaced"] = json::array({{{"place", "/o/S"}}});
    EXPECT_THROW(DeliveryRecord::fromJSON(broken), RecordError);
}

TEST(DeliveryRecord, ADeliveryIsMarkedReplacedOnlyByALaterReplaceOfAnotherRunAtItsPlace) {
    // Fills in only what these cases need. made stays unset, so the records are matched by run and
    // place.
    const auto delivery = [](std::string id, std::string runId, std::string at, std::vector<std::string> paths,
                             std::vector<DeliveryRecord::Replaced> replaced = {}) {
        DeliveryRecord record;
        record.id = std::move(id);
        record.runId = std::move(runId);
        record.deliveredAt = std::move(at);
        record.paths = std::move(paths);
        // An empty list is stored as no value, the state of a record that replaced nothing.
        if (!replaced.empty()) record.replaced = std::move(replaced);
        return record;
    };
    const DeliveryRecord first = delivery("D1", "A", "2026-03-14T10:00:00Z",
                                          {"/o/S/a.wav", "/o/S/delivery.kelo", "/z/S - 2026-03-14.zip",
                                           "https://halvorne.example/docs/m/s"});
    // Four paths come to two places: the files in /o/S give their folder once, the archive stands
    // for itself, and the web link gives none.
    EXPECT_EQ(first.places(), (std::vector<std::string>{"/o/S", "/z/S - 2026-03-14.zip"}));

    struct Case {
        const char* name;
        std::vector<DeliveryRecord> others;
        std::vector<std::pair<std::string, std::string>> replaced; ///< place, by record id
    };
    // The delivery asked about is run A's, at 10:00. Of several Replaces that fit, the earliest
    // wins whatever the list order: D2 at 10:05 beats D3 at 11:00. Within one second the first in
    // the list wins. A later delivery of run A itself is passed over, so D3 of run B is the answer
    // there, and it is given once although it names the place twice.
    const Case cases[] = {
        {"nothing later", {}, {}},
        {"another run's Replace of the folder",
         {delivery("D2", "B", "2026-03-14T10:05:00Z", {"/o/S/b.wav", "/o/S/delivery.kelo"}, {{"A", "/o/S"}})},
         {{"/o/S", "D2"}}},
        {"the archive, by the first of two",
         {delivery("D3", "C", "2026-03-14T11:00:00Z", {"/z/S - 2026-03-14.zip"}, {{"A", "/z/S - 2026-03-14.zip"}}),
          delivery("D2", "B", "2026-03-14T10:05:00Z", {"/z/S - 2026-03-14.zip"}, {{"A", "/z/S - 2026-03-14.zip"}})},
         {{"/z/S - 2026-03-14.zip", "D2"}}},
        {"a Replace of another run there",
         {delivery("D2", "B", "2026-03-14T10:05:00Z", {"/o/S/delivery.kelo"}, {{"X", "/o/S"}})},
         {}},
        {"a Replace of this run elsewhere",
         {delivery("D2", "B", "2026-03-14T10:05:00Z", {"/p/S/delivery.kelo"}, {{"A", "/p/S"}})},
         {}},
        {"a Replace made before this delivery",
         {delivery("D0", "B", "2026-03-14T09:00:00Z", {"/o/S/delivery.kelo"}, {{"A", "/o/S"}})},
         {}},
        {"Keep Both beside it", {delivery("D2", "B", "2026-03-14T10:05:00Z", {"/o/S 10.05/delivery.kelo"})}, {}},
        {"two in the same second, the first as History lists them",
         {delivery("D3", "C", "2026-03-14T10:05:00Z", {"/o/S/delivery.kelo"}, {{"A", "/o/S"}}),
          delivery("D2", "B", "2026-03-14T10:05:00Z", {"/o/S/delivery.kelo"}, {{"A", "/o/S"}})},
         {{"/o/S", "D3"}}},
        {"past a later delivery of this run that names it",
         {delivery("D2", "A", "2026-03-14T10:03:00Z", {"/o/S/delivery.kelo"}, {{"A", "/o/S"}}),
          delivery("D3", "B", "2026-03-14T10:05:00Z", {"/o/S/delivery.kelo"}, {{"A", "/o/S"}, {"A", "/o/S"}})},
         {{"/o/S", "D3"}}},
        {"both places, each by its own",
         {delivery("D3", "C", "2026-03-14T11:00:00Z", {"/z/S - 2026-03-14.zip"}, {{"A", "/z/S - 2026-03-14.zip"}}),
          delivery("D2", "B", "2026-03-14T10:05:00Z", {"/o/S/delivery.kelo"}, {{"A", "/o/S"}})},
         {{"/o/S", "D2"}, {"/z/S - 2026-03-14.zip", "D3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DeliveryRecord> all = c.others;
        all.push_back(first);
        std::vector<std::pair<std::string, std::string>> found;
        // The record passed in is the one outside the list, not the copy pushed into it, so the
        // result cannot rest on its address.
        for (const auto& [place, by] : DeliveryReplacements(all).of(first))
            found.emplace_back(place, by->id);
        // Vectors are compared in order, so places must come in the order places() lists them: the
        // folder before the archive, even where the archive's Replace is listed first.
        EXPECT_EQ(found, c.replaced);
    }
}

// A Replace names the run it replaced: of two deliveries of that run into the place, the place held
// the last, and only that one is marked replaced; records that name no delivery of their own keep
// being matched by run and place.
TEST(DeliveryRecord, ARunDeliveredTwiceToAPlaceIsMarkedReplacedOnlyInTheDeliveryThePlaceHeld) {
    const auto delivery = [](std::string id, std::string runId, std::string at, const char* staging,
                             std::vector<DeliveryRecord::Replaced> replaced = {}) {
        DeliveryRecord record;
        record.id = std::move(id);
        record.runId = std::move(runId);
        record.deliveredAt = std::move(at);
        record.paths = {"/o/S/a.wav", "/o/S/delivery.kelo"};
        // A staging name tells this delivery apart from others of the same run at /o/S. With
        // nullptr made stays unset, which selects the matching by run and place.
        if (staging) record.made = std::vector<DeliveryRecord::Made>{{"/o/S", staging}};
        if (!replaced.empty()) record.replaced = std::move(replaced);
        return record;
    };
    struct Case {
        const char* name;
        std::vector<DeliveryRecord> history; ///< newest first, as History keeps it
        std::map<std::string, std::string> replacedBy; ///< by record id
    };
    // In the first case D3 replaces run A, which D1 and D2 both delivered; D2 came last before it,
    // so only D2 is marked. When D1 and D2 share a second, list order decides: D2 stands nearer
    // the newest end and counts as the later. In the third case each Replace marks just the
    // delivery before it. Without names both D1 and D2 match, and both point to D3.
    const Case cases[] = {
        {"twice, then another run's Replace",
         {delivery("D3", "B", "2026-03-14T10:05:00Z", ".s3", {{"A", "/o/S"}}),
          delivery("D2", "A", "2026-03-14T10:03:00Z", ".s2"), delivery("D1", "A", "2026-03-14T10:00:00Z", ".s1")},
         {{"D2", "D3"}}},
        {"twice in one second, then another run's Replace",
         {delivery("D3", "B", "2026-03-14T10:05:00Z", ".s3", {{"A", "/o/S"}}),
          delivery("D2", "A", "2026-03-14T10:00:00Z", ".s2"), delivery("D1", "A", "2026-03-14T10:00:00Z", ".s1")},
         {{"D2", "D3"}}},
        {"replaced, then delivered again over it",
         {delivery("D3", "A", "2026-03-14T10:05:00Z", ".s3", {{"B", "/o/S"}}),
          delivery("D2", "B", "2026-03-14T10:03:00Z", ".s2", {{"A", "/o/S"}}),
          delivery("D1", "A", "2026-03-14T10:00:00Z", ".s1")},
         {{"D1", "D2"}, {"D2", "D3"}}},
        {"records that name no delivery",
         {delivery("D3", "B", "2026-03-14T10:05:00Z", nullptr, {{"A", "/o/S"}}),
          delivery("D2", "A", "2026-03-14T10:03:00Z", nullptr), delivery("D1", "A", "2026-03-14T10:00:00Z", nullptr)},
         {{"D1", "D3"}, {"D2", "D3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeliveryReplacements replacements(c.history);
        std::map<std::string, std::string> found;
        for (const auto& record : c.history)
            for (const auto& [place, by] : replacements.of(record)) {
                EXPECT_EQ(place, "/o/S");
                found[record.id] = by->id;
            }
        // Records that were not replaced have no entry, so comparing whole maps also catches a
        // mark too many.
        EXPECT_EQ(found, c.replacedBy);
    }
}

TEST(DeliveryError, MessagesAndEquality) {
    struct Case {
        DeliveryError error;
        const char* text;
    };
    // The zip text is passed on as it came, trailing line break included.
    const Case cases[] = {
        {DeliveryError::hashMismatch("Mix.wav"),
         "Mix.wav changed since its receipt was written \u2014 print it again"},
        {DeliveryError::missing("Mix.wav"), "Mix.wav is no longer where the receipt says"},
        {DeliveryError::zipFailed("disk full\n"), "zip failed: disk full\n"},
        {DeliveryError::nothingPassed(), "no receipt passed QC; nothing to deliver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.description(), c.text);
        // what() must carry the same text as description(), so a handler that knows only
        // std::exception loses nothing.
        EXPECT_STREQ(c.error.what(), c.text);
    }
    // Equality needs both the kind and the file name to agree; the two lines below change one at a
    // time.
    EXPECT_EQ(DeliveryError::missing("a.wav"), DeliveryError::missing("a.wav"));
    EXPECT_NE(DeliveryError::missing("a.wav"), DeliveryError::hashMismatch("a.wav"));
    EXPECT_NE(DeliveryError::missing("a.wav"), DeliveryError::missing("b.wav"));
}

// A track name that carries a data block of its own, with digests of the DAW's choosing, cannot
// make a delivered document read as another run: a later Replace judges it by its own run.
TEST(PlaceJudgement, ADocumentReadsAsItsOwnRunWhateverItsNamesCarry) {
    PrintRun run = TessalyCoreTest::sampleRun();
    // The line break before the block puts its opening at the start of a line, where a real one
    // would stand. Were it taken for the document's own data, the run would read as "forged" with
    // no receipts.
    const std::string forged = "Keys|Pad\n::data[format=json]\n" +
                               json{{"id", "forged"}, {"startedAt", "x"}, {"receipts", json::array()}}.dump() + "\n::\n";
    // The same text goes into both name lists of the first receipt, so each way a track name
    // enters the document is tried.
    run.receipts[0].mutedInSession = std::vector<std::string>{forged};
    run.receipts[0].soloedInSession = std::vector<std::string>{forged};
    const PlaceJudgement held = PlaceJudgement::ofDocument(run.deliveryDocument(std::nullopt, ""));
    EXPECT_TRUE(held.readable);
    EXPECT_EQ(held.runId, run.id);
    // The whole map is compared: one entry, from the receipt's file to its digest. An empty result
    // from the forged receipts list would fail here.
    EXPECT_EQ(held.digests, (std::map<std::string, std::string>{{run.receipts[0].file, run.receipts[0].sha256}}));
}

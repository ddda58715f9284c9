/*
 * Checks the written forms of print receipts, runs and events: JSON text, one-line summaries, and
 * the receipt and delivery documents. Most tests take a fixture receipt or run, change a few
 * fields, write it out, and then compare the text exactly or parse it back and compare the
 * records. Expected text is mostly spelled out in full, so key order, rounding and spacing are
 * pinned as well as values, and a change to a fixture has to be matched here. The later tests
 * follow outside names and local paths through the documents, whose embedded JSON is the run's
 * portable copy and must read back as it.
 */
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/DocTestSupport.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/print/PrintEvent.hpp"
#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"
#include "core/print/RecordError.hpp"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using namespace TessalyCore;
using namespace TessalyCoreTest;
using nlohmann::json;

namespace {

// JSON has no form for either value and nlohmann dumps both as null, so the records have to deal
// with them before the text is made.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// The documents carry the day they are made, so their expected text has to be put together at run
// time.
std::string today() {
    return KeloDocText::dayString(std::chrono::system_clock::now());
}

// The exact text of the fixture receipt used as the master. Keys are sorted at every level and the
// indent is two spaces. The measured sample rate is a floating-point number and keeps its ".0",
// while the one under "wav" is an integer. There is no line end after the last brace, so callers
// that embed the text add their own.
const char* const masterJSON = R"({
  "bounceSeconds": 191.5,
  "bytes": 52835040,
  "file": "Night Drive - Master.wav",
  "measurement": {
    "channelCount": 2,
    "durationSeconds": 183.42,
    "integratedLUFS": -14.04,
    "leadingSilenceMs": 12.5,
    "loudnessRangeLU": 6.5,
    "maxMomentaryLUFS": -10.5,
    "maxShortTermLUFS": -12.25,
    "overCount": 0,
    "samplePeakDBFS": -1.5,
    "sampleRate": 48000.0,
    "trailingSilenceMs": 250.0,
    "truePeakDBTP": -1.23
  },
  "mutes": [
    "Lead Vox",
    "BGV"
  ],
  "path": "/Prints/Night Drive - Master.wav",
  "printedAt": "2026-03-14T09:26:53Z",
  "proToolsPTSL": "2025.10.0",
  "session": "Night Drive",
  "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
  "source": "Mix Bus",
  "specId": "spotify",
  "verdict": {
    "pass": true,
    "reasons": []
  },
  "version": "Master",
  "wav": {
    "bitDepth": 24,
    "channels": 2,
    "isFloat": false,
    "sampleRate": 48000
  }
})";

// A receipt that fails, with two figures absent and a gain suggested. Its reasons are given as
// finished text, not worked out from the fields: the 183.42 s in the first one is the fixture
// master's duration, so it has to follow masterJSON if that changes.
PrintReceipt failedInstrumental() {
    auto r = sampleReceipt("Instrumental", "Night Drive - Instrumental.wav");
    r.measurement.integratedLUFS.reset();
    r.measurement.truePeakDBTP.reset();
    r.measurement.durationSeconds = 180.0;
    r.wav = {44100, 2, 16, false};
    r.verdict = {
        false, {"length 180.00 s, the master is 183.42 s", "format differs from the master's"}, -2.5};
    return r;
}

} // namespace

TEST(PrintReceipt, JSONTextIsSortedPrettyAndReadsBack) {
    const auto receipt = sampleReceipt("Master", "Night Drive - Master.wav");
    // Compared as text, because comparing parsed values would not notice a change of key order or
    // indent.
    EXPECT_EQ(receipt.jsonText(), masterJSON);
    EXPECT_EQ(PrintReceipt::fromJSON(json::parse(masterJSON)), receipt);

    // Absent optionals stay absent both ways.
    auto sparse = failedInstrumental();
    // With the gain cleared too, absent members occur in two nested objects, the measurement and
    // the verdict.
    sparse.verdict.suggestedGainDB.reset();
    const json written = json::parse(sparse.jsonText());
    EXPECT_FALSE(written.at("measurement").contains("integratedLUFS"));
    EXPECT_FALSE(written.at("verdict").contains("suggestedGainDB"));
    EXPECT_EQ(PrintReceipt::fromJSON(written), sparse);
    // Here the gain of -2.5 is still set, so present and absent optionals travel through one
    // record together.
    EXPECT_EQ(PrintReceipt::fromJSON(json::parse(failedInstrumental().jsonText())), failedInstrumental());

    // Members the record does not know are ignored.
    json extra = json::parse(masterJSON);
    extra["colour"] = "red";
    EXPECT_EQ(PrintReceipt::fromJSON(extra), receipt);
}

// The loop removes one top-level member at a time from a fresh copy, so each failure has a single
// cause. It takes the names from masterJSON, which holds required members only at that level; an
// optional one added there would make this test fail.
TEST(PrintReceipt, ReadingFailsOnAnyMissingOrMistypedMember) {
    const json good = json::parse(masterJSON);
    for (const auto& [member, value] : good.items()) {
        SCOPED_TRACE(member);
        json missing = good;
        missing.erase(member);
        EXPECT_THROW(PrintReceipt::fromJSON(missing), RecordError);
    }
    struct Case {
        const char* member;
        json value;
        const char* description;
    };
    // Nothing is converted on reading: digits in a string are no integer, and 1.5 is not cut to 1.
    // A member that is present but null is reported as missing, not as mistyped.
    const Case cases[] = {
        {"bytes", "52835040", "'bytes' is not an integer"},
        {"bytes", 1.5, "'bytes' is not an integer"},
        {"mutes", "Lead Vox", "'mutes' is not an array"},
        {"sha256", nullptr, "'sha256' is missing"},
        {"bounceSeconds", "191.5", "'bounceSeconds' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        json bad = good;
        bad[c.member] = c.value;
        try {
            PrintReceipt::fromJSON(bad);
            // Without this, a read that throws nothing would leave the try block and pass
            // unnoticed.
            ADD_FAILURE() << "read without error";
        } catch (const RecordError& error) {
            // The same error type serves both directions, so the kind is what tells a bad read
            // from a refused write.
            EXPECT_EQ(error.kind(), RecordError::Kind::decoding);
            EXPECT_EQ(error.description(), c.description);
        }
    }
}

// An optional figure that is NaN or infinite is left out, as if it had never been measured. A
// required one has no absent form, so writing the receipt throws and names the member.
TEST(PrintReceipt, NonFiniteOptionalFiguresBecomeAbsentRequiredOnesRefuse) {
    auto receipt = sampleReceipt("Master", "m.wav");
    receipt.measurement.truePeakDBTP = notANumber;
    receipt.measurement.loudnessRangeLU = infinity;
    receipt.measurement.integratedLUFS = -infinity;
    receipt.verdict.suggestedGainDB = notANumber;
    const json written = json::parse(receipt.jsonText());
    for (const char* member : {"truePeakDBTP", "loudnessRangeLU", "integratedLUFS"}) {
        SCOPED_TRACE(member);
        EXPECT_FALSE(written.at("measurement").contains(member));
    }
    EXPECT_FALSE(written.at("verdict").contains("suggestedGainDB"));
    // A finite figure beside the dropped ones keeps its value.
    EXPECT_EQ(written.at("measurement").at("samplePeakDBFS"), -1.5);

    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas capture nothing: notANumber and
        // infinity are at namespace scope.
        void (*spoil)(PrintReceipt&);
        const char* description;
    };
    const Case cases[] = {
        {"bounce", [](PrintReceipt& r) { r.bounceSeconds = notANumber; },
         "'bounceSeconds' is not a finite number"},
        {"duration", [](PrintReceipt& r) { r.measurement.durationSeconds = infinity; },
         "'durationSeconds' is not a finite number"},
        {"silence", [](PrintReceipt& r) { r.measurement.leadingSilenceMs = notANumber; },
         "'leadingSilenceMs' is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto spoilt = sampleReceipt("Master", "m.wav");
        c.spoil(spoilt);
        try {
            spoilt.jsonText();
            ADD_FAILURE() << "encoded";
        } catch (const RecordError& error) {
            EXPECT_EQ(error.kind(), RecordError::Kind::encoding);
            EXPECT_EQ(error.description(), c.description);
        }
        // The receipt document embeds the same JSON, so it refuses as well. The delivery document
        // behaves differently and falls back to an empty data block, as DeliveryDocumentEdgeCases
        // shows.
        EXPECT_THROW(spoilt.receiptDocument(), RecordError);
    }
}

TEST(PrintReceipt, SummaryLines) {
    struct Case {
        const char* name;
        PrintReceipt receipt;
        const char* summary;
    };
    // Each value sits on a rounding edge at one decimal. -0.04 becomes "-0.0" and keeps its sign;
    // 0.25 is exact in binary, so the tie goes to the even digit and gives "0.2"; 0.05 is stored
    // slightly above its decimal value and gives "0.1".
    auto rounding = sampleReceipt("Master", "m.wav");
    rounding.measurement.integratedLUFS = -0.04;
    rounding.measurement.truePeakDBTP = 0.25;
    rounding.measurement.durationSeconds = 0.05;
    // A passing receipt ends after the duration. A failing one adds a dash and its reasons joined
    // by "; ", and an em dash stands for each absent figure while its unit stays.
    const Case cases[] = {
        {"passed", sampleReceipt("Master", "m.wav"),
         "-14.0 LUFS \u00b7 -1.2 dBTP \u00b7 48000 Hz/24-bit \u00b7 183.4 s"},
        {"failed without figures", failedInstrumental(),
         "\u2014 LUFS \u00b7 \u2014 dBTP \u00b7 44100 Hz/16-bit \u00b7 180.0 s \u2014 length 180.00 s, the "
         "master is "
         "183.42 s; format differs from the master's"},
        {"printf rounding", rounding, "-0.0 LUFS \u00b7 0.2 dBTP \u00b7 48000 Hz/24-bit \u00b7 0.1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.receipt.summary(), c.summary);
    }
}

TEST(PrintReceipt, ReceiptDocument) {
    const auto day = today();
    // The status line is the word PASS followed by the same text summary() gives, and the data
    // block is the receipt's JSON unchanged.
    EXPECT_EQ(sampleReceipt("Master", "Night Drive - Master.wav").receiptDocument(),
              "---\n"
              "title: \"Receipt \u2014 Night Drive - Master.wav\"\n"
              "type: receipt\n"
              "version: 1\n"
              "created: " +
                  day +
                  "\n"
                  "updated: " +
                  day +
                  "\n"
                  "author: \"Tessaly\"\n"
                  "status: active\n"
                  "tags: [tessaly, receipt]\n"
                  "---\n"
                  "\n"
                  "# Receipt \u2014 Night Drive - Master.wav\n"
                  "\n"
                  "PASS \u00b7 -14.0 LUFS \u00b7 -1.2 dBTP \u00b7 48000 Hz/24-bit \u00b7 183.4 s\n"
                  "\n"
                  "::data[format=json]\n" +
                  std::string(masterJSON) + "\n::\n");
    // Only the start of the status line is checked: two absent figures must not hide the FAIL, and
    // the rest of the line is covered by SummaryLines.
    const auto failed = failedInstrumental().receiptDocument();
    EXPECT_NE(failed.find("\n\nFAIL \u00b7 \u2014 LUFS \u00b7 "), std::string::npos) << failed;
}

TEST(PrintRun, JSONFormsAndPassedCount) {
    auto run = sampleRun();
    run.receipts.push_back(failedInstrumental());
    run.failures = {{"TV Mix", "export failed"}};
    const json written = json::parse(run.jsonText());
    EXPECT_EQ(written.at("finishedAt"), "2026-03-14T09:31:40Z");
    // nlohmann reads a list of pairs that each begin with a string as an object, so this expects
    // {"TV Mix": "export failed"} and not an array.
    EXPECT_EQ(written.at("failures"), json({{"TV Mix", "export failed"}}));
    EXPECT_EQ(PrintRun::fromJSON(written), run);
    EXPECT_EQ(run.passed(), 1);

    // A run that has not finished. The start time is cut to whole seconds, not rounded:
    // 09:20:11.75 is kept as 09:20:11.
    PrintRun open = PrintRun::make(
        "ID", "S", "L", "/d", *Support::parseInternetDateTime("2026-03-14T09:20:11.75Z"), "?", {}, {}, {});
    EXPECT_EQ(open.startedAt, "2026-03-14T09:20:11Z");
    EXPECT_EQ(open.passed(), 0);
    // "finishedAt" has no key at all while it is unset, but the empty lists and the empty failures
    // object are written, because reading requires them.
    EXPECT_EQ(open.jsonText(), R"({
  "directory": "/d",
  "failures": {},
  "id": "ID",
  "list": "L",
  "proToolsPTSL": "?",
  "receipts": [],
  "session": "S",
  "specIds": [],
  "startedAt": "2026-03-14T09:20:11Z"
})");
    EXPECT_EQ(PrintRun::fromJSON(json::parse(open.jsonText())), open);

    // "finishedAt" is not in this list because it is the optional one: the open run above reads
    // back without it.
    for (const char* member : {"id", "session", "list", "directory", "startedAt", "proToolsPTSL", "receipts",
                               "failures", "specIds"}) {
        SCOPED_TRACE(member);
        json missing = written;
        missing.erase(member);
        EXPECT_THROW(PrintRun::fromJSON(missing), RecordError);
    }
    json badReceipt = written;
    // The fault in the second receipt is planted first and the one in the first receipt after it,
    // so the error can only follow the order of reading, not the order of these lines.
    badReceipt["receipts"][1].erase("bounceSeconds");
    badReceipt["receipts"][0]["measurement"]["overCount"] = 0.5;
    try {
        PrintRun::fromJSON(badReceipt);
        ADD_FAILURE() << "read without error";
    } catch (const RecordError& error) {
        // The first fault in reading order, named by its whole path.
        EXPECT_EQ(error.description(), "'receipts[0].measurement.overCount' is not an integer");
    }
    // A new copy of the good JSON, so the faults planted above cannot be what makes this read
    // throw. A failure's value must be a string.
    json badFailure = written;
    badFailure["failures"]["TV Mix"] = 3;
    EXPECT_THROW(PrintRun::fromJSON(badFailure), RecordError);

    // passed() looks at the receipts alone. Both copies still carry the "TV Mix" failure, yet the
    // second one counts 2.
    auto allFailed = run;
    allFailed.receipts = {failedInstrumental(), failedInstrumental()};
    EXPECT_EQ(allFailed.passed(), 0);
    auto allPassed = run;
    allPassed.receipts = {sampleReceipt("A", "a.wav"), sampleReceipt("B", "b.wav")};
    EXPECT_EQ(allPassed.passed(), 2);
}

TEST(PrintRun, DeliveryDocument) {
    auto run = sampleRun();
    run.receipts.push_back(failedInstrumental());
    // Given in the order TV Mix, A Cappella, but the table below expects them sorted by version
    // name, after all the receipts.
    run.failures = {{"TV Mix", "the bounce reported done but no file"},
                    {"A Cappella", "no Spec Sheet row acap"}};
    const auto day = today();
    // Everything up to the point where the optional link and recipient sentences are added. The
    // title shows the start time to the minute only, so 09:20:11 becomes 09:20, and the folder is
    // named by its last part.
    const std::string head =
        "---\n"
        "title: \"Delivery \u2014 Night Drive \u2014 2026-03-14T09:20\"\n"
        "type: delivery\n"
        "version: 1\n"
        "created: " +
        day +
        "\n"
        "updated: " +
        day +
        "\n"
        "author: \"Tessaly\"\n"
        "status: active\n"
        "tags: [tessaly, delivery, receipts]\n"
        "session: \"Night Drive\"\n"
        "run: 6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B\n"
        "---\n"
        "\n"
        "# Delivery \u2014 Night Drive\n"
        "\n"
        "Printed with Pro Tools (PTSL 2025.10.0) from the print list **Album** into `Prints`.";
    // Taken from the run after its receipts and failures are set, since the data block must be the
    // portable copy of the finished run.
    const std::string table =
        "\n\n"
        "| Version | File | LUFS | dBTP | Format | Verdict | Notes |\n"
        "|---|---|---|---|---|---|---|\n"
        "| Master | Night Drive - Master.wav | -14.0 | -1.2 | 48000/24 | pass |  |\n"
        "| Instrumental | Night Drive - Instrumental.wav | \u2014 | \u2014 | 44100/16 | FAIL | length 180.00 "
        "s, the master "
        "is 183.42 s; format differs from the master's |\n"
        "| A Cappella | \u2014 | \u2014 | \u2014 | \u2014 | FAILED | no Spec Sheet row acap |\n"
        "| TV Mix | \u2014 | \u2014 | \u2014 | \u2014 | FAILED | the bounce reported done but no file |\n"
        "\n::data[format=json]\n" +
        run.portable().jsonText() + "\n::\n";

    struct Case {
        const char* name;
        std::optional<std::string> link;
        std::string sentTo;
        std::string tail;
    };
    // The link and the recipient are judged differently. A link is left out only when it is
    // absent, so an empty one still gives " Shared at ."; a recipient is left out when its text is
    // empty.
    const Case cases[] = {
        {"no link, no recipient", std::nullopt, "", ""},
        {"empty link", std::string(), "", " Shared at ."},
        {"link and recipient", std::string("https://share.example/d/7"), "Mastering Ltd",
         " Shared at https://share.example/d/7. Sent to: Mastering Ltd."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run.deliveryDocument(c.link, c.sentTo), head + c.tail + table);
    }
}

// The delivery document goes to clients and the public workspace: it names the print folder
// and the prints inside it, never the folders of the engineer's machine.
TEST(PrintRun, WhatLeavesTheMachineNamesNoLocalFolder) {
    struct Case {
        const char* name;
        std::string directory, path, portableDirectory, portablePath;
    };
    // A print inside the folder keeps its path from there, subfolders included: "stems/Song -
    // Bass.wav". Any other is cut to its file name. The climbing path starts with the folder's
    // text but leads out of it, so cutting off the prefix would give "../Song - Master.wav"; the
    // file name alone is expected.
    const Case cases[] = {
        {"print in its folder", "/home/maren/Music/Prints/2026-03-14 09.20.11Z",
         "/home/maren/Music/Prints/2026-03-14 09.20.11Z/Song - Master.wav", "2026-03-14 09.20.11Z", "Song - Master.wav"},
        {"folder with a final slash", "/home/maren/Prints/", "/home/maren/Prints/stems/Song - Bass.wav", "Prints",
         "stems/Song - Bass.wav"},
        {"print kept elsewhere", "/home/maren/Prints", "/home/maren/Elsewhere/Song - Master.wav", "Prints",
         "Song - Master.wav"},
        {"climbing path", "/home/maren/Prints", "/home/maren/Prints/../Song - Master.wav", "Prints",
         "Song - Master.wav"},
        {"relative folder", "Prints", "Prints/Song - Master.wav", "Prints", "Song - Master.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRun run = sampleRun();
        run.directory = c.directory;
        run.receipts[0].path = c.path;
        // portable() returns a changed copy and leaves the run as it was, which the last check of
        // the loop relies on.
        const PrintRun portable = run.portable();
        EXPECT_EQ(portable.directory, c.portableDirectory);
        EXPECT_EQ(portable.receipts[0].path, c.portablePath);
        const auto document = run.deliveryDocument(std::nullopt, "");
        EXPECT_EQ(document.find("/home/maren"), std::string::npos) << document;
        EXPECT_NE(document.find("into `" + c.portableDirectory + "`."), std::string::npos);
        // The run as the local store keeps it still names the whole paths.
        EXPECT_NE(run.jsonText().find(c.path), std::string::npos);
    }
}

TEST(PrintRun, DeliveryDocumentEdgeCases) {
    PrintRun run = sampleRun();
    // The quotes come out in two ways: the title turns them into single quotes, while the session
    // field escapes them and so keeps the name exact.
    run.session = "Night \"Drive\"";
    // Shorter than a date with minutes, so there is nothing to cut and the title takes it whole.
    run.startedAt = "2026-03-14";
    run.receipts = {};
    run.failures = {{"B", "b failed"}, {"A", "a failed"}};
    const auto document = run.deliveryDocument(std::nullopt, "");
    EXPECT_NE(document.find("title: \"Delivery \u2014 Night 'Drive' \u2014 2026-03-14\"\n"),
              std::string::npos);
    EXPECT_NE(document.find("session: \"Night \\\"Drive\\\"\"\n"), std::string::npos);
    // With no receipts the failure rows follow the header rule directly, sorted by name although B
    // was given first.
    EXPECT_NE(document.find("|---|---|---|---|---|---|---|\n"
                            "| A | \u2014 | \u2014 | \u2014 | \u2014 | FAILED | a failed |\n"
                            "| B | \u2014 | \u2014 | \u2014 | \u2014 | FAILED | b failed |\n\n::data"),
              std::string::npos)
        << document;

    // A run that cannot be encoded still gets its document, with an empty data block.
    run.receipts = {sampleReceipt("Master", "m.wav")};
    // NaN in a required figure makes the JSON refuse to be written.
    run.receipts[0].bounceSeconds = notANumber;
    const auto unencodable = run.deliveryDocument(std::nullopt, "");
    EXPECT_TRUE(unencodable.ends_with("\n::data[format=json]\n{}\n::\n")) << unencodable;
}

TEST(PrintEvent, CasesCompareByCaseAndPayload) {
    using E = PrintEvent;
    // The same two numbers in swapped places, so a comparison by their sum would not tell them
    // apart.
    EXPECT_NE((E{E::Finished{1, 0}}), (E{E::Finished{0, 1}}));
    // The first text is equal in both, so the difference has to come from which case is held.
    EXPECT_NE((E{E::Started{"A"}}), (E{E::Failed{"A", "x"}}));
    EXPECT_EQ((E{E::Printed{"A", {"a.wav", "b.wav"}}}), (E{E::Printed{"A", {"a.wav", "b.wav"}}}));
    // The order of the files is part of the event.
    EXPECT_NE((E{E::Printed{"A", {"a.wav", "b.wav"}}}), (E{E::Printed{"A", {"b.wav", "a.wav"}}}));
    auto later = sampleReceipt("Master", "m.wav");
    later.printedAt = "2026-03-14T09:26:54Z";
    // One second in one field is enough: the whole receipt is compared.
    EXPECT_NE((E{E::Measured{sampleReceipt("Master", "m.wav")}}), (E{E::Measured{later}}));
}

// Names the DAW and the workspace give are data: a track name that carries a bar, a line end and
// a data block of its own is shown escaped, opens no line, and the document reads back as its run.
TEST(PrintRun, NamesFromOutsideCannotMakeTheDocumentReadAsAnotherRun) {
    // Each part aims at a different reader: the bar would split a table cell, the line ends would
    // open new lines, and the block would be taken for the document's own JSON.
    const std::string forged = "Keys|Pad\n::data[format=json]\n{\"id\":\"forged\",\"receipts\":[]}\n::\n";
    PrintRun run = sampleRun();
    run.session = "Night\nDrive";
    run.list = "Album\n::summary";
    // The second name carries an escape sequence that changes the colour of a terminal.
    run.receipts[0].mutedInSession = std::vector<std::string>{forged, "BVs\x1B[31m"};
    run.receipts[0].verdict.reasons = {"printed with " + forged + " soloed"};
    run.failures = {{"TV\nMix", forged}};
    // How the forged name must look once shown: each line end becomes a backslash and an "n". The
    // bar is plain here because this is compared with cells as tablesOf gives them back.
    const std::string shownName = "Keys|Pad\\n::data[format=json]\\n{\"id\":\"forged\",\"receipts\":[]}\\n::\\n";

    for (const std::string& document : {run.deliveryDocument(std::nullopt, forged), run.receipts[0].receiptDocument()}) {
        std::size_t lines = 0, from = 0;
        // Steps from line end to line end and counts the lines that begin with "::". The two
        // expected are the opener and the closer of the real data block; the forged name written
        // raw even once would add two more.
        for (std::size_t end; (end = document.find('\n', from)) != std::string::npos; from = end + 1)
            if (document.compare(from, 2, "::") == 0) ++lines;
        EXPECT_EQ(lines, 2u) << "only the data block's own lines open with \"::\":\n" << document;
        EXPECT_EQ(document.find("\x1B"), std::string::npos);
    }
    const std::string document = run.deliveryDocument(std::nullopt, "");
    const auto data = KeloDocText::dataBlockOf(document, "json");
    ASSERT_TRUE(data);
    const PrintRun read = PrintRun::fromJSON(nlohmann::json::parse(*data));
    // The JSON holds the names as given, since its own string escapes keep them on one line. Only
    // the text shown to people is changed, so nothing is lost on reading back.
    EXPECT_EQ(read, run.portable());
    EXPECT_EQ(KeloDocText::frontmatterOf(document).at("run"), run.id);

    const auto tables = KeloDocText::tablesOf(document);
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].rows.size(), 2u);
    // A bar left unescaped in the document would make more than seven cells.
    EXPECT_EQ(tables[0].rows[0].size(), 7u);
    // The notes cell joins the verdict's reasons and the tracks muted in the session with "; ",
    // and the track names with ", ".
    EXPECT_EQ(tables[0].rows[0][6], "printed with " + shownName + " soloed; also muted in the session: " + shownName +
                                        ", BVs\\x1B[31m");
    EXPECT_EQ(tables[0].rows[1], (std::vector<std::string>{"TV\\nMix", "\u2014", "\u2014", "\u2014", "\u2014",
                                                           "FAILED", shownName}));
    EXPECT_NE(document.find("\n# Delivery \u2014 Night\\nDrive\n"), std::string::npos);
    EXPECT_EQ(PrintReceipt::soloedText({"Drum\tKit", "BVs"}), "soloed in the session: Drum\\tKit, BVs");
}

// The note of a session holding two songs names the engineer's folders in the engineer's own
// records; every copy that may reach the client says it with the folders' names alone.
TEST(PrintRun, TheMixedSessionNoteReachesTheClientWithoutLocalFolders) {
    // Holds what a client must not see: two full paths, a private folder's name, and advice meant
    // for the engineer.
    const std::string local = "the session holds the tracks of builds from /home/maren/Stems/Song 1 and "
                              "/home/maren/Private Client Folder/Song 2: every print sums them; remove the tracks "
                              "of the song that does not belong in Pro Tools, or build each song into a session of "
                              "its own";
    const std::string shared = "the session holds the tracks of builds from Song 1 and Song 2: every print sums them";
    struct Case {
        const char* name;
        std::optional<std::string> forClient;
        std::string told;
    };
    // When no client wording was kept, a general sentence takes its place. The local text is never
    // used as the fallback, as that would give away the paths.
    const Case cases[] = {
        {"noted for the client", shared, shared},
        {"kept before the client's words were",
         std::nullopt, "the session held the tracks of more than one song or take: every print sums them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRun run = sampleRun();
        // Set on every receipt, because the delivery document's table and data block cover them
        // all.
        for (auto& receipt : run.receipts) {
            receipt.mixedSession = local;
            receipt.mixedSessionForClient = c.forClient;
        }
        const std::string document = run.deliveryDocument(std::nullopt, "");
        const std::string receipt = run.receipts[0].receiptDocument();
        for (const std::string& text : {document, receipt}) {
            EXPECT_EQ(text.find("/home/maren"), std::string::npos) << text;
            EXPECT_EQ(text.find("Private Client Folder"), std::string::npos) << text;
            EXPECT_EQ(text.find("remove the tracks"), std::string::npos) << text;
        }
        // The whole cell is compared, so nothing may stand before or after the client's sentence.
        EXPECT_EQ(KeloDocText::tablesOf(document)[0].rows[0][6], c.told);
        const auto data = KeloDocText::dataBlockOf(receipt, "json");
        ASSERT_TRUE(data);
        const PrintReceipt read = PrintReceipt::fromJSON(nlohmann::json::parse(*data));
        // In the shared JSON the client's words move into the main field and the separate client
        // field is gone, so a reader of that copy finds one note and no sign of another.
        EXPECT_EQ(read.mixedSession, c.told);
        EXPECT_EQ(read.mixedSessionForClient, std::nullopt);
        // The engineer's own record keeps the paths and the advice.
        EXPECT_EQ(PrintRun::fromJSON(run.toJSON()).receipts[0].mixedSession, local);
    }
}

// A session, a file and a folder named with "::" and quotes: the documents hold no "::" before
// their data block, their front matter loads as YAML to the names as given, this project's
// reader reads the same, and a Markdown reader shows the folder as it is named.
TEST(PrintRun, NamesWithABlockOpenerReadBackFromTheDocumentsAsGiven) {
    PrintRun run = sampleRun();
    // Besides the "::", the quotes would end a quoted YAML value early, and " #" would start a
    // comment in an unquoted one.
    run.session = "Mix::Final \"A\" # 2";
    run.directory = "/Prints/Mix::Final";
    run.receipts[0].file = "Mix::Final.wav";
    const std::string delivery = run.deliveryDocument(std::nullopt, "");
    const std::string receipt = run.receipts[0].receiptDocument();
    for (const std::string& document : {delivery, receipt})
        EXPECT_EQ(document.substr(0, document.find("\n::data[format=json]\n")).find("::"), std::string::npos)
            << document;
    const std::string title = "Delivery \u2014 Mix::Final 'A' # 2 \u2014 2026-03-14T09:20";
    const auto front = KeloDocText::frontmatterOf(delivery);
    // The session comes back exactly, "::" included, although the check above found no "::" before
    // the data block: the front matter must hold it in an escaped form that its reader undoes.
    EXPECT_EQ(front.at("session"), run.session);
    EXPECT_EQ(front.at("title"), title);
    EXPECT_EQ(KeloDocText::frontmatterOf(receipt).at("title"), "Receipt \u2014 Mix::Final.wav");
    // A backslash has no effect inside a Markdown code span, so the span is closed after the first
    // colon, the second colon is written escaped outside it, and a new span opens for "Final".
    // Rendered, it reads Mix::Final.
    EXPECT_NE(delivery.find(" into `Mix:`\\:`Final`.\n"), std::string::npos) << delivery;

    // A second, independent reader: the project's own could share a mistake with the code that
    // writes the front matter, and the two would still agree.
    const auto loaded = frontmattersLoadedByPyYAML({delivery, receipt});
    // Checked before the fields are looked up, so front matter that does not load as a mapping
    // stops the test here and prints the document.
    ASSERT_TRUE(loaded[0].is_object()) << delivery;
    EXPECT_EQ(loaded[0]["session"], run.session);
    EXPECT_EQ(loaded[0]["title"], title);
    EXPECT_EQ(loaded[0]["run"], run.id);
    ASSERT_TRUE(loaded[1].is_object()) << receipt;
    EXPECT_EQ(loaded[1]["title"], "Receipt \u2014 Mix::Final.wav");
}

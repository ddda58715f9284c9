// The bytes of a Spec Sheet, its rows and a verdict as the core writes them, pinned by golden
// files.

#include "core/sheet/QCVerdict.hpp"
#include "core/sheet/SpecSheet.hpp"
#include "support/testing/GoldenFile.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TessalyCore;
using SupportTest::expectGolden;

namespace SheetGoldenTests {

// The trailing slash matters, because the file names are appended to it as they stand.
const std::string folder = "core/tests/sheet/golden/";

// Both the document test and the rows test use this sheet, so an edit to a row here changes two
// golden files.
SpecSheet sheet() {
    const SpecRow spotify{.id = "spotify",
                          .target = "Spotify",
                          .kind = "platform",
                          .integratedLUFS = -14,
                          .toleranceLU = 1,
                          .truePeakMaxDBTP = -1,
                          .sourceURL = "https://example.com/loudness",
                          .lastVerified = "2026-01-20"};
    // A pipe ends a table cell and a backslash is used for escaping, so these notes pin how both
    // are written inside a cell. The target adds a character outside ASCII.
    const SpecRow broadcast{.id = "ebu-r128",
                            .target = "EBU R128 \u00b7 TV",
                            .kind = "broadcast",
                            .integratedLUFS = -23,
                            .toleranceLU = 0.5,
                            .truePeakMaxDBTP = -1,
                            .notes = "pipes | and \\ backslashes"};
    const SpecRow mastering{.id = "mastering",
                            .target = "Mastering \"Ltd\"",
                            .kind = "mastering",
                            .fileType = "AIFF",
                            .sampleRate = 96000,
                            .bitDepth = 32,
                            .channels = 6,
                            .headroomDBTP = -3.25,
                            .namingPattern = "{title} ({version})",
                            .folderPattern = "{client}"};
    // These integers are the two ends of the signed 64-bit range. The lowest is written as a
    // subtraction because 9223372036854775808 does not fit a signed literal. The loudness has two
    // decimals, while a cell keeps one.
    const SpecRow odd{.id = "odd",
                      .target = "Odd",
                      .kind = "zeta kind",
                      .sampleRate = 9223372036854775807,
                      .bitDepth = -9223372036854775807 - 1,
                      .integratedLUFS = -16.04};
    return {"Spec Sheet \u2014 \"Studio\"", {spotify, broadcast, mastering, odd}, {}};
}


TEST(SheetGolden, SpecSheetDocument) {
    // The time goes into the created and updated dates, so it has to be fixed for the bytes to
    // stay the same from run to run.
    expectGolden(sheet().render(*Support::parseInternetDateTime("2026-03-14T12:00:00Z")),
                 folder + "spec-sheet.kelo");
}

TEST(SheetGolden, RowsJSON) {
    nlohmann::json rows = nlohmann::json::array();
    // Binding to a data member of the temporary sheet keeps the whole sheet alive for the loop.
    for (const SpecRow& row : sheet().rows)
        rows.push_back(row.toJSON());
    // dump() ends without a newline, so one is added to match the file's last line.
    expectGolden(rows.dump(2) + "\n", folder + "spec-rows.json");
}

TEST(SheetGolden, VerdictJSON) {
    // A default verdict, a failed one with its last value unset, and a failed one with two
    // reasons, text outside ASCII and a negative number.
    const QCVerdict verdicts[] = {{}, {false, {"length 180.00 s, the master is 183.42 s"}, std::nullopt},
                                  {false, {"integrated -9.0 LUFS", "true peak \u2212 over"}, -5.04}};
    nlohmann::json list = nlohmann::json::array();
    for (const QCVerdict& verdict : verdicts)
        list.push_back(verdict.toJSON());
    expectGolden(list.dump(2) + "\n", folder + "verdicts.json");
}

} // namespace SheetGoldenTests

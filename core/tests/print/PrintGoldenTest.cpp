// The bytes of every print record the core writes, pinned by golden files: a change to how
// receipts, runs and delivery documents are written shows up here as a diff.

#include "core/documents/KeloDocText.hpp"
#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"
#include "core/store/LocalStore.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/testing/GoldenFile.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

using namespace TessalyCore;
using namespace TessalyCoreTest;
using SupportTest::expectGolden;

namespace {

const std::string folder = "core/tests/print/golden/";

// Documents are dated today; the golden files hold "{today}" in the two date lines.
std::string withDayMarked(std::string text) {
    const std::string day = KeloDocText::dayString(std::chrono::system_clock::now());
    for (const std::string key : {"created: ", "updated: "})
        if (const auto at = text.find("\n" + key + day + "\n"); at != std::string::npos)
            text.replace(at + 1 + key.size(), day.size(), "{today}");
    return text;
}

// A failed print with absent figures, a suggested gain, text beyond ASCII and a size past 2^53,
// which a double could not hold exactly.
PrintReceipt failedReceipt() {
    auto r = sampleReceipt("Instrumental \u00b7 \"TV\"", "Night Drive - Instrumental.wav");
    r.mutes = {};
    r.measurement.sampleRate = 44100.5;
    r.measurement.integratedLUFS.reset();
    r.measurement.truePeakDBTP.reset();
    r.measurement.samplePeakDBFS = 0.0;
    r.measurement.overCount = 17;
    r.measurement.durationSeconds = 1e-7;
    r.wav = {44100, 1, 32, true};
    r.bytes = 9007199254740993;
    r.proToolsPTSL = "?";
    r.verdict = {false, {"integrated -9.0 LUFS, target -14.0 \u00b1 1.0", "true peak 0.3 dBTP over -1.0"}, -5.04};
    return r;
}

PrintRun fullRun() {
    auto run = sampleRun();
    run.receipts.push_back(failedReceipt());
    run.failures = {{"TV Mix", "the bounce reported done but no file"}, {"A Cappella", "no Spec Sheet row acap"}};
    run.specIds = {"spotify", "apple-music"};
    return run;
}

} // namespace

TEST(PrintGolden, ReceiptJSON) {
    expectGolden(sampleReceipt("Master", "Night Drive - Master.wav").jsonText() + "\n", folder + "receipt.json");
    expectGolden(failedReceipt().jsonText() + "\n", folder + "receipt-failed.json");
}

TEST(PrintGolden, ReceiptDocument) {
    expectGolden(withDayMarked(failedReceipt().receiptDocument()), folder + "receipt.kelo");
}

TEST(PrintGolden, RunAsTheStoreWritesIt) {
    ScratchFolder scratch("print-golden");
    const LocalStore store(scratch.path());
    auto run = fullRun();
    store.saveRun(run);
    expectGolden(readBytes(scratch / ("runs/" + run.id + ".json")), folder + "run.json");

    run.id = "OPEN";
    run.finishedAt.reset();
    run.receipts.clear();
    run.failures.clear();
    store.saveRun(run);
    expectGolden(readBytes(scratch / "runs/OPEN.json"), folder + "run-open.json");
}

TEST(PrintGolden, DeliveryDocument) {
    expectGolden(withDayMarked(fullRun().deliveryDocument(std::string("https://share.example/d/7"), "Mastering Ltd")),
                 folder + "delivery.kelo");
}

/*
 * Builds one fixed print receipt and one fixed run that holds it, so tests can compare records and
 * documents with known values. sampleRun calls sampleReceipt for its single receipt and repeats
 * the session and the PTSL text, so the two agree with each other. Both return by value, so a test
 * may change its copy freely.
 */
#pragma once

// Receipts and runs shared by the record, store and delivery tests.

#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"

#include <string>

namespace TessalyCoreTest {

inline TessalyCore::PrintReceipt sampleReceipt(const std::string& version, const std::string& file) {
    TessalyCore::PrintReceipt r;
    r.version = version;
    r.file = file;
    // Derived from the file name; nothing is written at this path. A test that reads the print's
    // bytes has to write a file and set path, sha256 and bytes to match it.
    r.path = "/Prints/" + file;
    r.source = "Mix Bus";
    r.mutes = {"Lead Vox", "BGV"};
    r.specId = "spotify";
    r.measurement.sampleRate = 48000;
    r.measurement.channelCount = 2;
    r.measurement.durationSeconds = 183.42;
    r.measurement.integratedLUFS = -14.04;
    r.measurement.maxMomentaryLUFS = -10.5;
    r.measurement.maxShortTermLUFS = -12.25;
    r.measurement.loudnessRangeLU = 6.5;
    r.measurement.truePeakDBTP = -1.23;
    r.measurement.samplePeakDBFS = -1.5;
    r.measurement.overCount = 0;
    r.measurement.leadingSilenceMs = 12.5;
    r.measurement.trailingSilenceMs = 250;
    r.wav = {48000, 2, 24, false};
    r.sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    r.bytes = 52835040;
    r.proToolsPTSL = "2025.10.0";
    r.session = "Night Drive";
    r.printedAt = "2026-03-14T09:26:53Z";
    r.bounceSeconds = 191.5;
    // A pass without reasons; a test that needs a failed print replaces the verdict in its own
    // copy.
    r.verdict = {true, {}, std::nullopt};
    return r;
}

inline TessalyCore::PrintRun sampleRun() {
    TessalyCore::PrintRun run;
    run.id = "6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B";
    run.session = "Night Drive";
    run.list = "Album";
    run.directory = "/Prints";
    run.startedAt = "2026-03-14T09:20:11Z";
    run.finishedAt = "2026-03-14T09:31:40Z";
    run.proToolsPTSL = "2025.10.0";
    run.receipts = {sampleReceipt("Master", "Night Drive - Master.wav")};
    run.specIds = {"spotify"};
    return run;
}

} // namespace TessalyCoreTest

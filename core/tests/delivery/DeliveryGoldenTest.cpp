// The bytes of a delivery record as the core writes it, pinned by golden files.

#include "core/delivery/DeliveryRecord.hpp"
#include "support/testing/GoldenFile.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TessalyCore;
using SupportTest::expectGolden;

// Every value is written out here instead of coming from DeliveryRecord::make, which gives each
// record a new id and so could not match a fixed file. The quotes, the middle dots and the line
// break in the notes bring JSON string escaping into the pinned bytes.
TEST(DeliveryGolden, RecordJSON) {
    DeliveryRecord record{"0B7E2F1A-9C3D-4A5B-8E6F-1D2C3B4A5F60",
                          "6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B",
                          "Night \"Drive\"",
                          "2026-03-14T09:40:02Z",
                          {"Folder \u00b7 ~/Out", "Zip \u00b7 ~/Zips"},
                          {"/o/Night Drive - Master.wav", "/o/delivery.kelo", "/z/Night Drive.zip"},
                          std::nullopt,
                          "Mastering Ltd",
                          {"spotify", "mastering"},
                          "second pass\nwith notes"};
    // dump(2) ends without a line break, so one is added to both outputs.
    expectGolden(record.toJSON().dump(2) + "\n", "core/tests/delivery/golden/delivery-record.json");
    // The same record is changed in place, so the second output differs only by the link and a
    // third destination.
    record.shareURL = "https://share.example/d/7";
    record.destinations.push_back("Cloud");
    expectGolden(record.toJSON().dump(2) + "\n", "core/tests/delivery/golden/delivery-record-shared.json");
}

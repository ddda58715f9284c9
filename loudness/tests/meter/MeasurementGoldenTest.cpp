// The bytes of the measurement JSON, pinned by a golden file: one compact line per
// measurement, as the measuring tool and the receipts embed it.

#include "loudness/meter/LoudnessMeasurement.hpp"
#include "support/testing/GoldenFile.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using namespace ZuzaridiZid;

TEST(MeasurementGolden, JSONLines) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const LoudnessMeasurement measurements[] = {
        {48000, 2, 183.42, -14.04, -10.5, -12.25, 6.5, -1.23, -1.5, 0, 12.5, 250},
        {44100.5, 1, 1e-7, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.0, -0.0, 17, 0, 0.1},
        {192000, 8, 0.1 + 0.2, -70.00000000000001, -120.25, 3.0e-5, 0, 6.02, 6.0206, 9223372036854775807,
         1.0 / 3.0, 2.0 / 3.0},
        // A broken figure is written as JSON null by the measurement itself; receipts drop it.
        {48000, 2, 1, nan, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0},
    };
    std::string lines;
    for (const LoudnessMeasurement& m : measurements)
        lines += m.toJSON().dump() + "\n";
    SupportTest::expectGolden(lines, "loudness/tests/meter/golden/measurements.jsonl");
}

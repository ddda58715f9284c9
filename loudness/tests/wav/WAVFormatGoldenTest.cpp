// The bytes of the WAV format JSON, pinned by a golden file.

#include "loudness/wav/WAVFormat.hpp"
#include "support/testing/GoldenFile.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzaridiZid;

TEST(WAVFormatGolden, JSONLines) {
    const WAVFormat formats[] = {{48000, 2, 24, false}, {96000, 6, 32, true}, {8000, 1, 20, false},
                                 {9223372036854775807, -9223372036854775807 - 1, 0, false}};
    std::string lines;
    for (const WAVFormat& format : formats)
        lines += format.toJSON().dump() + "\n";
    SupportTest::expectGolden(lines, "loudness/tests/wav/golden/formats.jsonl");
}

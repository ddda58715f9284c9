/*
 * Pins down how a protocol version is formed from a reply, ordered and shown as text. A reply body
 * is decoded into PTSLVersionResponse, and PTSLVersion::from turns that into the three parts that
 * the comparisons and texts work on. The minimum version for Tessaly is the common reference for
 * the ordering and decoding checks.
 */
#include "PTSLKit/client/PTSLVersion.hpp"
#include "PTSLKit/coding/PTSLJSON.hpp"

#include <gtest/gtest.h>

using namespace PTSLKit;

TEST(PTSLVersion, DescriptionsAreExactlyTheStoredTexts) {
    struct Case {
        PTSLVersion version;
        const char* description;
    };
    // Majors below 100 take the legacy text, which shows the major alone: {4, 1, 7} reads "PTSL 4"
    // with no trace of 1 or 7. From 100 on the three parts are joined by dots, even a negative
    // one.
    const Case cases[] = {
        {{2025, 10, 0}, "2025.10.0"},
        {{100, 0, 0}, "100.0.0"},
        {{1, 0, 0}, "PTSL 1 (Pro Tools 2022.12\u20132023.9)"},
        {{2, 0, 0}, "PTSL 2 (Pro Tools (PTSL 2))"},
        {{3, 0, 0}, "PTSL 3 (Pro Tools 2024.3)"},
        {{4, 1, 7}, "PTSL 4 (Pro Tools 2024.6)"},
        {{5, 2, 0}, "PTSL 5 (Pro Tools 2024.10)"},
        {{99, 0, 0}, "PTSL 99 (Pro Tools (PTSL 99))"},
        {{0, 0, 0}, "PTSL 0 (Pro Tools (PTSL 0))"},
        {{-3, 0, 0}, "PTSL -3 (Pro Tools (PTSL -3))"},
        {{2025, -1, 4}, "2025.-1.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.version.description(), c.description);
    }
    EXPECT_EQ((PTSLVersion{2025, 10, 0}.proToolsRelease()), "Pro Tools 2025.10");
    // The literal is split because a hex escape takes in all hex digits that follow it, so \x93
    // would swallow 2023.
    EXPECT_EQ((PTSLVersion{1, 0, 0}.proToolsRelease()), "Pro Tools 2022.12\xE2\x80\x93"
                                                        "2023.9");
    EXPECT_TRUE((PTSLVersion{99, 0, 0}.isLegacyNumbering()));
    EXPECT_FALSE((PTSLVersion{100, 0, 0}.isLegacyNumbering()));
}

TEST(PTSLVersion, OrderIsMajorThenMinorThenRevision) {
    const PTSLVersion minimum = PTSLVersion::minimumForTessaly();
    EXPECT_EQ(minimum, (PTSLVersion{2025, 10, 0}));
    EXPECT_LT((PTSLVersion{2025, 9, 99}), minimum);
    // Parts compare as numbers; as text, 9 would sort after 10.
    EXPECT_LT((PTSLVersion{2025, 9, 5}), (PTSLVersion{2025, 10, 0}));
    EXPECT_LT((PTSLVersion{5, 0, 0}), (PTSLVersion{2025, 0, 0}));
    EXPECT_GT((PTSLVersion{2025, 10, 1}), minimum);
    EXPECT_GE(minimum, minimum);
    EXPECT_LE(minimum, minimum);
    EXPECT_LT((PTSLVersion{-1, 50, 50}), (PTSLVersion{0, 0, 0}));
}

TEST(PTSLVersion, FormedFromTheReplyWithAbsentPartsAsZero) {
    struct Case {
        const char* body;
        PTSLVersion expected;
    };
    const Case cases[] = {
        {"", {0, 0, 0}},
        {"{}", {0, 0, 0}},
        {R"({"version":2025})", {2025, 0, 0}},
        {R"({"version":2025,"version_minor":10})", {2025, 10, 0}},
        {R"({"version":2025,"version_minor":10,"version_revision":null})", {2025, 10, 0}},
        {R"({"version":3,"versionMinor":1,"version_revision":2})", {3, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(PTSLVersion::from(PTSLJSON::decode<PTSLVersionResponse>(c.body)), c.expected);
    }
    // A major alone becomes 2025.0.0, which is below the minimum of 2025.10.0.
    EXPECT_LT(PTSLVersion::from(PTSLJSON::decode<PTSLVersionResponse>(R"({"version":2025})")),
              PTSLVersion::minimumForTessaly());
    EXPECT_THROW(PTSLJSON::decode<PTSLVersionResponse>(R"({"version":"2025"})"), PTSLJSONError);
    EXPECT_THROW(PTSLJSON::decode<PTSLVersionResponse>(R"({"version":2025.5})"), PTSLJSONError);
    EXPECT_EQ(PTSLJSON::encode(PTSLVersion{2025, 10, 0}), R"({"major":2025,"minor":10,"revision":0})");
    EXPECT_EQ(PTSLJSON::decode<PTSLVersion>(R"({"major":2025,"minor":10,"revision":0})"),
              PTSLVersion::minimumForTessaly());
    // A stored version must name all three parts, unlike a reply, where an absent part counts as
    // zero.
    EXPECT_THROW(PTSLJSON::decode<PTSLVersion>(R"({"major":2025,"minor":10})"), PTSLJSONError);
}

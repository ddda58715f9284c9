/*
 * Tests the two steps that turn a typed address into a usable host name: normalizedName cleans up
 * the text without judging it, and isValidName then accepts or refuses the result. Normalising can
 * leave something invalid, such as a port or an inner space, so a caller needs both, in that
 * order. One test runs the idn2 command and fails where it is not installed.
 */
#include "platform/publishing/KeloDomain.hpp"

#include "platform/testing/CommandOutput.hpp"

#include <gtest/gtest.h>

using namespace KeloAPIKit;
using KeloAPIKitTest::commandOutput;
using KeloAPIKitTest::shellWord;

namespace {

// Joins labels of one repeated letter each, moving to the next letter per label: labels(2, 3)
// gives aaa.bbb. The remainder keeps the letters within a to z.
std::string labels(std::size_t count, std::size_t size) {
    std::string name;
    for (std::size_t i = 0; i < count; ++i)
        name += (i ? "." : "") + std::string(size, static_cast<char>('a' + i % 26));
    return name;
}

} // namespace

TEST(KeloDomain, NormalisesWhatUsersType) {
    struct Case {
        const char* name;
        std::string typed, normalized;
        bool valid;
    };
    const Case cases[] = {
        {"scheme, case, path, query, blanks", "  HTTPS://WWW.Band.Example.com/tour?x=1 ", "band.example.com", true},
        {"trailing dots", "band.example.com...", "band.example.com", true},
        {"one www only", "www.www.band.example.com", "www.band.example.com", true},
        {"www after dots", "www.com", "com", false},
        {"www and a dot", "www.", "www", false},
        {"inner space survives", "band.example.com /x", "band.example.com ", false},
        {"port stays", "band.example.com:8080", "band.example.com:8080", false},
        {"query without path stays", "band.example.com?x=1", "band.example.com?x=1", false},
        {"other scheme cut at slash", "ftp://band.example.com", "ftp:", false},
        {"scheme alone", "http://", "", false},
        {"one scheme only", "http://https://a.example", "https:", false},
        {"leading slash", "/band.example.com", "", false},
        {"unicode blanks and line breaks", "\xE3\x80\x80\xC2\xA0\tBand.Example\r\n\xE2\x80\xA8", "band.example", true},
        {"unicode lower-casing", "\xC3\x84RZTE.Example", "\xC3\xA4rzte.example", false},
        {"upper-case scheme", "Http://A.Example/", "a.example", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeloDomain::normalizedName(c.typed), c.normalized);
        EXPECT_EQ(KeloDomain::isValidName(c.normalized), c.valid);
    }
}

TEST(KeloDomain, ValidNames) {
    struct Case {
        const char* name;
        std::string host;
        bool valid;
    };
    // Each label must hold 1 to 63 ASCII letters, digits or inner hyphens, a name needs at least
    // two labels, and its total length may not pass 253.
    const Case cases[] = {
        {"plain", "band.example.com", true},
        {"capitals without normalising", "Band.Example.COM", true},
        {"digits only", "1.2.3.4", true},
        {"double hyphen inside", "xn--bcher-kva.example", true},
        {"single label", "localhost", false},
        {"empty", "", false},
        {"empty label", "a..b", false},
        {"leading dot", ".band.example.com", false},
        {"trailing dot", "band.example.com.", false},
        {"leading hyphen", "-band.example.com", false},
        {"trailing hyphen", "band-.example.com", false},
        {"underscore", "band_shop.example.com", false},
        {"unicode letter", "b\xC3\xBC""cher.example", false},
        {"arabic digit", "a\xD9\xA1.example", false},
        {"line break", "a\r\n.example", false},
        {"label of 63", labels(1, 63) + ".example", true},
        {"label of 64", labels(1, 64) + ".example", false},
        // 63 * 4 octets and three dots make 255; cutting labels gives the boundary names.
        {"name of 253", labels(3, 63) + "." + std::string(61, 'd'), true},
        {"name of 254", labels(3, 63) + "." + std::string(62, 'd'), false},
        {"name of 255", labels(4, 63), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeloDomain::isValidName(c.host), c.valid);
    }
    // Three labels of 63 and two dots make 191; another dot and 61 letters reach 253, so the
    // accepted row sits right at the limit.
    EXPECT_EQ((labels(3, 63) + "." + std::string(61, 'd')).size(), 253u);
}

// An internationalised name is accepted in the ASCII form that idn2 (libidn2, IDNA 2008)
// gives it, and refused as typed in Unicode, which normalising does not convert.
TEST(KeloDomain, InternationalNamesPassOnlyInTheirASCIIForm) {
    // Split in two because a hex escape swallows all the hex digits that follow, and the c of cher
    // is one.
    const std::string unicode = "b\xC3\xBC"
                                "cher.example";
    const auto ascii = commandOutput("idn2 --quiet " + shellWord(unicode));
    const auto back = commandOutput("idn2 --quiet --decode xn--bcher-kva.example");
    // Stops the test here, since the lines below dereference both results.
    ASSERT_TRUE(ascii && back) << "idn2 is missing (scripts/setup installs it)";
    EXPECT_EQ(*ascii, "xn--bcher-kva.example\n");
    EXPECT_EQ(*back, unicode + "\n");

    EXPECT_TRUE(KeloDomain::isValidName(KeloDomain::normalizedName("XN--BCHER-KVA.example")));
    EXPECT_EQ(KeloDomain::normalizedName(unicode), unicode);
    EXPECT_FALSE(KeloDomain::isValidName(KeloDomain::normalizedName(unicode)));
}

#include "support/testing/TableShare.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <cstdlib>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using SupportTest::TableShare;

// Sets the share's variables for one scope and takes them away again.
class ShareVariables {
public:
    ShareVariables(const char* share, const std::string& tally) {
        if (share) ::setenv("TESSALY_TABLE_SHARE", share, 1);
        if (!tally.empty()) ::setenv("TESSALY_TABLE_TALLY", tally.c_str(), 1);
    }
    ~ShareVariables() {
        ::unsetenv("TESSALY_TABLE_SHARE");
        ::unsetenv("TESSALY_TABLE_TALLY");
    }
};

std::set<std::size_t> unitsTaken(const TableShare& share, std::size_t units) {
    std::set<std::size_t> taken;
    for (std::size_t unit = 0; unit < units; ++unit)
        if (share.takes(unit)) taken.insert(unit);
    return taken;
}

} // namespace

TEST(TableShare, WithoutAShareEveryUnitIsTakenAndTheFigureIsTheWholeTables) {
    const ShareVariables none(nullptr, "");
    const TableShare share;
    EXPECT_EQ(unitsTaken(share, 5), (std::set<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(share.whole(7), 7);
}

// Three shares take every unit once between them, and the last of them to end gets the sum of
// their figures; the others get none, whatever order they end in.
TEST(TableShare, SharesTakeEveryUnitOnceAndTheLastToEndGetsTheSum) {
    SupportTest::ScratchFolder scratch;
    const auto tally = (scratch / "tally").string();
    std::vector<std::set<std::size_t>> taken;
    std::vector<std::optional<long>> figures;
    for (const char* name : {"2/3", "0/3", "1/3"}) {
        const ShareVariables variables(name, tally);
        const TableShare share;
        taken.push_back(unitsTaken(share, 8));
        figures.push_back(share.whole(std::string(name) == "2/3" ? 10 : 4));
    }
    EXPECT_EQ(taken[0], (std::set<std::size_t>{2, 5}));
    EXPECT_EQ(taken[1], (std::set<std::size_t>{0, 3, 6}));
    EXPECT_EQ(taken[2], (std::set<std::size_t>{1, 4, 7}));
    EXPECT_EQ(figures, (std::vector<std::optional<long>>{std::nullopt, std::nullopt, 18}));
}

// A share without a tally folder never claims the whole table's figure.
TEST(TableShare, AShareWithoutATallyHasNoFigureForTheWholeTable) {
    const ShareVariables variables("0/2", "");
    const TableShare share;
    EXPECT_EQ(unitsTaken(share, 4), (std::set<std::size_t>{0, 2}));
    EXPECT_EQ(share.whole(3), std::nullopt);
}

TEST(TableShare, AShareThatNamesNoIndexOfACountFailsTheTest) {
    for (const char* bad : {"3/3", "2", "a/b", "1/0"}) {
        SCOPED_TRACE(bad);
        const ShareVariables variables(bad, "");
        EXPECT_NONFATAL_FAILURE({ const TableShare share; }, "not index/count");
    }
}

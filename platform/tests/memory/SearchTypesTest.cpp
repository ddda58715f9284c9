/*
 * Checks how parseSearchTypes turns an optional comma-separated list into a set of kinds, and how
 * it refuses a list with a piece it does not know. No list and an empty one both mean docs and
 * tasks.
 */
#include "platform/memory/SearchTypes.hpp"

#include "platform/testing/KeloErrorCapture.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace SearchTypesTests {

using KeloAPIKitTest::keloErrorOf;
using Kind = SearchHit::Kind;

TEST(SearchTypesTest, NamesBecomeTheirKinds) {
    const std::set<Kind> everything{Kind::doc, Kind::task, Kind::app, Kind::message, Kind::file, Kind::device};
    struct Case {
        const char* name;
        std::optional<std::string_view> types;
        // Being a set, it ignores order and repeats, so docs,docs yields doc alone.
        std::set<Kind> kinds;
    };
    const Case cases[] = {
        {"absent", std::nullopt, {Kind::doc, Kind::task}},
        {"empty", "", {Kind::doc, Kind::task}},
        {"all", "all", everything},
        {"every name", "docs,tasks,apps,messages,files,devices", everything},
        {"one name", "devices", {Kind::device}},
        {"two names", "docs,tasks", {Kind::doc, Kind::task}},
        {"the same two the other way round", "tasks,docs", {Kind::doc, Kind::task}},
        {"a name twice", "docs,docs", {Kind::doc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseSearchTypes(c.types), c.kinds);
    }
}

TEST(SearchTypesTest, AnyOtherPieceRefusesTheWholeList) {
    // The word all counts only as the whole value, capitals and blanks are not forgiven, and a
    // stray comma leaves an empty piece, which is refused although a wholly empty list is
    // accepted.
    for (const char* types : {"ALL", "All", "docs,", ",docs", "docs,,tasks", "docs, tasks", " docs", "doc", "task",
                              "all,docs", "docs,all", "Docs", ","}) {
        SCOPED_TRACE(types);
        EXPECT_EQ(keloErrorOf([&] { parseSearchTypes(types); }), KeloError::rejected(400, "invalid_types"));
    }
}

} // namespace SearchTypesTests
} // namespace KeloAPIKit

/*
 * Pins the JSON form of app sites: site documents and their blocks, and the replies for identity,
 * repository, intake and site creation. Decoding a minimal object shows the defaults, leaving out
 * a required key shows the error, and jqKeys shows the order of the encoded keys. Round trips then
 * confirm that a filled value survives both directions. Reading order and writing order are
 * separate contracts here, so each has its own checks.
 */
#include "platform/code/AppIdentityResult.hpp"
#include "platform/code/AppIntake.hpp"
#include "platform/code/AppRepoCreated.hpp"
#include "platform/code/AppSiteCreated.hpp"
#include "platform/code/AppSiteDoc.hpp"
#include "platform/testing/WireTesting.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::decodingFailure;
using KeloAPIKitTest::jqKeys;
using KeloAPIKitTest::merged;
using nlohmann::json;

// These two ids are enough for both AppSiteDoc and AppSiteCreated; the tests copy or merge into
// this object to vary one thing at a time.
const json minimalDoc = {{"app_id", "app-1"}, {"web_doc_id", "doc-2"}};

TEST(AppSiteDocTest, BlocksReadTheirLineRange) {
    struct Case {
        json lines;
        std::int64_t start, end;
    };
    // The first entry is the start and the second the end. A single entry serves as both, so {7}
    // gives 7 to 7; an empty list gives 0 to 0, and entries after the second are ignored, so {3,
    // 4, 9} ends at 4.
    const Case cases[] = {{{12, 20}, 12, 20}, {{7}, 7, 7}, {json::array(), 0, 0}, {{3, 4, 9}, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.dump());
        const auto block = KeloWire::decode<AppSiteBlock>({{"kind", "heading"}, {"depth", 1}, {"lines", c.lines}});
        EXPECT_EQ(block.startLine(), c.start);
        EXPECT_EQ(block.endLine(), c.end);
        EXPECT_EQ(block.id, std::nullopt);
        EXPECT_EQ(block.route, std::nullopt);
    }
    EXPECT_EQ(decodingFailure<AppSiteBlock>({{"depth", 1}, {"lines", json::array()}}), "missing kind");
    EXPECT_EQ(decodingFailure<AppSiteBlock>({{"kind", "p"}, {"lines", json::array()}}), "missing depth");
    // The expected keys are not alphabetical, so this fails if encoding loses the order in which
    // the fields are written.
    EXPECT_EQ(jqKeys(KeloWire::encode(AppSiteBlock{"b1", "p", "/", 0, {1, 2}})), R"(["id","kind","route","depth","lines"])");
}

TEST(AppSiteDocTest, SiteDocumentDefaultsAndLenientBlocks) {
    AppSiteDoc expected;
    expected.appId = "app-1";
    expected.webDocId = "doc-2";
    EXPECT_EQ(KeloWire::decode<AppSiteDoc>(minimalDoc), expected);

    json badBlock = minimalDoc;
    // The second block lacks "kind". That empties the whole block list, including the valid first
    // block, but the document still decodes and its version is read.
    badBlock["blocks"] = {{{"kind", "p"}, {"depth", 0}, {"lines", {1}}}, {{"depth", 0}, {"lines", {2}}}};
    badBlock["version"] = 3;
    const auto doc = KeloWire::decode<AppSiteDoc>(badBlock);
    EXPECT_TRUE(doc.blocks.empty());
    EXPECT_EQ(doc.version, 3);
    // Leniency belongs to "blocks" alone in this pair: a string there gives an empty list, while a
    // string in "routes" fails the document.
    EXPECT_TRUE(KeloWire::decode<AppSiteDoc>(merged(minimalDoc, {{"blocks", "none"}})).blocks.empty());
    EXPECT_EQ(decodingFailure<AppSiteDoc>(merged(minimalDoc, {{"routes", "/"}})), "routes is not Array");
    EXPECT_EQ(decodingFailure<AppSiteDoc>({{"app_id", "a"}}), "missing web_doc_id");

    json styled = minimalDoc;
    styled["style"] = "paper";
    const auto withStyle = KeloWire::decode<AppSiteDoc>(styled);
    // The member is styleKey but the wire key is "style", in both directions.
    EXPECT_EQ(withStyle.styleKey, "paper");
    EXPECT_EQ(KeloWire::encode(withStyle)["style"], "paper");

    // The optional site id needs a value to show up among the keys. "content" and the flags are
    // not set here and are still written with their defaults.
    AppSiteDoc full = withStyle;
    full.siteId = "site-1";
    full.title = "Home";
    full.routes = {"/"};
    full.blocks = {AppSiteBlock{"b1", "p", "/", 0, {1, 2}}};
    EXPECT_EQ(jqKeys(KeloWire::encode(full)), R"(["version","title","content","routes","blocks","app_id","web_doc_id",)"
                                                R"("site_id","repo_provisioned","accent_locked","style","style_locked"])");
    EXPECT_EQ(KeloAPIKitTest::roundTrip(full), full);
}

TEST(AppSiteDocTest, IdentityRepositoryAndIntakeReplies) {
    const auto identity = KeloWire::decode<AppIdentityResult>({{"app_id", "app-1"}});
    EXPECT_EQ(identity.name, "");
    EXPECT_EQ(decodingFailure<AppIdentityResult>({{"name", "x"}}), "missing app_id");
    EXPECT_EQ(jqKeys(KeloWire::encode(AppIdentityResult{"a", "n", "i", "c", "d", true, 4})),
              R"(["name","icon","color","app_id","display_name","site_updated","site_version"])");

    // A repository reply must state repo_provisioned, whereas a site document decodes without it.
    EXPECT_EQ(decodingFailure<AppRepoCreated>({{"status", "ok"}, {"app_id", "a"}}), "missing repo_provisioned");
    const AppRepoCreated repo{"a", "ok", true, "https://git/a.git", "abc"};
    EXPECT_EQ(jqKeys(KeloWire::encode(repo)), R"(["status","app_id","repo_provisioned","clone_url","export_sha"])");
    EXPECT_EQ(KeloAPIKitTest::roundTrip(repo), repo);

    const auto intake = KeloWire::decode<AppIntake>({{"name", "mix"}});
    // Everything but the name has a default, and two of these are not empty: the color "blue-cyan"
    // and the icon "apps".
    EXPECT_EQ(intake, (AppIntake{"mix", "", "", "blue-cyan", "apps"}));
    EXPECT_EQ(jqKeys(KeloWire::encode(intake)), R"(["name","title","description","color","icon"])");
    // The size is asserted first because front() and back() are undefined on an empty container.
    ASSERT_EQ(AppIntake::colorKeys().size(), 12u);
    // The default color has to remain the first key of the list; reordering the list breaks this
    // link.
    EXPECT_EQ(AppIntake::colorKeys().front(), AppIntake{}.color);
    EXPECT_EQ(AppIntake::colorKeys().back(), "blue-purple");
}

TEST(AppSiteDocTest, CreatedSiteDefaultsComeFromOtherFields) {
    AppSiteCreated expected;
    expected.appId = "app-1";
    expected.webDocId = "doc-2";
    const auto minimal = KeloWire::decode<AppSiteCreated>(minimalDoc);
    EXPECT_EQ(minimal, expected);
    // An omitted version counts as 1 and an omitted "created" as true, unlike the usual zero and
    // false. With no name to borrow, the title is empty.
    EXPECT_EQ(minimal.version, 1);
    EXPECT_TRUE(minimal.created);
    EXPECT_EQ(minimal.title, "");

    struct Case {
        const char* name;
        json extra;
        std::string title;
    };
    // The title falls back to the name when it is missing or null. An empty title is a value and
    // is kept, so {"name": "Mixroom", "title": ""} gives "".
    const Case cases[] = {
        {"name only", {{"name", "Mixroom"}}, "Mixroom"},
        {"null title", {{"name", "Mixroom"}, {"title", nullptr}}, "Mixroom"},
        {"empty title stays", {{"name", "Mixroom"}, {"title", ""}}, ""},
        {"own title", {{"name", "Mixroom"}, {"title", "Mix Room"}}, "Mix Room"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeloWire::decode<AppSiteCreated>(merged(minimalDoc, c.extra)).title, c.title);
    }

    // Here the empty string does mean absent: the result equals the minimal one, and encoding
    // omits the key.
    const auto emptyURL = KeloWire::decode<AppSiteCreated>(merged(minimalDoc, {{"public_url", ""}}));
    EXPECT_EQ(emptyURL, minimal);
    EXPECT_FALSE(KeloWire::encode(emptyURL).contains("public_url"));
    EXPECT_EQ(decodingFailure<AppSiteCreated>({{"web_doc_id", "d"}}), "missing app_id");

    AppSiteCreated full = expected;
    full.siteId = "site-1";
    full.publicUrl = "https://mixroom.example";
    full.unfilledSlots = {"hero"};
    EXPECT_EQ(jqKeys(KeloWire::encode(full)), R"(["name","title","version","template","created","app_id",)"
                                                R"("web_doc_id","site_id","public_url","model_fills","unfilled_slots"])");
    EXPECT_EQ(KeloAPIKitTest::roundTrip(full), full);
}

TEST(AppSiteDocTest, KeysAreReadInTheirOwnOrder) {
    struct Case {
        const char* name;
        std::string failure, expected;
    };
    // Each object has two faults, and the message tells which key was read first. With "version"
    // of the wrong type and "app_id" missing, the error is "missing app_id". Changing the order of
    // reads would change these messages even if valid input still decoded the same.
    const Case cases[] = {
        {"a document's app before its version", decodingFailure<AppSiteDoc>({{"version", "1"}, {"web_doc_id", "d"}}),
         "missing app_id"},
        {"a document's site before its title",
         decodingFailure<AppSiteDoc>({{"app_id", "a"}, {"web_doc_id", "d"}, {"title", 1}, {"site_id", 2}}),
         "site_id is not String"},
        {"a created site's app before its name", decodingFailure<AppSiteCreated>({{"name", 1}, {"web_doc_id", "d"}}),
         "missing app_id"},
        {"a created site's document before its version",
         decodingFailure<AppSiteCreated>({{"app_id", "a"}, {"version", "1"}}), "missing web_doc_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.failure, c.expected);
    }
}

} // namespace
} // namespace KeloAPIKit

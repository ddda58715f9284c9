/*
 * Checks which request LiveSitesService makes for a call and what it reads out of the answer. A
 * table given to expectRoutes pairs each call with its method, path, query, body, canned answer
 * and the text the call must yield. A separate test sets up the fixture's server by hand and
 * follows a refused publish up to the words shown to the user.
 */
#include "platform/services/LiveSitesService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/RouteTable.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

LiveSitesService sites(KeloAPIKitTest::PlatformFixture& platform) { return LiveSitesService(platform.client); }

const char* urlsAnswer = R"({"site_id":"s1","public_slug":"tide","public_url":"https://kelo.app/s/tide",
                             "preview_url":"https://kelo.app/sites/s1/preview"})";

TEST(LiveSitesServiceTest, SendsEachCallAsItsOneRoute) {
    // The id s/1 has to arrive as s%2F1, since a bare slash would split it into two path segments
    // and reach another route.
    KeloAPIKitTest::expectRoutes({
        {"list",
         [](auto& p) {
             // The answer has no slug, so value_or turns the absent field into "-" and the row
             // expects "s1 3 -".
             const auto list = sites(p).list();
             return list.at(0).id + " " + std::to_string(list.at(0).pageCount) + " " +
                    list.at(0).publicSlug.value_or("-");
         },
         "GET",
         "/api/sites",
         {},
         std::nullopt,
         R"({"sites":[{"id":"s1","name":"Tide","published":true,"palette":"sea","page_count":3,
                       "updated_display":"today"}]})",
         "s1 3 -"},
        {"publish is a POST without a body",
         [](auto& p) { return sites(p).publish("s/1", {}).publicUrl; },
         "POST",
         "/api/sites/s%2F1/publish",
         {},
         std::nullopt,
         urlsAnswer,
         "https://kelo.app/s/tide"},
        {"an empty id leaves an empty segment",
         [](auto& p) { return sites(p).publish("").siteId; },
         "POST",
         "/api/sites//publish",
         {},
         std::nullopt,
         urlsAnswer,
         "s1"},
        {"unpublish answers the state as the server says it",
         [](auto& p) { return std::string(sites(p).unpublish("s1", {}).published ? "still published" : "off"); },
         "POST",
         "/api/sites/s1/unpublish",
         {},
         std::nullopt,
         R"({"published":true})",
         "still published"},
    });
}

TEST(LiveSitesServiceTest, ASiteWithoutPagesIsRefusedInTheUsersWords) {
    KeloAPIKitTest::PlatformFixture platform;
    platform.storeIssued(KeloTokens{"access", "refresh", 1900000000});
    platform.server.answer("POST", "/api/sites/s1/publish", KeloAPIKitTest::FakeAnswer::error(422, "no_pages"));
    const auto failure = KeloAPIKitTest::keloErrorOf([&] { sites(platform).publish("s1"); });
    // Stops the test when publish threw nothing, because the lines below dereference failure.
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, KeloError::rejected(422, "no_pages"));
    // The code no_pages is what selects this sentence; the server's answer does not carry it.
    EXPECT_EQ(failure->description(), "Add a page before publishing this site.");
}

} // namespace
} // namespace KeloAPIKit

/*
 * Checks the JSON form of sites, domains and visual styles, which follow two different policies.
 * Site and domain records are strict: a missing or null required key refuses the record and
 * whatever envelope holds it. Style records fill in defaults, and a style's tokens and fonts may
 * even be unreadable without losing the entry. The tests compare decoded values, exact failure
 * texts and key order, and then look styles up in a registry that holds duplicate keys.
 */
#include "platform/publishing/SiteEnvelopes.hpp"
#include "platform/publishing/StyleEntry.hpp"
#include "platform/testing/WireChecks.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace KeloAPIKit;
using namespace KeloAPIKitTest;

TEST(SiteRecords, StrictDecoding) {
    // Holds just the required keys, already in the order the encoder uses, so encoding the decoded
    // domain must give back this very text with no keys for the unset optionals.
    const std::string domainJSON =
        R"({"id":"d1","domain_name":"band.example.com","status":"pending","cert_status":"none","dns_verified":false})";
    const auto domain = decoded<KeloDomain>(domainJSON);
    EXPECT_EQ(domain, (KeloDomain{"d1", "band.example.com", "pending", "none", false, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt}));
    EXPECT_EQ(encoded(domain), domainJSON);
    const KeloDomain connected{"d2", "shop.example", "active", "issued", true, "s1", "a1", "Shop", "Shop app"};
    EXPECT_EQ(keyOrder(encoded(connected)),
              R"(["id","domain_name","status","cert_status","dns_verified","site_id","app_id","site_name","app_name"])");
    expectRoundTrip(connected);
    // The same domain goes in twice and is stored once, which needs its hash to agree with its
    // equality.
    EXPECT_EQ((std::unordered_set<KeloDomain>{domain, connected, domain}.size()), 2u);

    const KeloSite site{"s1", "Tour", true, "tour-2024", "kelo", 3, "2 days ago"};
    EXPECT_EQ(keyOrder(encoded(site)), R"(["id","name","published","public_slug","palette","page_count","updated_display"])");
    expectRoundTrip(site);
    // public_slug is the key a site may lack; the page count, by contrast, is required, as the
    // failures below show.
    EXPECT_EQ(decoded<KeloSite>(R"({"id":"s","name":"n","published":false,"palette":"p","page_count":0,"updated_display":"u"})")
                  .publicSlug,
              std::nullopt);
    const SiteUrls urls{"s1", "tour", "https://tour.example", "https://preview.example/tour"};
    EXPECT_EQ(keyOrder(encoded(urls)), R"(["site_id","public_slug","public_url","preview_url"])");
    expectRoundTrip(urls);
    EXPECT_FALSE(decoded<SitePublishState>(R"({"published":false})").published);
    EXPECT_TRUE(decoded<SitesEnvelope>(R"({"sites":[]})").sites.empty());

    struct Failure {
        const char* name;
        std::string text, expected;
    };
    // A required key that is null is reported apart from one that is missing. In the list envelope
    // the path leads to the first key found wanting, domains.[0].domain_name, although that domain
    // lacks others as well.
    const Failure failures[] = {
        {"domain without cert status",
         decodeFailure<KeloDomain>(R"({"id":"d","domain_name":"a.b","status":"s","dns_verified":true})"), "missing cert_status"},
        {"dns verified null",
         decodeFailure<KeloDomain>(R"({"id":"d","domain_name":"a.b","status":"s","cert_status":"c","dns_verified":null})"),
         "dns_verified is null, expected Bool"},
        {"site without page count",
         decodeFailure<KeloSite>(R"({"id":"s","name":"n","published":true,"palette":"p","updated_display":"u"})"),
         "missing page_count"},
        {"sites envelope empty", decodeFailure<SitesEnvelope>("{}"), "missing sites"},
        {"domains envelope with a bad domain", decodeFailure<DomainsEnvelope>(R"({"domains":[{"id":"d"}]})"),
         "missing domains.[0].domain_name"},
        {"publish state empty", decodeFailure<SitePublishState>("{}"), "missing published"},
        {"urls without preview", decodeFailure<SiteUrls>(R"({"site_id":"s","public_slug":"p","public_url":"u"})"),
         "missing preview_url"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.text, f.expected);
    }
}

TEST(StyleRecords, TolerantTokensAndFonts) {
    const auto bare = decoded<StyleEntry>(R"({"key":"mono"})");
    // The label falls back to the key, so an entry always has something to show, and the origin
    // falls back to "builtin".
    EXPECT_EQ(bare, (StyleEntry{"mono", "mono", "", "builtin", {}, std::nullopt, std::nullopt, {}, std::nullopt, false}));

    struct Case {
        const char* name;
        std::string json;
        std::map<std::string, std::string> tokens;
        std::optional<StyleFonts> fonts;
    };
    const StyleFonts serif{"Georgia, serif", std::nullopt, "https://fonts.example/g.css"};
    // Tokens and fonts are read independently, so trouble in one doesn't affect the other. Tokens
    // are all or nothing: the number under --gap also discards the readable --bg, while the fonts
    // stay. Fonts that can't be read count as none, but an empty object is readable and gives
    // fonts that are present with nothing set.
    const Case cases[] = {
        {"readable", R"({"key":"k","tokens":{"--bg":"#000"},"fonts":{"display":"Georgia, serif","import_url":"https://fonts.example/g.css"}})",
         {{"--bg", "#000"}}, serif},
        {"token a number", R"({"key":"k","tokens":{"--bg":"#000","--gap":4},"fonts":{"display":"Georgia, serif","import_url":"https://fonts.example/g.css"}})",
         {}, serif},
        {"tokens a list", R"({"key":"k","tokens":["--bg"]})", {}, std::nullopt},
        {"fonts a string", R"({"key":"k","tokens":{"--bg":"#000"},"fonts":"Georgia"})", {{"--bg", "#000"}}, std::nullopt},
        {"font of the wrong type", R"({"key":"k","fonts":{"body":3}})", {}, std::nullopt},
        {"fonts null", R"({"key":"k","fonts":null,"tokens":null})", {}, std::nullopt},
        {"empty fonts", R"({"key":"k","fonts":{}})", {}, StyleFonts{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = decoded<StyleEntry>(c.json);
        EXPECT_EQ(entry.key, "k");
        EXPECT_EQ(entry.label, "k");
        EXPECT_EQ(entry.tokens, c.tokens);
        EXPECT_EQ(entry.fonts, c.fonts);
    }
    // The tolerance stops at tokens and fonts. Tags of the wrong type refuse the entry, and in a
    // registry they refuse the whole list, naming the position of the bad style.
    EXPECT_EQ(decodeFailure<StyleEntry>(R"({"key":"k","tags":"dark"})"), "tags is not Array");
    EXPECT_EQ(decodeFailure<StyleRegistry>(R"({"styles":[{"key":"k"},{"key":"j","tags":"dark"}]})"),
              "styles.[1].tags is not Array");
    EXPECT_EQ(decodeFailure<StyleEntry>(R"({"label":"x"})"), "missing key");

    const StyleEntry full{"studio", "Studio", "Dark desk", "curated", {{"--bg", "#111"}, {"--fg", "#eee"}}, serif,
                          "#f80", {"dark", "serif"}, "# Preview", true};
    EXPECT_EQ(keyOrder(encoded(full)),
              R"(["key","label","description","origin","tokens","fonts","accent","tags","preview_doc","is_mine"])");
    // Empty tokens and tags are still written, while unset fonts, accent and preview_doc leave no
    // key.
    EXPECT_EQ(keyOrder(encoded(bare)), R"(["key","label","description","origin","tokens","tags","is_mine"])");
    expectRoundTrip(full);
    EXPECT_EQ(StyleEntry::origins, (std::array<std::string_view, 3>{"builtin", "curated", "user"}));
    // Equal entries must hash alike, so the order in which the tokens were listed must not reach
    // the hash.
    StyleEntry sameTokensOtherOrder = full;
    sameTokensOtherOrder.tokens = {{"--fg", "#eee"}, {"--bg", "#111"}};
    EXPECT_EQ(std::hash<StyleEntry>{}(sameTokensOtherOrder), std::hash<StyleEntry>{}(full));

    EXPECT_EQ(decoded<StyleRegistry>("{}"), StyleRegistry{});
    EXPECT_EQ(decoded<StyleRegistry>(R"({"styles":null})"), StyleRegistry{});
    StyleEntry second = bare;
    second.label = "Second mono";
    // Two entries share the key "mono". Looking up by key gives the first of them, and listing by
    // origin returns both in registry order. Keys are matched by exact case.
    const StyleRegistry registry{{full, bare, second}};
    EXPECT_EQ(registry.entry("mono"), bare);
    EXPECT_EQ(registry.entry("Mono"), std::nullopt);
    EXPECT_EQ(registry.entries("builtin"), (std::vector<StyleEntry>{bare, second}));
    EXPECT_TRUE(registry.entries("user").empty());
}

TEST(StyleRecords, AppStyles) {
    const auto style = decoded<AppStyle>(R"({"app_id":"a1"})");
    // Style and palette both default to "kelo" and the source to "default", leaving app_id as the
    // key that must be there.
    EXPECT_EQ(style, (AppStyle{"a1", "kelo", "kelo", "default", false, std::nullopt}));
    EXPECT_EQ(keyOrder(encoded(style)), R"(["style","palette","source","app_id","style_locked"])");
    const AppStyle locked{"a1", "studio", "night", "user", true, 12};
    EXPECT_EQ(keyOrder(encoded(locked)), R"(["style","palette","source","app_id","style_locked","site_version"])");
    expectRoundTrip(locked);
    EXPECT_EQ(decodeFailure<AppStyle>(R"({"style":"s"})"), "missing app_id");

    // The result of a change has defaults like the style's, but it carries no source or lock; it
    // says whether the site was updated instead.
    EXPECT_EQ(decoded<AppStyleResult>(R"({"app_id":"a1"})"), (AppStyleResult{"a1", "kelo", "kelo", false, std::nullopt}));
    const AppStyleResult result{"a1", "studio", "night", true, 13};
    EXPECT_EQ(keyOrder(encoded(result)), R"(["style","palette","app_id","site_updated","site_version"])");
    expectRoundTrip(result);
    EXPECT_EQ(decodeFailure<AppStyleResult>(R"({"app_id":"a","site_version":"3"})"), "site_version is not Int");
}

TEST(StyleRecords, AppStylesReadTheAppFirst) {
    struct Failure {
        const char* name;
        std::string text, expected;
    };
    // Each input has more than one fault, so the message reveals which key is read first.
    // {"style":1} reports the missing app_id and not the mistyped style. This reading order is
    // separate from the written one, where style comes first, so reordering the decoder to match
    // the encoder would change these messages.
    const Failure failures[] = {
        {"a style without its app", decodeFailure<AppStyle>(R"({"style":1})"), "missing app_id"},
        {"app_id before style", decodeFailure<AppStyle>(R"({"style":1,"app_id":2})"), "app_id is not String"},
        {"source before the lock", decodeFailure<AppStyle>(R"({"app_id":"a","style_locked":"no","source":1})"),
         "source is not String"},
        {"a result's app_id before style", decodeFailure<AppStyleResult>(R"({"palette":1,"app_id":2})"),
         "app_id is not String"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.text, f.expected);
    }
}

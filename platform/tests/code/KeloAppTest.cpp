/*
 * Checks how KeloApp and the records inside it are read from JSON, written back, compared and
 * hashed. Most tests start from minimalApp, change one key with appWith, and look at either the
 * decoded value or the exact text of the decoding failure. fullApp supplies the opposite extreme,
 * with the optional fields filled, for the key order, round trip and hashing tests. Lists embedded
 * in an app are read forgivingly, while the envelopes around whole replies are strict, and the
 * tests keep that difference in place.
 */
#include "platform/code/KeloApp.hpp"
#include "platform/testing/WireTesting.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::decodingFailure;
using KeloAPIKitTest::jqKeys;
using KeloAPIKitTest::merged;
using nlohmann::json;

// These two keys are enough for a decode to succeed. The tests below add one key at a time, so a
// failure can be traced to that key.
const json minimalApp = {{"id", "app-1"}, {"name", "Mixroom"}};

// Works on a copy, so minimalApp stays unchanged between cases. Passing nullptr stores a JSON
// null, which tests a key that is present but null, not one that is absent.
json appWith(const char* key, json value) {
    json app = minimalApp;
    app[key] = std::move(value);
    return app;
}

// Fills all 21 keys that the encoder can write. Optional fields without a value are left out of
// the output, so a field left unset here would drop out of the key order check.
KeloApp fullApp() {
    KeloApp app;
    app.id = "app-1";
    app.name = "Mixroom";
    app.slug = "mixroom";
    app.provider = "vercel";
    app.description = "d";
    app.repoProvisioned = true;
    app.cloneUrl = "https://git/x.git";
    app.createdAt = "2025-01-01T00:00:00Z";
    app.icon = "apps";
    app.color = "blue-cyan";
    app.displayName = "Mix Room";
    app.targets = {"web"};
    app.status = "live";
    app.repoFullName = "kelo/mixroom";
    app.defaultBranch = "main";
    app.specDocId = "doc-1";
    app.webDocId = "doc-2";
    app.publicUrl = "https://mixroom.example";
    app.deployments = {AppDeployment{"d1", "web", "3", "done", "abc", "no space left", "t", "t2"}};
    // The braces fill fields in declaration order, which is not the wire order: the number 7 comes
    // first here, but pr_number is the fourth key when a pull request is written.
    app.prs = {AppPR{7, "Fix", "open", "topic", "main", true, "ana"}};
    app.tasks = {AppLinkedTask{"t1", "Ship", "todo", "bug"}};
    return app;
}

TEST(KeloAppTest, MinimalAppTakesItsDefaults) {
    const auto app = KeloWire::decode<KeloApp>(minimalApp);
    KeloApp expected;
    expected.id = "app-1";
    // With no slug on the wire, the slug takes the value of the name.
    expected.name = expected.slug = "Mixroom";
    EXPECT_EQ(app, expected);
    EXPECT_EQ(app.provider, "kelo");
    EXPECT_EQ(app.displayTitle(), "Mixroom");

    // A null slug falls back to the name just as a missing one does, but an empty string counts as
    // a value and is kept. The same holds for the display name below: an empty one yields an empty
    // title and not the name.
    EXPECT_EQ(KeloWire::decode<KeloApp>(appWith("slug", nullptr)).slug, "Mixroom");
    EXPECT_EQ(KeloWire::decode<KeloApp>(appWith("slug", "")).slug, "");
    EXPECT_EQ(KeloWire::decode<KeloApp>(appWith("provider", nullptr)).provider, "kelo");
    EXPECT_EQ(KeloWire::decode<KeloApp>(appWith("repo_provisioned", nullptr)).repoProvisioned, false);
    EXPECT_EQ(KeloWire::decode<KeloApp>(appWith("display_name", "")).displayTitle(), "");

    // A missing key and a null one give different messages, and a value of the wrong type gives a
    // third. The defaults above cover absent or null keys, not wrong types, so "yes" is not
    // accepted as a Bool.
    EXPECT_EQ(decodingFailure<KeloApp>({{"name", "x"}}), "missing id");
    EXPECT_EQ(decodingFailure<KeloApp>({{"id", "x"}, {"name", nullptr}}), "name is null, expected String");
    EXPECT_EQ(decodingFailure<KeloApp>(appWith("repo_provisioned", "yes")), "repo_provisioned is not Bool");
    EXPECT_EQ(decodingFailure<KeloApp>(appWith("targets", "web")), "targets is not Array");
}

TEST(KeloAppTest, EmbeddedListsFallBackToEmptyWithoutFailingTheApp) {
    struct Case {
        const char* name;
        const char* key;
        json value;
    };
    // One bad element empties its whole list: the deployment d1 is valid, yet it is dropped along
    // with the one that lacks an id. The nested braces matter, because nlohmann::json turns a list
    // of pairs that begin with a string into an object and other lists into an array.
    const Case cases[] = {
        {"deployments not an array", "deployments", "d1"},
        {"a deployment without id", "deployments", {{{"id", "d1"}}, {{"status", "done"}}}},
        {"a pull request of the wrong type", "prs", {{{"pr_number", 1}}, {{"pr_number", "2"}}}},
        {"tasks as an object", "tasks", {{"task_id", "t"}}},
        {"a task id that is no string", "tasks", {{{"task_id", 5}, {"id", "t"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json input = appWith(c.key, c.value);
        // A second, valid key shows that the rest of the app is still decoded after the bad list
        // was given up.
        input["default_branch"] = "main";
        const auto app = KeloWire::decode<KeloApp>(input);
        EXPECT_TRUE(app.deployments.empty());
        EXPECT_TRUE(app.prs.empty());
        EXPECT_TRUE(app.tasks.empty());
        EXPECT_EQ(app.defaultBranch, "main");
    }
    // An empty object is a valid pull request whose number defaults to 0, so both entries survive.
    // This is the contrast to the "2" above, where a wrong type empties the list.
    const auto good = KeloWire::decode<KeloApp>(appWith("prs", {{{"pr_number", 1}}, json::object()}));
    EXPECT_EQ(good.prs.size(), 2u);
    EXPECT_EQ(good.prs[1].id(), 0);
}

TEST(KeloAppTest, LinkedTasksReadAlternateKeysAndWriteTheFirst) {
    struct Case {
        const char* name;
        json task;
        std::string id, title;
    };
    // The first key wins when it holds a value, and a null there moves on to the alternate. Once
    // the first key is good the alternate's type no longer matters, so an id of 1 beside a task_id
    // of "a" does no harm.
    const Case cases[] = {
        {"all four", {{"task_id", "a"}, {"id", "b"}, {"name", "c"}, {"title", "d"}}, "a", "c"},
        {"alternates only", {{"id", "b"}, {"title", "d"}}, "b", "d"},
        {"first null", {{"task_id", nullptr}, {"id", "b"}, {"name", nullptr}, {"title", "d"}}, "b", "d"},
        {"first good, second of the wrong type", {{"task_id", "a"}, {"id", 1}, {"name", "c"}, {"title", 2}}, "a", "c"},
        {"none", json::object(), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto task = KeloWire::decode<AppLinkedTask>(c.task);
        EXPECT_EQ(task.id, c.id);
        EXPECT_EQ(task.title, c.title);
    }
    // A wrong type in the first key is an error even when the alternate is usable; the fallback is
    // for missing and null values.
    EXPECT_EQ(decodingFailure<AppLinkedTask>({{"task_id", 5}, {"id", "t"}}), "task_id is not String");
    EXPECT_EQ(decodingFailure<AppLinkedTask>({{"name", false}, {"title", "t"}}), "name is not String");
    // The value came in under id and title but leaves under task_id and name, so a decode and
    // encode normalises the keys. The unset status and type are not written.
    EXPECT_EQ(KeloWire::encode(KeloWire::decode<AppLinkedTask>({{"id", "b"}, {"title", "d"}})).dump(),
              R"({"task_id":"b","name":"d"})");
    EXPECT_EQ(jqKeys(KeloWire::encode(AppLinkedTask{"t", "n", "s", "bug"})), R"(["task_id","name","status","task_type"])");
}

TEST(KeloAppTest, EncodesInTheWireKeyOrderAndRoundTrips) {
    const KeloApp app = fullApp();
    // The order is compared as text because it is part of the contract here. It differs from the
    // order in which keys are read, which the last test of this suite covers.
    EXPECT_EQ(jqKeys(KeloWire::encode(app)),
              R"(["id","name","slug","provider","description","icon","color","targets","status","deployments",)"
              R"("prs","tasks","repo_provisioned","clone_url","created_at","display_name","repo_full_name",)"
              R"("default_branch","spec_doc_id","web_doc_id","public_url"])");
    EXPECT_EQ(jqKeys(KeloWire::encode(app.deployments[0])),
              R"(["id","component","version","status","error","head_sha","created_at","completed_at"])");
    EXPECT_EQ(jqKeys(KeloWire::encode(app.prs[0])),
              R"(["title","state","author","pr_number","head_branch","base_branch","is_ilko"])");
    EXPECT_EQ(KeloAPIKitTest::roundTrip(app), app);
    EXPECT_EQ(app.displayTitle(), "Mix Room");

    const auto minimal = KeloWire::encode(KeloWire::decode<KeloApp>(minimalApp));
    // An unset optional text disappears from the output, while an empty list is still written as
    // an empty array.
    EXPECT_FALSE(minimal.contains("description"));
    EXPECT_EQ(minimal["deployments"], nlohmann::ordered_json::array());
    // The defaults filled in by the first decode, such as the slug copied from the name, must come
    // through a further encode and decode unchanged.
    EXPECT_EQ(KeloAPIKitTest::roundTrip(KeloWire::decode<KeloApp>(minimalApp)), KeloWire::decode<KeloApp>(minimalApp));
}

TEST(KeloAppTest, EnvelopesAndEnumerations) {
    EXPECT_EQ(decodingFailure<AppsEnvelope>(json::object()), "missing apps");
    EXPECT_TRUE(KeloWire::decode<AppsEnvelope>({{"apps", json::array()}}).apps.empty());
    // Unlike the lists inside an app, the list in the envelope is strict: the second app has no
    // id, so the whole reply fails, and the path names its zero-based position as [1].
    EXPECT_EQ(decodingFailure<AppsEnvelope>({{"apps", {minimalApp, {{"name", "x"}}}}}), "missing apps.[1].id");
    EXPECT_EQ(jqKeys(KeloWire::encode(AppsEnvelope{{fullApp()}})), R"(["apps"])");
    EXPECT_EQ(decodingFailure<AppPRsEnvelope>(json::object()), "missing prs");
    // The envelope key is required, but its elements may be empty objects, which decode to a
    // default AppPR.
    EXPECT_EQ(KeloWire::decode<AppPRsEnvelope>({{"prs", {json::object()}}}).prs, std::vector{AppPR{}});

    EXPECT_EQ(appListOrder("created"), AppListOrder::created);
    EXPECT_EQ(appListOrder("Created"), std::nullopt);
    EXPECT_EQ(rawText(AppListOrder::name), "name");
    std::vector<std::string> states;
    for (AppPRState state : allAppPRStates)
        states.emplace_back(rawText(state));
    // Like the refusal codes, this pins the order of allAppPRStates and the lower-case spelling
    // that appPRState accepts.
    EXPECT_EQ(states, (std::vector<std::string>{"open", "closed", "merged", "all"}));
    EXPECT_EQ(appPRState("merged"), AppPRState::merged);
    EXPECT_EQ(appPRState("OPEN"), std::nullopt);
}

TEST(KeloAppTest, AppsAndTheirRecordsAreHashedKeys) {
    const KeloApp app = fullApp();
    KeloApp renamed = app;
    renamed.name = "Other";
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(app, renamed));
    KeloApp withoutPRs = app;
    withoutPRs.prs = {};
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(app, withoutPRs));
    // This pair differs in both the id and the error, which is unset in the second. The other
    // pairs in this test differ in a single field.
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(app.deployments[0], AppDeployment{"d2", "web", "3", "done", "abc", std::nullopt, "t", "t2"}));
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(app.prs[0], AppPR{8, "Fix", "open", "topic", "main", true, "ana"}));
    EXPECT_TRUE(KeloAPIKitTest::hashesAsAKey(app.tasks[0], AppLinkedTask{"t1", "Ship", std::nullopt, "bug"}));
}

TEST(KeloAppTest, KeysAreReadInTheOrderOfTheFields) {
    struct Case {
        const char* name;
        json wire;
        const char* failure;
    };
    // Each input holds two faults, and the one reported shows which key was read first. Reading
    // follows the struct's fields, so created_at fails before icon although icon is written
    // earlier. In the last row the bad deployments are swallowed, and decoding goes on until it
    // reaches public_url.
    const Case cases[] = {
        {"the creation time before the icon", merged(appWith("icon", 1), {{"created_at", 2}}), "created_at is not String"},
        {"provisioning before the icon", merged(appWith("icon", 1), {{"repo_provisioned", "yes"}}),
         "repo_provisioned is not Bool"},
        {"the display name before the targets", merged(appWith("targets", 1), {{"display_name", 2}}),
         "display_name is not String"},
        {"a bad list of deployments never fails", merged(appWith("deployments", 1), {{"public_url", 2}}),
         "public_url is not String"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodingFailure<KeloApp>(c.wire), c.failure);
    }
}

} // namespace
} // namespace KeloAPIKit

/*
 * Checks how environment variables and settings become a running model: which back end is chosen,
 * which platform the live one talks to and which folder holds the store. Each test hands in
 * environmentOf's lookup instead of the process environment, so variables set on the machine play
 * no part. The last test builds a whole model and drains its main-thread queue by hand until the
 * Spec Sheet, read on another thread, has arrived.
 */
#include "Tessaly/model/AppComposition.hpp"

#include "Tessaly/model/MemorySettings.hpp"
#include "core/recipes/Shipped.hpp"
#include "platform/foundation/LiveBackend.hpp"
#include "platform/memory/MemoryBackend.hpp"
#include "support/concurrency/ManualExecutor.hpp"
#include "support/testing/Eventually.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>
#include <map>

namespace {

using TessalyModel::AppComposition;
using TessalyModel::AppModel;

// The returned function owns the map, so it may outlive this call and its argument. A name that is
// not in the map gives nullopt, while a name set to an empty text gives that empty text: unset and
// empty stay apart.
AppModel::Environment environmentOf(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

TEST(AppComposition, OnlyTheExactWordMemoryAsksForTheInMemoryBackEnd) {
    struct Case {
        std::optional<std::string> value;
        bool memory;
    };
    const Case cases[] = {{"memory", true}, {"Memory", false}, {" memory", false}, {"live", false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        std::map<std::string, std::string> values;
        // The unset case leaves the key out of the map, so the lookup answers nullopt rather than
        // an empty text.
        if (c.value) values["TESSALY_BACKEND"] = *c.value;
        EXPECT_EQ(AppComposition::wantsMemoryBackend(environmentOf(values)), c.memory);
    }
}

TEST(AppComposition, TheLiveBackEndTakesThePlatformFromTheEnvironmentThenTheSettings) {
    const auto builtIn = KeloAPIKit::KeloEnvironment::builtIn();
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::optional<std::string> setting;
        std::string base;
        std::string webOrigin; ///< where share links point: the platform in use
    };
    const Case cases[] = {
        {"environment", {{"KELO_API_BASE_URL", "http://127.0.0.1:9/api"}}, "http://other.example", "http://127.0.0.1:9/api",
         "http://127.0.0.1:9"},
        {"setting", {}, "http://settings.example/", "http://settings.example/", "http://settings.example"},
        {"built in", {}, std::nullopt, builtIn.apiBaseURL.text(), builtIn.webOrigin.text()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TessalyModel::MemorySettings settings;
        if (c.setting) settings.setText("KeloAPIBaseURL", *c.setting);
        const auto backend = std::dynamic_pointer_cast<KeloAPIKit::LiveBackend>(
            AppComposition::backend(environmentOf(c.environment), settings,
                                    std::make_shared<Support::NotificationCenter>()));
        ASSERT_TRUE(backend);
        EXPECT_EQ(backend->environment().apiBaseURL.text(), c.base);
        EXPECT_EQ(backend->webOrigin().text(), c.webOrigin);
    }
}

TEST(AppComposition, TheModelStartsOnTheStoreTheEnvironmentNames) {
    SupportTest::ScratchFolder scratch;
    // Two folder levels are missing, so the start has to create the parent as well as the store
    // itself.
    const auto root = scratch.path() / "not yet" / "store";
    const auto main = std::make_shared<Support::ManualExecutor>();
    const auto model = AppComposition::makeAppModel(
        main, std::make_shared<TessalyModel::MemorySettings>(),
        environmentOf({{"TESSALY_BACKEND", "memory"}, {"TESSALY_STORE", root.string()}}));
    EXPECT_EQ(model->store().root(), root);
    EXPECT_TRUE(std::filesystem::is_directory(root));
    const auto memory = std::dynamic_pointer_cast<KeloAPIKit::MemoryBackend>(model->backend());
    ASSERT_TRUE(memory);
    EXPECT_FALSE(memory->credentials()->load()) << "the in-memory back end starts signed out, with no keychain";
    EXPECT_EQ(memory->webOrigin(), KeloAPIKit::KeloEnvironment::builtIn().webOrigin);
    ASSERT_TRUE(model->session());
    EXPECT_EQ(model->session()->backend(), model->backend());
    // The start reads the Spec Sheet on a worker thread of its own.
    ASSERT_TRUE(SupportTest::eventually([&] {
        // Each try drains the main queue before it looks at the flag, as the result of the read is
        // taken there.
        main->runAll();
        return model->isSpecSheetRead.get();
    }));
    EXPECT_EQ(model->specSheet.get(), TessalyCore::Shipped::starterSpecSheet("you"));
}

} // namespace

#pragma once

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/AppSettings.hpp"
#include "core/store/LocalStore.hpp"
#include "platform/foundation/KeloBackend.hpp"
#include "platform/foundation/SecretItemStore.hpp"
#include "support/concurrency/MainExecutor.hpp"
#include "support/concurrency/NotificationCenter.hpp"

#include <memory>

namespace TessalyModel {

/// Where the application's model gets its platform back end and its local store: chosen once,
/// at launch, from the process environment. Pure choices apart from makeAppModel; main thread.
struct AppComposition {
    /// The keychain service that keeps the token pair.
    static constexpr std::string_view applicationId = "app.halvorne.Tessaly";

    /// True when TESSALY_BACKEND is exactly "memory" (no other spelling).
    static bool wantsMemoryBackend(const AppModel::Environment& environment);

    /// The in-memory back end over the demo seed with an empty in-memory credential store and
    /// the built-in web origin; otherwise the live back end over the keychain store, the
    /// platform environment (KELO_API_BASE_URL, then the "KeloAPIBaseURL" setting, then the
    /// built-in one; an API base of its own brings its scheme, host and port as the web origin
    /// that share links name) and 60 s / 600 s limits, posting the session's expiry on `notifications`
    /// (none: a center of its own, which no session hears). The keychain's items are the
    /// user's unless `keychain` brings others, so a test never signs the user in or out.
    static std::shared_ptr<KeloAPIKit::KeloBackend> backend(const AppModel::Environment& environment,
                                                            const AppSettings& settings,
                                                            std::shared_ptr<Support::NotificationCenter> notifications = nullptr,
                                                            std::shared_ptr<KeloAPIKit::SecretItemStore> keychain = nullptr);

    /// The store rooted at TESSALY_STORE taken as a path ("~" not expanded), else at its default
    /// root. The folder is made; a failure to make it shows later, when something is written.
    static TessalyCore::LocalStore store(const AppModel::Environment& environment);

    /// The one model of the process, over the shell's executor and settings; its start-up work
    /// is posted to `main`. `environment` empty: the process environment.
    static std::shared_ptr<AppModel> makeAppModel(std::shared_ptr<Support::MainExecutor> main,
                                                  std::shared_ptr<AppSettings> settings,
                                                  AppModel::Environment environment = {});
};

} // namespace TessalyModel

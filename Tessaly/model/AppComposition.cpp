/*
 * Chooses the platform back end and the local store from environment variables and settings, and
 * assembles the seams an AppModel is made from. makeAppModel runs the whole path: the store first,
 * then one notification center, then the back end, and at the end the environment itself. That
 * center goes both to the live back end and into the model's seams, so an expiry the back end
 * posts can be heard on the model's side.
 */
#include "Tessaly/model/AppComposition.hpp"

#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/foundation/KeychainCredentialStore.hpp"
#include "platform/foundation/LiveBackend.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/memory/MemoryBackend.hpp"
#include "support/concurrency/NotificationCenter.hpp"


namespace TessalyModel {

namespace {

constexpr double requestTimeout = 60;
constexpr double resourceTimeout = 600;

// A platform reached at another API base is another deployment, whose web pages are served
// where it is: a share link must name the platform in use, not the built-in site.
KeloAPIKit::KeloEnvironment platformInUse(KeloAPIKit::KeloEnvironment environment) {
    if (environment.apiBaseURL == KeloAPIKit::KeloEnvironment::builtIn().apiBaseURL) return environment;
    const KeloAPIKit::URL& base = environment.apiBaseURL;
    // The path of the API base is dropped, and the colon is written only when there is a port:
    // with port 8443 the origin ends in :8443, without one it ends at the host.
    const std::string origin = base.scheme() + "://" + base.host() + (base.port().empty() ? "" : ":" + base.port());
    // If the text does not parse, the environment keeps the web origin it came with.
    if (const auto url = KeloAPIKit::URL::parse(origin)) environment.webOrigin = *url;
    return environment;
}

} // namespace

bool AppComposition::wantsMemoryBackend(const AppModel::Environment& environment) {
    return environment("TESSALY_BACKEND") == "memory";
}

std::shared_ptr<KeloAPIKit::KeloBackend> AppComposition::backend(const AppModel::Environment& environment,
                                                                 const AppSettings& settings,
                                                                 std::shared_ptr<Support::NotificationCenter> notifications,
                                                                 std::shared_ptr<KeloAPIKit::SecretItemStore> keychain) {
    if (wantsMemoryBackend(environment))
        return std::make_shared<KeloAPIKit::MemoryBackend>(KeloAPIKit::MemorySeed::demo(),
                                                           std::make_shared<KeloAPIKit::MemoryCredentialStore>(),
                                                           KeloAPIKit::KeloEnvironment::builtIn().webOrigin);
    KeloAPIKit::KeloEnvironment::Sources sources;
    if (const auto base = environment(KeloAPIKit::KeloEnvironment::environmentKey))
        sources.environment.emplace(KeloAPIKit::KeloEnvironment::environmentKey, *base);
    // Borrows settings by reference, so they must live until resolve has run below; sources itself
    // is a local of this function.
    sources.userDefaults = [&settings](std::string_view key) { return settings.text(key); };
    // Answers with no value, so a lookup that gets this far goes on to the built-in base.
    sources.bundle = [](std::string_view) { return std::optional<std::string>(); };
    if (!notifications) notifications = std::make_shared<Support::NotificationCenter>();
    if (!keychain) keychain = KeloAPIKit::SecretItemStore::system();
    auto credentials = std::make_shared<KeloAPIKit::KeychainCredentialStore>(
        KeloAPIKit::KeychainCredentialStore::application(std::string(applicationId), std::move(keychain)));
    return std::make_shared<KeloAPIKit::LiveBackend>(platformInUse(KeloAPIKit::KeloEnvironment::resolve(sources)),
                                                     std::move(credentials), requestTimeout, resourceTimeout,
                                                     std::move(notifications));
}

TessalyCore::LocalStore AppComposition::store(const AppModel::Environment& environment) {
    if (const auto root = environment("TESSALY_STORE")) return TessalyCore::LocalStore(std::filesystem::path(*root));
    return TessalyCore::LocalStore(TessalyCore::LocalStore::defaultRoot());
}

std::shared_ptr<AppModel> AppComposition::makeAppModel(std::shared_ptr<Support::MainExecutor> main,
                                                       std::shared_ptr<AppSettings> settings,
                                                       AppModel::Environment environment) {
    if (!environment) environment = AppModel::processEnvironment();
    // settings is copied, not moved, because the back end still reads it below.
    AppModel::Seams seams{std::move(main), settings, store(environment)};
    seams.notifications = std::make_shared<Support::NotificationCenter>();
    seams.backend = backend(environment, *settings, seams.notifications);
    // Moved last: the store and the back end have read it by now, and a moved-from function could
    // not be relied on.
    seams.environment = std::move(environment);
    return AppModel::make(std::move(seams));
}

} // namespace TessalyModel

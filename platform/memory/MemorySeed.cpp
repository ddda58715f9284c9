#include "platform/memory/MemorySeed.hpp"

#include "platform/foundation/KeloWire.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace KeloAPIKit {

namespace {

template <typename T> T table(std::string_view file) {
    const auto& files = memorySeedFiles();
    const auto found = files.find(file);
    if (found == files.end()) throw std::logic_error("the demo seed has no file " + std::string(file));
    return KeloWire::decode<T>(nlohmann::json::parse(found->second));
}

MemorySeed decodedDemo() {
    MemorySeed seed;
    seed.devices = table<std::vector<Device>>("devices.json");
    seed.conversations = table<std::vector<Conversation>>("conversations.json");
    seed.threads = table<std::map<std::string, std::vector<Message>>>("threads.json");
    seed.tasks = table<std::vector<KeloTask>>("tasks.json");
    seed.apps = table<std::vector<KeloApp>>("apps.json");
    seed.notifications = table<std::vector<KeloNotification>>("notifications.json");
    seed.appPRs = table<std::map<std::string, std::vector<AppPR>>>("app-prs.json");
    seed.branchRules = table<std::map<std::string, std::vector<BranchRule>>>("branch-rules.json");
    seed.domains = table<std::vector<KeloDomain>>("domains.json");
    seed.sites = table<std::vector<KeloSite>>("sites.json");
    return seed;
}

} // namespace

MemorySeed MemorySeed::demo() {
    static const MemorySeed decoded = decodedDemo();
    return decoded;
}

} // namespace KeloAPIKit

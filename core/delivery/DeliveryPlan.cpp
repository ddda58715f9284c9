#include "core/delivery/DeliveryPlan.hpp"

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "support/files/TemporaryName.hpp"

#include <algorithm>
#include <fmt/core.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

// A folder below the root that is a link would carry the delivery to wherever it points:
// refused, for each level that exists.
void refuseLinks(const fs::path& root, const fs::path& folder) {
    fs::path at = root;
    for (const auto& piece : folder.lexically_relative(root)) {
        if (piece == ".") continue;
        at /= piece;
        struct stat facts {};
        if (::lstat(at.c_str(), &facts) != 0) return;
        if (S_ISLNK(facts.st_mode))
            throw DeliveryError::fileSystem(fmt::format("cannot deliver into '{}': it is a link", at.string()));
    }
}

// What a delivery of the run's passed prints brings, by name, as the question judges a place
// with it: none where it would not go (the delivery then refuses and says why).
std::map<std::string, std::string> passedDigests(const PrintRun& run) {
    try {
        return DeliveryContents::of(run, false).digests;
    } catch (const DeliveryError&) {
        return {};
    }
}

std::string userName(unsigned uid) {
    struct passwd entry {}, *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
    return fmt::format("user {}", uid);
}

} // namespace

DeliveryPlan DeliveryPlan::of(const PrintRun& run, const DeliveryDestination& destination,
                              const NamingContext& context, const DeliveryLedger& ledger) {
    const auto site = DeliverySite::of(run, destination, context);
    if (!site) return DeliveryPlan{destination};
    return ofSite(run, destination, *site, ledger);
}

DeliveryPlan DeliveryPlan::ofSite(const PrintRun& run, const DeliveryDestination& destination, const DeliverySite& site,
                                  const DeliveryLedger& ledger) {
    DeliveryPlan plan{destination, site};
    const std::string place = site.place.string();
    if (!site.archive) refuseLinks(site.root, site.place);
    // Looked at before any delivery is named: the key a delivery there would take, resolved here
    // once, for the look alone. The taking resolves it again under its hold, and names its delivery
    // by that, as the folders above the place may lead elsewhere by then.
    const DeliveryLedger::Key key{DeliveryLedger::keyOf(place)};
    if (ledger.heldElsewhere(key)) throw DeliveryError::underWay(place);
    bool recordsRead = true;
    try {
        plan.interrupted = ledger.read(key, place);
    } catch (const DeliveryError& error) {
        plan.notes.push_back(error.description());
        recordsRead = false;
    }
    const auto digests = site.archive ? std::map<std::string, std::string>{} : passedDigests(run);
    // What this Tessaly knows it placed in deliveries whose record was forgotten: the only proof
    // that a file no document there names is ours.
    for (auto& forgotten : ledger.forgotten())
        plan.site.known.push_back(std::move(forgotten.record));
    plan.judged = plan.site.judge(site.place, run, digests, plan.interrupted ? plan.interrupted->staging : "");
    // A delivery that took the place after the first look and still holds it was changing what
    // this look read (its document taken away, its files going in): what was seen is passing.
    if ((plan.judged && plan.judged->underWay) || ledger.heldElsewhere(key)) throw DeliveryError::underWay(place);
    // With the engineer's records unread, no staging folder there is known to be one no record
    // names: each stays a stranger, and the taking says why the records are not read.
    if (plan.judged && !recordsRead) plan.judged->leftStaging.clear();
    if (plan.judged) {
        const auto& withPrints = plan.judged->stagingWithPrints;
        const auto& left = plan.judged->leftStaging;
        for (const auto& stranger : plan.judged->strangers) {
            // Named by the question as what a delivery of ours left.
            if (std::any_of(left.begin(), left.end(), [&](const auto& staging) { return staging.name == stranger.name; }))
                continue;
            if (std::find(withPrints.begin(), withPrints.end(), stranger.name) != withPrints.end())
                // Maybe the only copy of a delivered print: never one for a person to throw away.
                plan.notes.push_back(fmt::format(
                    "'{}' holds '{}', the temporary folder of an interrupted Tessaly delivery whose record you "
                    "forgot, with prints Tessaly placed there among what Tessaly cannot prove its own; it may hold "
                    "a delivery's only copy of a print. It stays as it is: move what you need out of it before "
                    "anything is removed", place, stranger.name));
            else if (Support::TemporaryName::isOurs(stranger.name, PlaceJudgement::setAsideKind))
                plan.notes.push_back(
                    PlaceJudgement::setAsideWords((site.place / stranger.name).string(), std::nullopt));
            else
                plan.notes.push_back(fmt::format(
                "'{}' holds '{}', named as a temporary of a Tessaly delivery, which no record of yours names{}: "
                "another delivery there is under way or was interrupted. It stays as it is; once no delivery "
                "runs there, remove it by hand if no one needs it", place, stranger.name,
                stranger.owner == ::geteuid() ? "" : " (it belongs to " + userName(stranger.owner) + ")"));
        }
    }
    if (plan.interrupted) {
        // Finished, or taken back, by the delivery before it judges the place again: asked about
        // only where it is another run's.
        if (plan.interrupted->runId != run.id)
            plan.other = Other{place, plan.interrupted->runId, "", {}, {}, true, true, {},
                               plan.interrupted->runId, plan.interrupted->replacedRunId};
        return plan;
    }
    // Asked about only where no choice goes without an answer.
    if (PlaceChoice::unasked(plan.site, plan.judged, run, digests)) return plan;
    const auto& held = plan.judged;
    plan.other = Other{place, held->runId, held->startedAt, {}, held->kept, held->replaceable(),
                       held->document, held->clashing};
    // A print under a name this delivery brings is not gone after Replace: this run's takes its place.
    for (const auto& print : held->proven)
        (digests.contains(print) ? plan.other->replaced : plan.other->removed).push_back(print);
    for (const auto& staging : held->leftStaging)
        plan.other->removed.push_back(staging.name);
    plan.other->leftovers = held->leftWords();
    plan.other->notOurs = held->lookAlikes;
    return plan;
}

} // namespace TessalyCore

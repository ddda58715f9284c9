#include "core/delivery/DeliveryPlan.hpp"

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/sheet/Naming.hpp"
#include "support/files/HomePath.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

// A piece of a path must stay one folder level: "." or ".." (or nothing) would climb out of
// the destination, a "/" would add levels.
std::string pathPiece(std::string piece) {
    for (char& c : piece)
        if (c == '/' || c == '\0') c = '_';
    if (piece.empty() || piece == "." || piece == "..") return "_";
    return piece;
}

// The names beside `name` that tell this run apart: its start time to the minute, then with
// the first characters of its id too. The name is cut first, so the time always fits.
std::vector<std::string> namesBeside(const std::string& name, const PrintRun& run, std::size_t extension = 0) {
    std::string time;
    if (run.startedAt.size() >= 16 && run.startedAt[10] == 'T') {
        time = run.startedAt.substr(11, 5);
        std::replace(time.begin(), time.end(), ':', '.');
    }
    const std::string id = Support::Text::graphemePrefix(run.id, 8);
    const auto beside = [&](const std::string& suffix) {
        return pathPiece(Naming::cutToBytes(name, Naming::maxNameBytes - extension - suffix.size()) + suffix);
    };
    if (time.empty()) return {beside(" " + id)};
    return {beside(" " + time), beside(" " + time + " " + id)};
}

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

DeliveryPlan::Choice DeliveryPlan::choose(const PrintRun& run, Clash clash,
                                          const std::map<std::string, std::string>& digests) const {
    const auto& held = judged;
    if (!held || held->free() || ownDelivery(*held, run)) return {site.place};
    for (const auto& beside : site.beside)
        if (const auto there = judge(site, beside, run, digests); there && ownDelivery(*there, run)) return {beside};
    switch (clash) {
    case Clash::refuse:
        if (!held->document || (held->readable && held->runId == run.id))
            throw DeliveryError::notADelivery(site.place.string());
        throw DeliveryError::otherDelivery(site.place.string());
    case Clash::replace:
        if (!held->replaceable()) refuseReplace(site.place, *held);
        return {site.place, held};
    case Clash::keepBoth:
        break;
    }
    for (const auto& beside : site.beside)
        if (const auto there = judge(site, beside, run, digests); !there || there->free()) return {beside};
    // Both names taken by other runs (the id's first characters alike): the last one yields.
    const auto last = judge(site, site.beside.back(), run, digests);
    if (!last->replaceable()) refuseReplace(site.beside.back(), *last);
    return {site.beside.back(), last};
}

bool DeliveryPlan::ownDelivery(const PlaceJudgement& held, const PrintRun& run) {
    return held.readable && held.runId == run.id && held.clashing.empty();
}

void DeliveryPlan::refuseReplace(const fs::path& place, const PlaceJudgement& held) {
    if (held.document && !held.readable)
        throw DeliveryError::replaceRefused(place.string(), "its delivery document cannot be read");
    if (held.clashing.size() == 1)
        throw DeliveryError::replaceRefused(place.string(),
                                            "'" + held.clashing.front() + "' there is no file of the delivery it replaces");
    throw DeliveryError::replaceRefused(place.string(), fmt::format("'{}' there are no files of the delivery it replaces",
                                                                    fmt::join(held.clashing, "', '")));
}

std::string DeliveryPlan::zipFolderName(const PrintRun& run) {
    // Short enough that the archive's name (" - 2026-03-14 22.05.zip", and a run id's first
    // characters when kept beside another) still fits in a file name.
    return pathPiece(Naming::sanitize(run.session, 40));
}

std::optional<DeliveryPlan::Site> DeliveryPlan::siteOf(const PrintRun& run, const DeliveryDestination& destination,
                                                       const NamingContext& context) {
    Site site;
    switch (destination.kind) {
    case DeliveryDestination::Kind::folder: {
        site.root = fs::path(Support::HomePath::expand(destination.root)).lexically_normal();
        if (!site.root.has_filename() && site.root != site.root.root_path()) site.root = site.root.parent_path();
        // Naming gives one plain name a level; a NUL in the pattern would end the path early.
        std::string relative = Naming::folder(destination.pattern, context);
        std::replace(relative.begin(), relative.end(), '\0', '_');
        site.place = (site.root / relative).lexically_normal();
        if (!site.place.has_filename()) site.place = site.place.parent_path();
        for (const auto& name : namesBeside(site.place.filename().string(), run))
            site.beside.push_back(site.place.parent_path() / name);
        return site;
    }
    case DeliveryDestination::Kind::zip: {
        const std::string stem = zipFolderName(run) + " - " + Support::Text::graphemePrefix(run.startedAt, 10);
        return archiveSite(run, fs::path(Support::HomePath::expand(destination.root)) / pathPiece(stem + ".zip"));
    }
    case DeliveryDestination::Kind::cloud:
        break;
    }
    return std::nullopt;
}

DeliveryPlan::Site DeliveryPlan::archiveSite(const PrintRun& run, const fs::path& archive) {
    Site site;
    site.archive = true;
    site.top = zipFolderName(run);
    site.root = archive.parent_path();
    site.place = archive;
    const std::string extension = archive.extension().string();
    for (const auto& name : namesBeside(archive.stem().string(), run, extension.size()))
        site.beside.push_back(site.root / pathPiece(name + extension));
    return site;
}

std::optional<PlaceJudgement> DeliveryPlan::judge(const Site& site, const fs::path& place, const PrintRun& run,
                                                  const std::map<std::string, std::string>& digests,
                                                  const std::string& own) {
    if (site.archive) return PlaceJudgement::ofArchive(place, site.top);
    // The root is followed as the engineer chose it (a link to a folder); nothing below it is.
    return PlaceJudgement::ofFolder(place, place == site.root, run, digests, own);
}

DeliveryPlan DeliveryPlan::of(const PrintRun& run, const DeliveryDestination& destination,
                              const NamingContext& context, const DeliveryLedger& ledger) {
    const auto site = siteOf(run, destination, context);
    if (!site) return DeliveryPlan{destination};
    return ofSite(run, destination, *site, ledger);
}

DeliveryPlan DeliveryPlan::ofSite(const PrintRun& run, const DeliveryDestination& destination, const Site& site,
                                  const DeliveryLedger& ledger) {
    DeliveryPlan plan{destination, site};
    const std::string place = site.place.string();
    if (!site.archive) refuseLinks(site.root, site.place);
    if (ledger.heldElsewhere(place)) throw DeliveryError::underWay(place);
    try {
        plan.interrupted = ledger.read(place);
    } catch (const DeliveryError& error) {
        plan.notes.push_back(error.description());
    }
    const auto digests = site.archive ? std::map<std::string, std::string>{} : passedDigests(run);
    plan.judged = judge(site, site.place, run, digests, plan.interrupted ? plan.interrupted->staging : "");
    if (plan.judged && plan.judged->underWay) throw DeliveryError::underWay(place);
    if (plan.judged) {
        for (const auto& stranger : plan.judged->strangers) {
            if (Support::TemporaryName::isOurs(stranger.name, PlaceJudgement::setAsideKind))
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
    const auto& held = plan.judged;
    if (!held || held->free() || ownDelivery(*held, run)) return plan;
    for (const auto& beside : site.beside)
        if (const auto there = judge(site, beside, run, digests); there && ownDelivery(*there, run)) return plan;
    plan.other = Other{place, held->runId, held->startedAt, held->proven, held->kept, held->replaceable(),
                       held->document, held->clashing};
    return plan;
}

} // namespace TessalyCore

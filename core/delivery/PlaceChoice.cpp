#include "core/delivery/PlaceChoice.hpp"

#include "core/delivery/DeliveryError.hpp"

#include <fmt/core.h>
#include <fmt/ranges.h>

namespace fs = std::filesystem;

namespace TessalyCore {

std::optional<PlaceChoice> PlaceChoice::unasked(const DeliverySite& site, const std::optional<PlaceJudgement>& held,
                                                const PrintRun& run, const std::map<std::string, std::string>& digests) {
    if (!held || held->free() || ownDelivery(*held, run)) return PlaceChoice{site.place};
    for (const auto& beside : site.beside)
        if (const auto there = site.judge(beside, run, digests); there && ownDelivery(*there, run))
            return PlaceChoice{beside};
    return std::nullopt;
}

PlaceChoice PlaceChoice::of(const DeliverySite& site, const std::optional<PlaceJudgement>& held, const PrintRun& run,
                            Clash clash, const std::map<std::string, std::string>& digests) {
    if (auto choice = unasked(site, held, run, digests)) return std::move(*choice);
    switch (clash) {
    case Clash::refuse:
        if (held->left()) throw DeliveryError::leftBehind(site.place.string(), held->leftWords());
        if (!held->document || (held->readable && held->runId == run.id))
            throw DeliveryError::notADelivery(site.place.string());
        throw DeliveryError::otherDelivery(site.place.string());
    case Clash::replace:
        if (!held->replaceable()) refuseReplace(site.place, *held);
        return {site.place, held};
    case Clash::keepBoth:
        break;
    }
    // A staging folder beside may be a delivery's the engineer's record names, which the taking
    // carries out once it holds the name; one no record names stops the taking there.
    for (const auto& beside : site.beside)
        if (const auto there = site.judge(beside, run, digests);
            !there || there->free() || (!there->document && there->foreign == 0 && there->leftovers.empty()))
            return {beside};
    // Both names taken by other runs (the id's first characters alike): the last one yields.
    const auto last = site.judge(site.beside.back(), run, digests);
    if (!last->replaceable()) refuseReplace(site.beside.back(), *last);
    return {site.beside.back(), last};
}

bool PlaceChoice::ownDelivery(const PlaceJudgement& held, const PrintRun& run) {
    // A print of ours there that its document does not name is left by another delivery.
    return held.readable && held.runId == run.id && held.clashing.empty() && !held.left();
}

void PlaceChoice::refuseReplace(const fs::path& place, const PlaceJudgement& held) {
    if (held.document && !held.readable)
        throw DeliveryError::replaceRefused(place.string(), "its delivery document cannot be read");
    if (held.clashing.size() == 1)
        throw DeliveryError::replaceRefused(
            place.string(), "'" + held.clashing.front() +
                                "' there is not a file Replace may take away (no delivery document there proves it), "
                                "and this delivery brings a file under that name: move it away to replace");
    throw DeliveryError::replaceRefused(
        place.string(), fmt::format("'{}' there are not files Replace may take away (no delivery document there "
                                    "proves them), and this delivery brings files under those names: move them away "
                                    "to replace",
                                    fmt::join(held.clashing, "', '")));
}

} // namespace TessalyCore

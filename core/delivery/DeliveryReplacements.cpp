#include "core/delivery/DeliveryReplacements.hpp"

#include "core/delivery/DeliveryLedger.hpp"

#include <algorithm>

namespace TessalyCore {
namespace {

// True where `record` names its own delivery into `place` (its `made`), as the engineer's record
// spelt that place.
bool namedAt(const DeliveryRecord& record, const std::string& place) {
    if (!record.made) return false;
    return std::any_of(record.made->begin(), record.made->end(), [&](const DeliveryRecord::Made& made) {
        return DeliveryLedger::spells(made.place, place);
    });
}

// Internet date-times of whole seconds in UTC order as text.
bool madeBefore(const DeliveryRecord* a, const DeliveryRecord* b) {
    return a->deliveredAt < b->deliveredAt;
}

} // namespace

DeliveryReplacements::DeliveryReplacements(const std::vector<DeliveryRecord>& records) {
    for (const auto& later : records)
        if (later.replaced)
            for (const auto& entry : *later.replaced) {
                auto& named = by_[{entry.runId, entry.place}];
                // A record that names one place twice is one delivery there.
                if (named.empty() || named.back() != &later) named.push_back(&later);
            }
    for (auto& [key, named] : by_)
        std::stable_sort(named.begin(), named.end(), madeBefore);
    // History lists its records newest first: of two in the same second, the later in the list
    // came first.
    for (auto each = records.rbegin(); each != records.rend(); ++each)
        for (const auto& place : each->places())
            if (namedAt(*each, place)) made_[{each->runId, place}].push_back(&*each);
    for (auto& [key, named] : made_)
        std::stable_sort(named.begin(), named.end(), madeBefore);
}

std::vector<std::pair<std::string, const DeliveryRecord*>> DeliveryReplacements::of(const DeliveryRecord& record) const {
    std::vector<std::pair<std::string, const DeliveryRecord*>> taken;
    for (const auto& place : record.places()) {
        const auto found = by_.find({record.runId, place});
        if (found == by_.end()) continue;
        const auto& named = found->second;
        // Only a delivery made after this one can have replaced it (internet date-times of whole
        // seconds in UTC order as text); the earliest such one is named.
        auto later = std::lower_bound(named.begin(), named.end(), record.deliveredAt,
                                      [](const DeliveryRecord* each, const std::string& at) { return each->deliveredAt < at; });
        while (later != named.end() && ((*later)->id == record.id || (*later)->runId == record.runId)) ++later;
        if (later == named.end()) continue;
        // A Replace names the run it replaced, not which of its deliveries: the one the place held
        // then, the last of that run's named deliveries there before it. One this run delivered
        // there again afterwards had taken its place already. Records that name no delivery of
        // theirs are matched by run and place alone.
        if (const auto same = made_.find({record.runId, place}); same != made_.end() && namedAt(record, place)) {
            const auto& ours = same->second;
            const auto at = std::find_if(ours.begin(), ours.end(),
                                         [&](const DeliveryRecord* each) { return each->id == record.id; });
            const auto again = at == ours.end() ? ours.end() : std::next(at);
            if (again != ours.end() && !madeBefore(*later, *again)) continue;
        }
        taken.emplace_back(place, *later);
    }
    return taken;
}

} // namespace TessalyCore

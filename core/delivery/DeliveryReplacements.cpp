#include "core/delivery/DeliveryReplacements.hpp"

#include <algorithm>

namespace TessalyCore {

DeliveryReplacements::DeliveryReplacements(const std::vector<DeliveryRecord>& records) {
    for (const auto& later : records)
        if (later.replaced)
            for (const auto& entry : *later.replaced) {
                auto& named = by_[{entry.runId, entry.place}];
                // A record that names one place twice is one delivery there.
                if (named.empty() || named.back() != &later) named.push_back(&later);
            }
    for (auto& [key, named] : by_)
        std::stable_sort(named.begin(), named.end(),
                         [](const DeliveryRecord* a, const DeliveryRecord* b) { return a->deliveredAt < b->deliveredAt; });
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
        if (later != named.end()) taken.emplace_back(place, *later);
    }
    return taken;
}

} // namespace TessalyCore

/*
 * Turns an ending and its carrier into stored words with the current time, and maps a stored
 * ending back to its enum value.
 */
#include "core/delivery/DeliveryOutcome.hpp"

#include "support/time/TimeText.hpp"

#include <chrono>

namespace TessalyCore {
namespace {

// Indexed by enum value, so the order must match Ending: takenBack is 1 and picks the second word.
constexpr const char* outcomeEndingWords[] = {"finished", "takenBack", "gone"};
constexpr const char* outcomeCarrierWords[] = {"start", "road", "delivery"};

} // namespace

DeliveryOutcome DeliveryOutcome::of(const PlacementRecord& record, Ending ending, By by) {
    return {record, outcomeEndingWords[static_cast<int>(ending)], outcomeCarrierWords[static_cast<int>(by)],
            Support::internetDateTime(std::chrono::system_clock::now()), false, std::nullopt};
}

DeliveryName DeliveryOutcome::named(const DeliveryName::Key& key) const {
    // A carried name wins over the record; in the fallback, a defaulted key leaves the key's name
    // empty.
    return name.value_or(DeliveryName{key, record.place, record.runId, record.staging});
}

std::optional<DeliveryOutcome::Ending> DeliveryOutcome::endingRead() const {
    for (int i = 0; i < 3; ++i)
        if (ending == outcomeEndingWords[i]) return static_cast<Ending>(i);
    return std::nullopt;
}

} // namespace TessalyCore

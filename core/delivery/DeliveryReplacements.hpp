#pragma once

#include "core/delivery/DeliveryRecord.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TessalyCore {

/// Which later delivery took over each place of a delivery, over one list of History's records,
/// found once for the whole list: History asks it of every record it shows, and asking each
/// record to look through every other made a long History quadratic. Holds pointers into the
/// list, which must outlive it unchanged.
class DeliveryReplacements {
public:
    explicit DeliveryReplacements(const std::vector<DeliveryRecord>& records);

    /// The places of `record` that a later delivery of the list (another run's, which names
    /// `record`'s run and the place under `replaced`) took over, each with the earliest such
    /// delivery, in the order of `record`'s places. Where `record` names its own delivery there
    /// (`made`), only while the place still held it: not where its run was delivered there again,
    /// by name, before that later delivery.
    std::vector<std::pair<std::string, const DeliveryRecord*>> of(const DeliveryRecord& record) const;

private:
    /// By replaced run and place: the deliveries that name them, by delivery time, in the list's
    /// order where times are equal.
    std::map<std::pair<std::string, std::string>, std::vector<const DeliveryRecord*>> by_;
    /// By run and place: the deliveries of that run that name their own delivery there (`made`),
    /// in the order they were made.
    std::map<std::pair<std::string, std::string>, std::vector<const DeliveryRecord*>> made_;
};

} // namespace TessalyCore

#pragma once

#include "Tessaly/model/AppModel.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/print/PrintRun.hpp"
#include "support/concurrency/Subscription.hpp"

#include <optional>
#include <vector>

namespace TessalyModel {

/// The model's journey from a printed run to its destinations: the destinations kept across
/// launches, the delivery with its question about another run's delivery, and the record it
/// leaves. AppModel's operations of the same names forward here and document what each does.
/// Main thread, like the model; work that comes back reaches this object only through the
/// model, so it is dropped once the model is released.
class Delivering {
public:
    explicit Delivering(AppModel& model) : model_(model) {}

    Delivering(const Delivering&) = delete;
    Delivering& operator=(const Delivering&) = delete;

    /// Sets `destinations` to those an earlier launch kept (the first start: the one folder under
    /// the music folder) and keeps them from now on as they change. With `unreadable` (the kept
    /// ones are there but do not read) the list starts empty and is never written, so the
    /// engineer's file stays as it is.
    void keepDestinations(const std::optional<std::string>& unreadable);
    /// Carries `plans` (one per destination, as the question showed them) with `answer`; with none,
    /// plans the destinations now and asks where another delivery is, and first, unless
    /// `twoSongsAnswered`, whether prints of two songs go.
    void deliver(TessalyCore::PrintRun run, AppModel::Done done, std::optional<TessalyCore::DeliveryEngine::Clash> answer,
                 std::vector<TessalyCore::DeliveryPlan> plans = {}, bool twoSongsAnswered = false);
    void answerDelivery(std::optional<TessalyCore::DeliveryEngine::Clash> answer, AppModel::Done done);

private:
    /// The destinations an earlier launch kept; nullopt when none were kept or they do not read.
    std::optional<std::vector<TessalyCore::DeliveryDestination>> keptDestinations() const;

    AppModel& model_;
    Support::Subscription destinationsWatch_;
};

} // namespace TessalyModel

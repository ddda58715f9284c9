#include "Tessaly/model/Delivering.hpp"

#include "Tessaly/model/StoreFiles.hpp"
#include "Tessaly/model/ModelText.hpp"
#include "core/cloud/TessalyCloudError.hpp"
#include "core/delivery/DeliveryRecord.hpp"
#include "core/sheet/NamingContext.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace TessalyModel {

namespace {

using namespace TessalyCore;

/// Where deliveries go, as the engineer last set them.

} // namespace

void Delivering::keepDestinations() {
    // The first start offers the one folder under the music folder; later starts what was set.
    model_.destinations.set(keptDestinations().value_or(std::vector<DeliveryDestination>{DeliveryDestination::folder(
        (model_.seams_.home / "Music" / "Tessaly").string(), "{client}/{artist}/{title}/{date}")}));
    // Kept as they change, so the next start delivers where this one was set to. The watch ends
    // with this object, which goes before the model's values.
    destinationsWatch_ = model_.destinations.observe([&model = model_](const std::vector<DeliveryDestination>& list) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& destination : list)
            array.push_back(destination.toJSON());
        try {
            model.store().writeJSON(array, StoreFiles::destinations);
        } catch (const std::exception& error) {
            model.toast.set(AppModel::Toast::failure("could not keep the delivery destinations in " +
                                                     (model.store().root() / StoreFiles::destinations).string() + ": " +
                                                     error.what()));
        }
    });
}

std::optional<std::vector<DeliveryDestination>> Delivering::keptDestinations() const {
    const auto kept = model_.store().readJSON(StoreFiles::destinations);
    if (!kept || !kept->is_array()) return std::nullopt;
    std::vector<DeliveryDestination> list;
    try {
        for (const auto& item : *kept)
            list.push_back(DeliveryDestination::fromJSON(item));
    } catch (const std::exception&) {
        // A file this version cannot read leaves the default in place rather than a part of it.
        return std::nullopt;
    }
    return list;
}

void Delivering::answerDelivery(std::optional<DeliveryEngine::Clash> answer, AppModel::Done done) {
    model_.seams_.main->assertMain();
    auto question = model_.deliveryQuestion.get();
    model_.deliveryQuestion.set(std::nullopt);
    if (question && answer) return deliver(std::move(question->run), std::move(done), answer);
    if (done) done();
}

void Delivering::deliver(PrintRun run, AppModel::Done done, std::optional<DeliveryEngine::Clash> answer) {
    model_.seams_.main->assertMain();
    const auto& current = model_.project.get();
    const NamingContext context(current ? current->artist : "",
                                current && !current->title.empty() ? current->title : run.session,
                                current ? current->client : "", run.session, model_.now());
    const bool toCloud = std::any_of(model_.destinations.get().begin(), model_.destinations.get().end(),
                                     [](const DeliveryDestination& target) { return target.kind == DeliveryDestination::Kind::cloud; });
    // Refused before any destination is written: half a delivery would go unrecorded.
    if (toCloud && !model_.cloud()) {
        model_.toast.set(AppModel::Toast::failure(TessalyCloudError::notSignedIn().description()));
        if (done) done();
        return;
    }
    model_.onWorker([run = std::move(run), context, targets = model_.destinations.get(), cloud = model_.cloud(), toCloud,
                     sentTo = model_.sentTo.get(), id = model_.seams_.newUUID(), at = model_.now(), answer,
                     done = std::move(done)]() -> std::function<void(AppModel&)> {
        std::vector<std::string> paths, labels;
        std::optional<std::string> shareLink;
        try {
            // Asked before anything is written, so the engineer's answer covers every destination.
            std::vector<DeliveryEngine::OtherDelivery> others;
            if (!answer)
                for (const DeliveryDestination& target : targets)
                    if (auto other = DeliveryEngine::otherDelivery(run, target, context)) others.push_back(*other);
            if (!others.empty())
                return [question = AppModel::DeliveryQuestion{run, others}, done](AppModel& model) {
                    model.deliveryQuestion.set(question);
                    if (done) done();
                };
            for (const DeliveryDestination& target : targets) {
                // The engine proves every print unchanged by its receipt before it moves or
                // uploads anything, and refuses a run where nothing passed.
                auto outcome = DeliveryEngine::deliver(run, target, context, false, cloud.get(),
                                                       answer.value_or(DeliveryEngine::Clash::refuse));
                paths.insert(paths.end(), outcome.paths.begin(), outcome.paths.end());
                if (outcome.shareURL) {
                    shareLink = outcome.shareURL;
                    paths.push_back(*outcome.shareURL);
                }
                labels.push_back(target.label());
            }
        } catch (...) {
            return [failure = ModelText::describe(std::current_exception()), done](AppModel& model) {
                model.toast.set(AppModel::Toast::failure(failure));
                if (done) done();
            };
        }
        const DeliveryRecord record{id,    run.id,    run.session, Support::internetDateTime(at), labels, paths,
                                    shareLink, sentTo, run.specIds, ""};
        if (cloud && !toCloud) {
            try {
                cloud->saveDelivery(run, record);
            } catch (...) {
                // The delivery itself is done; only its record in the workspace is missing.
            }
        }
        std::string message = fmt::format("delivered {} item(s)", paths.size());
        if (shareLink) message += " \u00B7 " + *shareLink;
        return [message, record, done](AppModel& model) {
            try {
                model.store().saveDelivery(record);
            } catch (const std::exception&) {
                // The record stays in the model for this launch.
            }
            auto list = model.deliveries.get();
            list.insert(list.begin(), record);
            model.deliveries.set(std::move(list));
            model.toast.set(AppModel::Toast::report(message));
            if (done) done();
        };
    });
}

} // namespace TessalyModel

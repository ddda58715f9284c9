#include "Tessaly/model/Delivering.hpp"

#include "Tessaly/model/ModelText.hpp"
#include "Tessaly/model/StoreFiles.hpp"
#include "core/cloud/TessalyCloud.hpp"
#include "core/cloud/TessalyCloudError.hpp"
#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/DeliveryRecord.hpp"
#include "core/delivery/DeliveryRecovery.hpp"
#include "core/sheet/NamingContext.hpp"
#include "support/files/HomePath.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

namespace TessalyModel {

namespace {

using namespace TessalyCore;
namespace fs = std::filesystem;

// The place whose record of an interrupted delivery could not be carried out, for the engineer to
// forget from the failure; empty for any other failure.
std::string placeOfRecord(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DeliveryError& error) {
        if (error.kind() == DeliveryError::Kind::stillInterrupted) return error.detail();
    } catch (...) {
    }
    return {};
}

/// Where deliveries go, as the engineer last set them.

/// The workspace, keeping what it uploads in the local store so that only bytes this machine
/// sent are linked again.
class UploadsKept final : public CloudDelivery {
public:
    UploadsKept(TessalyCloud* cloud, LocalStore store) : cloud_(cloud), store_(std::move(store)) {}
    std::string deliver(const PrintRun& run, const std::vector<PrintReceipt>& prints, const CheckedRead& read) override {
        return cloud_->deliver(run, prints, read, store_);
    }

private:
    TessalyCloud* cloud_;
    LocalStore store_;
};

/// What a delivery has done so far, destination after destination.
struct Delivered {
    std::vector<std::string> labels, kinds, paths;
    std::optional<std::string> shareLink;
    std::vector<DeliveryRecord::Replaced> replaced;
    bool toCloud = false;
    /// The root of each path's destination, for the workspace's copy of the record; empty for a
    /// share link.
    std::vector<fs::path> roots;
    /// Delivered prints whose receipt document could not be written beside them, said as such.
    std::vector<std::string> missingReceipts;
    /// Deliveries found interrupted at a place and finished (or not) before this one went there.
    std::vector<std::string> finished;
    /// The engineer's records of the places delivered whole, by their deliveries' names, cleared
    /// once History keeps them.
    std::vector<std::pair<DeliveryName, PlacementRecord>> records;
    /// Each folder or zip delivery made, by its own name, for History.
    std::vector<DeliveryRecord::Made> made;

    void add(const DeliveryDestination& target, const DeliveryEngine::Outcome& outcome) {
        labels.push_back(target.label());
        // A label names the destination's local root; the workspace is told its kind alone.
        kinds.push_back(target.kind == DeliveryDestination::Kind::folder ? "Folder"
                        : target.kind == DeliveryDestination::Kind::zip  ? "Zip"
                                                                         : target.label());
        const fs::path root = fs::path(Support::HomePath::expand(target.root)).lexically_normal();
        for (const auto& path : outcome.paths) {
            paths.push_back(path);
            roots.push_back(root);
        }
        for (const std::string& print : outcome.withoutReceiptDocument) {
            if (target.kind == DeliveryDestination::Kind::zip && !outcome.paths.empty())
                missingReceipts.push_back("the receipt document of '" + print + "' could not be added to '" +
                                          outcome.paths.front() + "'");
            else if (!outcome.paths.empty())
                missingReceipts.push_back("the receipt document of '" +
                                          (fs::path(outcome.paths.back()).parent_path() / print).string() +
                                          "' could not be written beside it");
        }
        finished.insert(finished.end(), outcome.finished.begin(), outcome.finished.end());
        if (outcome.shareURL) {
            shareLink = outcome.shareURL;
            paths.push_back(*outcome.shareURL);
            roots.emplace_back();
            toCloud = true;
        }
        if (outcome.record && outcome.name) records.push_back({*outcome.name, *outcome.record});
        // What the placement met, the one source of what was replaced: not what was expected.
        if (outcome.replaced) replaced.push_back(*outcome.replaced);
        // Named as its taking named it, whether its record is cleared now or at a later start.
        if (outcome.name) made.push_back(outcome.name->made());
    }

    /// The record as the workspace keeps it: what leaves the machine names no local path, so a
    /// folder or zip delivery's paths are given from its destination's root.
    DeliveryRecord forWorkspace(DeliveryRecord record) const {
        record.destinations = kinds;
        record.made.reset();
        record.paths.clear();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string& path = paths[i];
            if (roots[i].empty()) {
                record.paths.push_back(path); // the share link
                continue;
            }
            const fs::path relative = fs::path(path).lexically_relative(roots[i]);
            const bool inside = !relative.empty() && *relative.begin() != "..";
            record.paths.push_back(inside ? relative.string() : fs::path(path).filename().string());
        }
        return record;
    }
};

// The notes of deliveries of `runId` that a delivery's taking finished (DeliveryOutcome::By::delivery)
// in a place one of `made` (this delivery's, by their own names) went to, with their names: the
// place holds that run's delivery whole since, as this delivery left it. Never throws.
std::vector<std::pair<fs::path, DeliveryRecord::Made>> finishedBefore(const DeliveryLedger& ledger,
                                                                      const std::string& runId,
                                                                      const std::vector<DeliveryRecord::Made>& made) {
    std::vector<std::pair<fs::path, DeliveryRecord::Made>> found;
    if (made.empty()) return found;
    for (const auto& note : ledger.outcomes()) {
        if (!note.outcome || note.outcome->by != "delivery" || note.outcome->record.runId != runId ||
            note.outcome->endingRead() != DeliveryOutcome::Ending::finished)
            continue;
        const DeliveryRecord::Made name = note.outcome->named().made();
        if (std::any_of(made.begin(), made.end(), [&](const DeliveryRecord::Made& each) {
                return each.staging != name.staging && DeliveryLedger::spells(each.place, name.place);
            }))
            found.emplace_back(note.file, name);
    }
    return found;
}

} // namespace

void Delivering::keepDestinations(const std::optional<std::string>& unreadable) {
    if (unreadable) {
        model_.destinationsUnreadable.set(unreadable);
        model_.destinations.set({});
        return;
    }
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
    if (question && answer && question->twoSongs)
        return deliver(std::move(question->run), std::move(done), std::nullopt, {}, true);
    if (question && answer)
        return deliver(std::move(question->run), std::move(done), answer, std::move(question->plans));
    if (done) done();
}

void Delivering::deliver(PrintRun run, AppModel::Done done, std::optional<DeliveryEngine::Clash> answer,
                         std::vector<DeliveryPlan> plans, bool twoSongsAnswered) {
    model_.seams_.main->assertMain();
    const auto& current = model_.project.get();
    const NamingContext context(current ? current->artist : "",
                                current && !current->title.empty() ? current->title : run.session,
                                current ? current->client : "", run.session, model_.now());
    const std::string id = model_.seams_.newUUID();
    model_.onWorker([run = std::move(run), context, targets = model_.destinations.get(),
                     cloud = model_.cloud(), sentTo = model_.sentTo.get(), id, at = model_.now(), answer,
                     plans = std::move(plans), store = model_.store(), ledger = model_.ledger(), twoSongsAnswered,
                     done = std::move(done)]() mutable -> std::function<void(AppModel&)> {
        const auto clash = answer.value_or(DeliveryEngine::Clash::refuse);
        try {
            // A run with nothing to bring is refused before any place is judged: no question about
            // another run's delivery there is asked for a delivery that could not replace it.
            const auto prints = DeliveryContents::selected(run, false);
            // A print of two songs passes at its level but is no song's mix: it goes only once
            // the engineer says so. Two takes of a stem may be meant, as doubled vocals are.
            const auto twoSongs = std::find_if(prints.begin(), prints.end(),
                                               [](const PrintReceipt& print) { return print.songsInSession.has_value(); });
            if (!answer && !twoSongsAnswered && twoSongs != prints.end()) {
                AppModel::DeliveryQuestion question{run, {}, {}, {}};
                question.twoSongs = twoSongs->mixedSession.value_or(
                    fmt::format("the session held the tracks of {} songs", *twoSongs->songsInSession));
                return [question = std::move(question), done](AppModel& model) {
                    model.deliveryQuestion.set(question);
                    if (done) done();
                };
            }
            // Each place judged once, reading only, before anything is written: the question shows
            // these plans and the answer carries them, so Replace replaces what the question named.
            if (plans.empty())
                for (const DeliveryDestination& target : targets)
                    plans.push_back(target.kind == DeliveryDestination::Kind::cloud
                                        ? DeliveryPlan{target}
                                        : DeliveryEngine::plan(run, target, context, ledger));
            AppModel::DeliveryQuestion question{run, {}, {}, {}};
            for (const DeliveryPlan& plan : plans) {
                if (plan.other) question.others.push_back(*plan.other);
                question.notes.insert(question.notes.end(), plan.notes.begin(), plan.notes.end());
            }
            if (!answer && !question.others.empty()) {
                question.plans = std::move(plans);
                return [question = std::move(question), done](AppModel& model) {
                    model.deliveryQuestion.set(question);
                    if (done) done();
                };
            }
        } catch (...) {
            return [failure = ModelText::describe(std::current_exception()), done](AppModel& model) {
                model.toast.set(AppModel::Toast::failure(failure));
                if (done) done();
            };
        }
        Delivered delivered;
        UploadsKept ledgered(cloud.get(), store);
        std::optional<std::string> failedAt, failure; // the destination that failed, and why
        std::string forgettable;                      // the place of a record that cannot be carried out
        std::vector<std::string> untried;
        std::vector<std::string> skipped; // signed out: the workspace's destination alone waits
        for (const DeliveryPlan& plan : plans) {
            const DeliveryDestination& target = plan.destination;
            if (failedAt) {
                untried.push_back(target.label());
                continue;
            }
            if (target.kind == DeliveryDestination::Kind::cloud && !cloud) {
                skipped.push_back(target.label());
                continue;
            }
            try {
                // The engine proves every print unchanged by its receipt before it moves or
                // uploads anything, and refuses a run where nothing passed.
                // Each place's record stays until History keeps what it tells: a stop between
                // the two is told by the next start's recovery.
                delivered.add(target, DeliveryEngine::deliver(run, plan, false, cloud ? &ledgered : nullptr, clash,
                                                              ledger, true));
            } catch (...) {
                failedAt = target.label();
                failure = ModelText::describe(std::current_exception());
                forgettable = placeOfRecord(std::current_exception());
            }
        }
        // A delivery stopped part-way keeps its record, which the next start or delivery there
        // carries out. Nothing delivered: nothing to record, only why.
        const std::string signIn = TessalyCloudError::notSignedIn().description();
        if (!failure && !skipped.empty() && delivered.labels.empty()) failure = signIn;
        if (failure && delivered.labels.empty())
            return [failure = *failure, forgettable, done](AppModel& model) {
                if (!forgettable.empty()) model.keptPlaces_.push_back(forgettable);
                model.toast.set(AppModel::Toast{failure, AppModel::Toast::Kind::failure, forgettable});
                if (done) done();
            };
        // What the delivery finished or took back first stays with its record, for History.
        DeliveryRecord record{id,        run.id,  run.session, Support::internetDateTime(at),
                              delivered.labels, delivered.paths, delivered.shareLink, sentTo,
                              run.specIds, fmt::format("{}", fmt::join(delivered.finished, "\n"))};
        if (failedAt || !skipped.empty()) {
            record.failed = skipped;
            if (failedAt) record.failed->push_back(*failedAt);
            record.failed->insert(record.failed->end(), untried.begin(), untried.end());
        }
        if (!delivered.replaced.empty()) record.replaced = delivered.replaced;
        // An interrupted delivery of this run that a taking finished in a place this one then went
        // to is the same delivery there by now: History keeps one line for the two, naming both.
        const auto finishedHere = finishedBefore(ledger, run.id, delivered.made);
        for (const auto& [file, name] : finishedHere)
            delivered.made.push_back(name);
        if (!delivered.made.empty()) record.made = delivered.made;
        std::vector<std::string> problems;
        if (!skipped.empty()) problems.push_back(ModelText::joined(skipped) + " skipped: " + signIn);
        if (failedAt) problems.push_back("not delivered to " + *failedAt + ": " + *failure);
        if (!untried.empty()) problems.push_back("not tried: " + ModelText::joined(untried));
        problems.insert(problems.end(), delivered.missingReceipts.begin(), delivered.missingReceipts.end());
        // A cloud delivery wrote its own document; otherwise the workspace keeps this record.
        if (cloud && !delivered.toCloud) {
            try {
                cloud->saveDelivery(run, delivered.forWorkspace(record));
            } catch (...) {
                problems.push_back("could not save the delivery record in the workspace: " +
                                   ModelText::describe(std::current_exception()));
            }
        }
        std::string message = fmt::format("delivered {} item(s)", delivered.paths.size());
        if (failedAt || !skipped.empty()) message += " to " + ModelText::joined(delivered.labels);
        if (delivered.shareLink) message += " \u00B7 " + *delivered.shareLink;
        for (const std::string& line : delivered.finished)
            message += "; " + line;
        return [message, problems, record, placed = std::move(delivered.records), ledger, forgettable, finishedHere,
                done](AppModel& model) mutable {
            try {
                model.store().saveDelivery(record);
                // Kept in History: the engineer's records of the places are done with, each cleared
                // by its delivery's name on the worker, within the wait a ledger on a share is given,
                // and so are the notes of what its takings finished there, which History now names.
                model.onWorker([placed = std::move(placed), ledger, finishedHere]() -> std::function<void(AppModel&)> {
                    for (const auto& [name, record] : placed)
                        DeliveryRecovery::clear(ledger, name, record);
                    for (const auto& [file, name] : finishedHere)
                        ledger.taken(file);
                    return [](AppModel&) {};
                });
            } catch (const std::exception& error) {
                // The record stays in the model for this launch, and the engineer's records of the
                // places for the next start, which tells History again.
                problems.push_back(ModelText::notSaved("the delivery record", model.store().root() / "runs", error.what()));
            }
            if (!forgettable.empty()) model.keptPlaces_.push_back(forgettable);
            auto list = model.deliveries.get();
            list.insert(list.begin(), record);
            model.deliveries.set(std::move(list));
            if (problems.empty())
                model.toast.set(AppModel::Toast::report(message));
            else
                model.toast.set(AppModel::Toast{message + "; " + fmt::format("{}", fmt::join(problems, "; ")),
                                                AppModel::Toast::Kind::failure, forgettable});
            if (done) done();
        };
    });
}

} // namespace TessalyModel

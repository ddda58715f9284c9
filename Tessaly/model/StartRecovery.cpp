#include "Tessaly/model/StartRecovery.hpp"

#include "Tessaly/model/Delivering.hpp"
#include "Tessaly/model/ModelText.hpp"
#include "Tessaly/model/StoreFiles.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/HomePath.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <set>
#include <sys/stat.h>

namespace TessalyModel {

namespace {

using namespace TessalyCore;
namespace fs = std::filesystem;

constexpr const char* foundNote =
    "recorded at start from the delivery document found in place: Tessaly stopped before it recorded this "
    "delivery";

// When the file at `path` was last written, as an internet date-time; nullopt when it cannot be
// read.
std::optional<std::string> writtenAt(const std::string& path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) return std::nullopt;
    return Support::internetDateTime(std::chrono::system_clock::from_time_t(facts.st_mtim.tv_sec));
}

// The newest record that names `place` among its places; nullptr when none does.
const DeliveryRecord* newestAt(const std::vector<DeliveryRecord>& records, const std::string& place) {
    const DeliveryRecord* newest = nullptr;
    for (const auto& record : records) {
        const auto places = record.places();
        if (std::find(places.begin(), places.end(), place) == places.end()) continue;
        if (!newest || record.deliveredAt > newest->deliveredAt) newest = &record;
    }
    return newest;
}

} // namespace

void StartRecovery::sweepStore() {
    // What a write or a zip delivery cut short by a crash or a kill left behind goes first.
    model_.store().removeInterruptedWrites();
    ZipStaging::removeLeftovers();
}

void StartRecovery::recover() {
    const LocalStore& store = model_.store();
    // A store file that did not read is said, kept, and never replaced by a silent default.
    check_ = StartCheck::of(store);
    sheetLineAt_ = check_.lines.size();
    model_.delivering_->keepDestinations(check_.destinationsUnreadable);
    model_.runs.set(store.loadRuns());
    model_.deliveries.set(store.loadDeliveries());
    const DeliveryJournal journal(store);
    const DeliveryJournal::Notes notes = journal.read();
    // A note is followed only into a folder Tessaly delivers to; one naming any other is told.
    auto known = model_.destinations.get();
    known.push_back(DeliveryDestination::folder(model_.deliveryRoot.get(), ""));
    DeliveryJournal::Followed underWay = DeliveryJournal::follow(notes, known, model_.deliveries.get());
    std::vector<std::string> found = sweepFolders(underWay);
    // After the sweep, which has finished what a delivery cut short had begun.
    for (auto& line : recordFound(notes, underWay))
        found.push_back(std::move(line));
    journal.clear(underWay);
    check_.lines.insert(check_.lines.end(), underWay.lines.begin(), underWay.lines.end());

    for (const std::string& line : found)
        recovered_ += (recovered_.empty() ? "" : "\n") + line;
    // Said at start, beside what the store could not read: a limit that silently fell back would
    // leave the engineer waiting for a DAW longer (or shorter) than they set.
    answerLimit_ = model_.unreadableAnswerLimit();
    say();
    if ((model_.deliveriesHeld_ = check_.deliveriesHeld))
        model_.destinationsChosen_ =
            model_.destinations.observe([&model = model_](const auto&) { model.deliveriesHeld_.reset(); });
}

void StartRecovery::sheetRead(const std::optional<std::string>& line) {
    if (!line) return;
    check_.lines.insert(check_.lines.begin() + static_cast<std::ptrdiff_t>(sheetLineAt_), *line);
    say();
}

void StartRecovery::say() {
    std::optional<AppModel::Toast> said;
    if (const auto message = check_.message(model_.store()))
        said = AppModel::Toast::failure(recovered_.empty() ? *message : *message + "\n" + recovered_);
    else if (!recovered_.empty())
        said = AppModel::Toast::report(recovered_);
    if (answerLimit_) said = AppModel::Toast::failure(said ? said->text + "\n" + *answerLimit_ : *answerLimit_);
    if (said) model_.toast.set(std::move(*said));
}

// What a killed delivery or write left in the folders the model knows at start (the delivery
// roots, the folders holding the places delivered to, those the deliveries noted as under way
// were building in, the runs' print folders) goes before anything new is written there, and a
// delivery stopped part-way in a place is finished forward. Returns a line for each delivery
// finished or found that cannot be.
std::vector<std::string> StartRecovery::sweepFolders(const DeliveryJournal::Followed& underWay) {
    std::set<fs::path> folders{Support::HomePath::expand(model_.deliveryRoot.get())};
    // A delivery killed before its record was saved is known by its note alone.
    folders.insert(underWay.folders.begin(), underWay.folders.end());
    std::set<fs::path> places(underWay.places.begin(), underWay.places.end());
    for (const auto& destination : model_.destinations.get())
        if (destination.kind != DeliveryDestination::Kind::cloud) {
            folders.insert(Support::HomePath::expand(destination.root));
            places.insert(fs::path(Support::HomePath::expand(destination.root)).lexically_normal());
        }
    for (const auto& run : model_.runs.get())
        folders.insert(run.directory);
    // A place below a root (a pattern of several levels) is swept where it lies.
    for (const auto& record : model_.deliveries.get())
        for (const auto& place : record.places()) {
            folders.insert(fs::path(place).parent_path());
            places.insert(fs::path(place).lexically_normal());
        }
    for (const auto& folder : folders)
        Support::removeInterruptedWrites(folder);
    std::vector<std::string> lines;
    for (const auto& place : places) {
        try {
            for (auto& line : DeliveryEngine::finishInterrupted(place.string()))
                lines.push_back(std::move(line));
        } catch (const DeliveryError& error) {
            // A delivery under way in another Tessaly (the road) holds its own place.
            if (error.kind() != DeliveryError::Kind::placeTaken) lines.push_back(error.description());
        }
    }
    return lines;
}

std::vector<std::string> StartRecovery::recordFound(const DeliveryJournal::Notes& notes,
                                                    DeliveryJournal::Followed& followed) {
    std::vector<std::string> lines;
    auto records = model_.deliveries.get();
    const auto& runs = model_.runs.get();
    for (const auto& noted : notes.noted) {
        const std::string& id = noted.id;
        const DeliveryJournal::Delivery& delivery = noted.delivery;
        // Only a note followed into folders Tessaly delivers to is taken at its word.
        if (std::find(followed.files.begin(), followed.files.end(), noted.file) == followed.files.end()) continue;
        // Recorded already: the kill came after the record (a failed delivery keeps its note too).
        if (std::any_of(records.begin(), records.end(), [&](const DeliveryRecord& each) { return each.id == id; }))
            continue;
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const PrintRun& each) {
            return !delivery.runId.empty() && each.id == delivery.runId;
        });
        if (run == runs.end()) continue;
        DeliveryRecord record{id, run->id, run->session, "", {}, {}, std::nullopt, delivery.sentTo, run->specIds,
                              foundNote};
        std::vector<std::string> failed, places;
        std::vector<DeliveryRecord::Replaced> replaced;
        for (const auto& destination : delivery.destinations) {
            std::optional<std::pair<std::string, std::vector<std::string>>> there;
            for (const auto& place : destination.places)
                if (auto paths = DeliveryEngine::deliveredAt(*run, place)) {
                    there.emplace(place, std::move(*paths));
                    break;
                }
            // This run's delivery that History already shows there may be what the kill left in
            // place: the delivery noted is not claimed for it.
            const DeliveryRecord* before = there ? newestAt(records, there->first) : nullptr;
            if (!there || (before && before->runId == run->id)) {
                failed.push_back(destination.label);
                continue;
            }
            record.destinations.push_back(destination.label);
            record.paths.insert(record.paths.end(), there->second.begin(), there->second.end());
            places.push_back(there->first);
            // Written when it was put in place, and never before what it replaced was recorded.
            if (const auto at = writtenAt(there->second.back()); at && *at > record.deliveredAt)
                record.deliveredAt = *at;
            if (before) {
                replaced.push_back({before->runId, there->first});
                record.deliveredAt = std::max(record.deliveredAt, before->deliveredAt);
            }
        }
        if (record.destinations.empty()) {
            // A document of the run found without the prints it names is no delivery to record.
            for (const auto& destination : delivery.destinations)
                for (const auto& place : destination.places)
                    if (const auto held = PlaceJudgement::ofFolder(place, false, *run, {});
                        held && held->readable && held->runId == run->id && !DeliveryEngine::deliveredAt(*run, place))
                        lines.push_back(fmt::format("'{}' holds a delivery document of {} but not the prints it "
                                                    "names as it names them; History does not record it",
                                                    place, run->session));
            continue;
        }
        if (record.deliveredAt.empty()) record.deliveredAt = Support::internetDateTime(model_.now());
        if (!failed.empty()) record.failed = failed;
        if (!replaced.empty()) record.replaced = replaced;
        try {
            model_.store().saveDelivery(record);
        } catch (const std::exception& error) {
            // The note stays, so the next start records it.
            std::erase(followed.files, noted.file);
            lines.push_back(fmt::format("Tessaly stopped before it recorded the delivery of {} to {}; {}",
                                        run->session, ModelText::joined(places),
                                        ModelText::notSaved("its record", model_.store().root() / "runs",
                                                            error.what())));
            continue;
        }
        records.push_back(record);
        lines.push_back(fmt::format("Tessaly stopped before it recorded the delivery of {} to {}{}; History now "
                                    "shows it",
                                    run->session, ModelText::joined(places),
                                    replaced.empty() ? "" : ", which replaced the delivery there"));
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const DeliveryRecord& a, const DeliveryRecord& b) { return a.deliveredAt > b.deliveredAt; });
    model_.deliveries.set(std::move(records));
    return lines;
}

} // namespace TessalyModel

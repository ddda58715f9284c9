#include "Tessaly/model/StartRecovery.hpp"

#include "Tessaly/model/Delivering.hpp"
#include "Tessaly/model/ModelText.hpp"
#include "Tessaly/model/StoreFiles.hpp"
#include "core/delivery/DeliveryEngine.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ZipStaging.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/text/Text.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace TessalyModel {

namespace {

using namespace TessalyCore;
namespace fs = std::filesystem;

constexpr const char* foundNote =
    "recorded at start from the delivery document found in place: Tessaly stopped before it recorded this "
    "delivery";
/// The name earlier versions gave the folder a Replace set the replaced delivery aside in.
constexpr const char* setAsidePrefix = ".tessaly-replaced-";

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

// Records the deliveries of the notes `followed` that are in place but not in `records`, and
// takes the notes whose record could not be saved out of `followed`, so they stay for the next
// start. Returns what the engineer is told: a line per delivery recorded or not saved.
std::vector<std::string> recordFound(const StartRecovery::Recovery& recovery, const DeliveryJournal::Notes& notes,
                                     DeliveryJournal::Followed& followed, std::vector<DeliveryRecord>& records) {
    std::vector<std::string> lines;
    const auto& runs = recovery.runs;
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
        if (record.deliveredAt.empty()) record.deliveredAt = Support::internetDateTime(recovery.now);
        if (!failed.empty()) record.failed = failed;
        if (!replaced.empty()) record.replaced = replaced;
        try {
            recovery.store.saveDelivery(record);
        } catch (const std::exception& error) {
            // The note stays, so the next start records it.
            std::erase(followed.files, noted.file);
            lines.push_back(fmt::format("Tessaly stopped before it recorded the delivery of {} to {}; {}",
                                        run->session, ModelText::joined(places),
                                        ModelText::notSaved("its record", recovery.store.root() / "runs",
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
    return lines;
}

// The entries of the folder `folder` by name, read without following a link at it; nullopt when
// it is no plain folder or cannot be read.
std::optional<std::vector<std::string>> entriesOf(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// A folder an earlier version set aside in a place, or beside it, during a Replace, and left there
// when it was stopped: a line for each, naming what it holds. It may hold someone's files by
// now, so it is told, never emptied or removed.
std::vector<std::string> setAsideFolders(const std::set<fs::path>& places) {
    std::set<fs::path> folders;
    for (const auto& place : places) {
        folders.insert(place);
        folders.insert(place.parent_path());
    }
    std::vector<std::string> lines;
    for (const auto& folder : folders) {
        const auto names = entriesOf(folder);
        if (!names) continue;
        for (const auto& name : *names) {
            if (!name.starts_with(setAsidePrefix)) continue;
            const auto held = entriesOf(folder / name);
            if (!held) continue;
            const std::string text = Support::Text::repairedUTF8((folder / name).string());
            std::vector<std::string> shown;
            for (const auto& each : *held)
                shown.push_back(Support::Text::repairedUTF8(each));
            lines.push_back(fmt::format("'{}' was set aside by an earlier Tessaly during a Replace that was stopped and "
                                        "holds {}; Tessaly leaves it as it is: look through it and remove it by hand",
                                        text, shown.empty() ? std::string("nothing") : ModelText::someOf(shown)));
        }
    }
    return lines;
}

// The places of `cutShort` (a delivery there was interrupted at start) where the newest delivery
// History records holds no delivery document of its run now, with the prints it names: History
// does not show it delivered there. A place whose run is not known is not looked at.
std::vector<AppModel::Absent> absentAt(const std::set<std::string>& cutShort, const std::vector<DeliveryRecord>& records,
                                       const std::vector<PrintRun>& runs) {
    std::vector<AppModel::Absent> absent;
    for (const auto& place : cutShort) {
        const DeliveryRecord* newest = newestAt(records, place);
        if (!newest) continue;
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const PrintRun& each) { return each.id == newest->runId; });
        if (run == runs.end()) continue;
        if (!DeliveryEngine::deliveredAt(*run, place)) absent.push_back({newest->id, place});
    }
    return absent;
}

// The places the engineer's record holds as interrupted, each with the newest delivery History
// records there. Only the private store is read: no place is looked at.
std::vector<AppModel::Absent> recoveringAt(const DeliveryLedger& ledger, const std::vector<DeliveryRecord>& records) {
    std::vector<AppModel::Absent> marked;
    for (const auto& entry : ledger.all())
        if (entry.record)
            if (const DeliveryRecord* newest = newestAt(records, entry.record->place))
                marked.push_back({newest->id, entry.record->place});
    return marked;
}

} // namespace

void StartRecovery::sweepStore() {
    // What a write or a zip delivery cut short by a crash or a kill left behind in the user's own
    // folders goes first; nothing in a delivery's root or place is taken by its name.
    model_.store().removeInterruptedWrites();
    ZipStaging::removeLeftovers();
}

void StartRecovery::readStore() {
    const LocalStore& store = model_.store();
    // A store file that did not read is said, kept, and never replaced by a silent default.
    check_ = StartCheck::of(store);
    sheetLineAt_ = check_.lines.size();
    model_.delivering_->keepDestinations(check_.destinationsUnreadable);
    model_.runs.set(store.loadRuns());
    model_.deliveries.set(store.loadDeliveries());
    model_.recoveringDeliveries.set(recoveringAt(model_.ledger(), model_.deliveries.get()));
    // Said at start, beside what the store could not read: a limit that silently fell back would
    // leave the engineer waiting for a DAW longer (or shorter) than they set.
    answerLimit_ = model_.unreadableAnswerLimit();
    say();
    if ((model_.deliveriesHeld_ = check_.deliveriesHeld))
        model_.destinationsChosen_ =
            model_.destinations.observe([&model = model_](const auto&) { model.deliveriesHeld_.reset(); });
}

void StartRecovery::recoverDeliveries() {
    auto known = model_.destinations.get();
    known.push_back(DeliveryDestination::folder(model_.deliveryRoot.get(), ""));
    // A place on a share that does not answer holds the worker, never the window.
    model_.onWorker([recovery = Recovery{model_.store(), model_.ledger(), model_.runs.get(), model_.deliveries.get(),
                                         std::move(known), model_.now()}]() -> std::function<void(AppModel&)> {
        auto recovered = recover(recovery);
        return [recovered = std::move(recovered)](AppModel& model) mutable {
            model.deliveries.set(std::move(recovered.deliveries));
            model.absentDeliveries.set(std::move(recovered.absent));
            model.recoveringDeliveries.set({});
            model.startRecovery_->took(recovered);
            model.deliveriesRecovered();
        };
    });
}

void StartRecovery::took(const Recovered& recovered) {
    deliveriesRecovered_ = true;
    leftInterrupted_ = recovered.leftInterrupted;
    check_.lines.insert(check_.lines.end(), recovered.notFollowed.begin(), recovered.notFollowed.end());
    for (const std::string& line : recovered.lines)
        recovered_ += (recovered_.empty() ? "" : "\n") + line;
    say();
    if (!recovered.lines.empty() || !recovered.notFollowed.empty()) model_.recoverySaid_ = model_.toast.get();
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
        said = leftInterrupted_ ? AppModel::Toast::failure(recovered_) : AppModel::Toast::report(recovered_);
    if (answerLimit_) said = AppModel::Toast::failure(said ? said->text + "\n" + *answerLimit_ : *answerLimit_);
    if (said) model_.toast.set(std::move(*said));
}

StartRecovery::Recovered StartRecovery::recover(const Recovery& recovery) {
    Recovered recovered;
    // A run's own print folder is ours alone: a write cut short there goes.
    for (const auto& run : recovery.runs)
        Support::removeInterruptedWrites(run.directory);
    // The places the record held as interrupted, before it is carried out.
    std::set<std::string> cutShort;
    for (const auto& entry : recovery.ledger.all())
        if (entry.record) cutShort.insert(entry.record->place);
    // Each run named by its time, as History names it.
    recovered.lines = DeliveryEngine::recover(recovery.ledger, [&runs = recovery.runs](const std::string& runId) {
        return ModelText::runNamed(runs, runId);
    });
    // What the record still holds, and no other delivery of this user is carrying out, could not
    // be carried out: its words ask the engineer to act.
    for (const auto& entry : recovery.ledger.all())
        if (!entry.record || !recovery.ledger.heldElsewhere(entry.record->place)) recovered.leftInterrupted = true;

    const DeliveryJournal journal(recovery.store);
    const DeliveryJournal::Notes notes = journal.read();
    DeliveryJournal::Followed followed = DeliveryJournal::follow(notes, recovery.known, recovery.deliveries);
    recovered.deliveries = recovery.deliveries;
    // After the record was carried out, which has finished what a delivery cut short had begun.
    for (auto& line : recordFound(recovery, notes, followed, recovered.deliveries))
        recovered.lines.push_back(std::move(line));
    journal.clear(followed);
    recovered.notFollowed = std::move(followed.lines);

    std::set<fs::path> places;
    for (const auto& record : recovered.deliveries)
        for (const auto& place : record.places())
            places.insert(fs::path(place).lexically_normal());
    for (const auto& place : cutShort)
        places.insert(fs::path(place).lexically_normal());
    for (auto& line : setAsideFolders(places))
        recovered.lines.push_back(std::move(line));
    recovered.absent = absentAt(cutShort, recovered.deliveries, recovery.runs);
    return recovered;
}

// Records the deliveries of the notes `followed` that are in place but not in `records`, and
// takes the notes whose record could not be saved out of `followed`, so they stay for the next
// start. Returns what the engineer is told: a line per delivery recorded or not saved.
} // namespace TessalyModel

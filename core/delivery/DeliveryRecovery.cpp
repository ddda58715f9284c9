#include "core/delivery/DeliveryRecovery.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

using Support::FileDescriptor;

std::string runText(const DeliveryRecovery::RunName& name, const std::string& runId) {
    return name ? name(runId) : "run " + Support::Text::graphemePrefix(runId, 8);
}

// The place a record names, opened as its delivery opened it: the root followed, each level
// below it never through a link. -1 with errno set (ENOENT where a level is gone, ELOOP where
// one is a link now).
int openPlace(const PlacementRecord& record) {
    int fd = ::open(record.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (auto level = record.levels.begin(); fd >= 0 && level != record.levels.end(); ++level) {
        const int next = FolderWalk::openFolder(fd, *level);
        const int error = errno;
        ::close(fd);
        fd = next;
        errno = error;
    }
    return fd;
}

// A record's names must each be one plain entry: a damaged or hand-edited record names nothing
// else.
bool plainNames(const PlacementRecord& record) {
    std::vector<std::string> names = record.levels;
    names.push_back(record.staging);
    names.push_back(record.document.name);
    for (const auto* files : {&record.placed, &record.replaced})
        for (const auto& file : *files)
            names.push_back(file.name);
    if (record.replacedDocument) names.push_back(record.replacedDocument->name);
    return std::all_of(names.begin(), names.end(), [](const std::string& name) {
        return !name.empty() && name != "." && name != ".." &&
               name.find_first_of(std::string("/\0", 2)) == std::string::npos;
    });
}

std::string finishedLine(const PlacementRecord& record, const DeliveryRecovery::RunName& name) {
    return fmt::format("finished the delivery of {} into '{}', which was interrupted", runText(name, record.runId),
                       record.place);
}

std::string takenBackLine(const PlacementRecord& record, const std::string& reason,
                          const DeliveryRecovery::RunName& name) {
    return fmt::format("the delivery of {} into '{}' was interrupted and cannot be finished ({}); it was taken "
                       "back: {}",
                       runText(name, record.runId), record.place, reason, DeliveryRecovery::restored(record, name));
}

// An archive's record: the archive is one file, old or new, whole either way. Its temporary beside
// it goes, with the bytes the record gives it.
std::vector<std::string> archiveAt(const DeliveryLedger& ledger, const PlacementRecord& record, int root,
                                   const DeliveryRecovery::Tell& tell, const DeliveryRecovery::RunName& name) {
    std::vector<std::string> lines;
    bool in = false;
    if (record.placed.size() == 1) {
        const auto& archive = record.placed.front();
        in = ProvenCopy::digestAt(root, archive.name) == archive.sha256;
        if (const auto left = ProvenCopy::digestAt(root, record.staging)) {
            if (*left == archive.sha256 || (!record.replaced.empty() && *left == record.replaced.front().sha256))
                ::unlinkat(root, record.staging.c_str(), 0);
            lines.push_back(in ? finishedLine(record, name)
                               : takenBackLine(record, "its archive had not gone in", name));
        }
        ::fsync(root);
    }
    if (!tell || tell(record, in ? DeliveryRecovery::Ending::finished : DeliveryRecovery::Ending::takenBack))
        ledger.remove(record.place);
    return lines;
}

} // namespace

std::vector<std::string> DeliveryRecovery::at(const DeliveryLedger& ledger, const PlacementRecord& record,
                                              const Tell& tell, const RunName& name) {
    // What the record tells is kept (History) before the record goes.
    const auto clearTold = [&](Ending ending) {
        if (!tell || tell(record, ending)) ledger.remove(record.place);
    };
    if (!plainNames(record))
        return {fmt::format("the record of a delivery into '{}' names files that are no plain names in a folder; "
                            "nothing was finished or taken back from it, and it stays in '{}'",
                            record.place, ledger.folder().string())};
    // An archive's place is its root, where it and its temporary are.
    const FileDescriptor place(openPlace(record));
    if (!place.valid()) {
        if (errno == ENOENT) {
            clearTold(Ending::gone);
            if (record.madePlace) return {};
            return {fmt::format("'{}' is no longer there: the delivery of {} into it, which was interrupted, "
                                "cannot be finished, and Tessaly's record of it is cleared",
                                record.place, runText(name, record.runId))};
        }
        return {fmt::format("the delivery of {} into '{}' was interrupted and cannot be finished now: {}. "
                            "Tessaly keeps its record and tries again at its next start",
                            runText(name, record.runId), record.place,
                            errno == ELOOP ? "a folder on its way is a link now" : std::strerror(errno))};
    }
    if (record.archive) return archiveAt(ledger, record, place.get(), tell, name);
    FolderPlacement placement(place.get(), record.place, record);
    const bool staged = placement.openStaging();
    std::vector<std::string> lines;
    Ending ending = Ending::finished;
    try {
        placement.forward(true);
        if (staged || placement.touched()) lines.push_back(finishedLine(record, name));
    } catch (const DeliveryError& error) {
        if (const auto unplaced = placement.back(); !unplaced.empty())
            return {fmt::format("the delivery of {} into '{}' was interrupted and can be neither finished ({}) "
                                "nor taken back: '{}' cannot go back there, as a file that is not the delivery's "
                                "holds the name or it is gone. Tessaly keeps its record and tries again at its "
                                "next start: move that file away, then start Tessaly again",
                                runText(name, record.runId), record.place, error.description(),
                                fmt::join(unplaced, "', '"))};
        if (staged || placement.touched()) lines.push_back(takenBackLine(record, error.description(), name));
        ending = Ending::takenBack;
    }
    if (staged && !placement.cleanUp(true))
        lines.push_back(fmt::format("'{}' holds what Tessaly did not put there; it stays as it is",
                                    (fs::path(record.place) / record.staging).string()));
    clearTold(ending);
    return lines;
}

std::string DeliveryRecovery::restored(const PlacementRecord& record, const RunName& name) {
    if (record.replacedRunId.empty()) return fmt::format("'{}' holds what it held before", record.place);
    return fmt::format("'{}' holds the delivery of {} again, whole", record.place,
                       runText(name, record.replacedRunId));
}

void DeliveryRecovery::clear(const DeliveryLedger& ledger, const PlacementRecord& record) {
    try {
        const DeliveryLedger::Hold hold = ledger.hold(record.place);
        if (ledger.read(record.place) == record) ledger.remove(record.place);
    } catch (const DeliveryError&) {
        // Held by a delivery there, which carries the record out before it writes its own.
    }
}

std::vector<std::string> DeliveryRecovery::all(const DeliveryLedger& ledger, const Tell& tell, const RunName& name) {
    std::vector<std::string> lines;
    for (const auto& entry : ledger.all()) {
        if (!entry.record) {
            lines.push_back(fmt::format("{}; it stays, and nothing was finished or taken back from it", entry.error));
            continue;
        }
        try {
            const DeliveryLedger::Hold hold = ledger.hold(entry.record->place);
            // Read again under the hold: a delivery that ended meanwhile cleared it.
            const auto record = ledger.read(entry.record->place);
            if (std::error_code gone; !record && fs::exists(entry.file, gone))
                // Kept under another name than its place goes by now: a folder above the place was
                // moved or made a link since. Where the place is now is the engineer's to say.
                lines.push_back(fmt::format(
                    "the delivery of {} into '{}' was interrupted, and a folder above that place was moved or "
                    "made a link since: nothing was finished or taken back. Put the folder back and start Tessaly "
                    "again, or look at the place and remove Tessaly's record of it by hand: '{}'",
                    runText(name, entry.record->runId), entry.record->place, entry.file.string()));
            if (!record) continue;
            for (auto& line : at(ledger, *record, tell, name))
                lines.push_back(std::move(line));
        } catch (const DeliveryError& error) {
            // A delivery under way (this Tessaly's or another's) holds its place, and its record.
            if (error.kind() != DeliveryError::Kind::underWay) lines.push_back(error.description());
        }
    }
    return lines;
}

} // namespace TessalyCore

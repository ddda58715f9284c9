#include "Tessaly/model/StartCheck.hpp"

#include "Tessaly/model/ModelText.hpp"
#include "Tessaly/model/StoreFiles.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/sheet/SpecSheet.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <system_error>

namespace TessalyModel {

namespace {

using namespace TessalyCore;
namespace fs = std::filesystem;


bool isThere(const LocalStore& store, const char* file) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(store.root() / file, ignored));
}

// Why the destinations do not read as a list of destinations; nullopt when they do or when
// none were kept.
std::optional<std::string> destinationsProblem(const LocalStore& store) {
    if (auto problem = store.jsonProblem(StoreFiles::destinations)) return problem;
    const auto kept = store.readJSON(StoreFiles::destinations);
    if (!kept) return std::nullopt;
    if (!kept->is_array()) return "not a list of destinations";
    try {
        for (const auto& item : *kept)
            DeliveryDestination::fromJSON(item);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// ", its bytes are kept in NAME" once the copy is made (of `bytes` when they were read already),
// or why it could not be.
std::string copied(const LocalStore& store, std::string_view file, std::optional<std::string_view> bytes = {}) {
    try {
        return "; its bytes are kept in " + (bytes ? store.keepCopyAside(file, *bytes) : store.keepCopyAside(file));
    } catch (const std::exception& error) {
        return fmt::format("; no copy of it could be kept ({})", error.what());
    }
}

} // namespace

StartCheck StartCheck::of(const LocalStore& store) {
    StartCheck check;
    for (const LocalStore::Unreadable& run : store.unreadableRuns())
        check.lines.push_back(fmt::format("{} could not be read ({}): History leaves it out, and it is kept as it is",
                                          run.file, run.why));

    // Earlier versions noted deliveries under way here; History now comes from the engineer's
    // record alone, so a note left by a kill is named, never followed or removed.
    std::vector<std::string> notes;
    std::error_code error;
    for (fs::directory_iterator it(store.root() / StoreFiles::deliveriesUnderWay, error), end; !error && it != end;
         it.increment(error))
        if (it->path().extension() == ".json")
            notes.push_back(Support::Text::repairedUTF8(it->path().filename().string()));
    std::sort(notes.begin(), notes.end());
    if (!notes.empty())
        check.lines.push_back(fmt::format(
            "{} holds notes an earlier Tessaly kept of deliveries under way ({}): a delivery one names may be "
            "missing from History. Tessaly no longer follows them and keeps them as they are: look at the places "
            "they name, then remove the folder by hand",
            StoreFiles::deliveriesUnderWay, ModelText::someOf(notes)));

    for (const LocalStore::Unreadable& build : store.unreadableBuilds())
        check.lines.push_back(fmt::format("{} could not be read ({}): the tracks a build made in that session are "
                                          "not known when its folders are muted{}",
                                          build.file, build.why, copied(store, build.file)));

    if (const auto problem = store.uploadsProblem())
        check.lines.push_back(fmt::format("{} could not be read ({}): prints sent to the workspace before are sent "
                                          "again rather than linked{}",
                                          LocalStore::uploadsFile, *problem, copied(store, LocalStore::uploadsFile)));

    if (const auto problem = destinationsProblem(store)) {
        check.lines.push_back(fmt::format("{} could not be read ({}): deliveries wait until it is fixed or you "
                                          "choose the destinations on the Deliver face{}",
                                          StoreFiles::destinations, *problem, copied(store, StoreFiles::destinations)));
        check.deliveriesHeld = fmt::format(
            "nothing delivered: {} in {} could not be read at start ({}), so where deliveries go is not known; "
            "fix the file and start again, or choose the destinations on the Deliver face",
            StoreFiles::destinations, store.root().string(), *problem);
        check.destinationsUnreadable = fmt::format(
            "Your delivery destinations cannot be read from {} ({}). None are listed: deliveries go only where you "
            "choose here. What you choose is used until Tessaly quits and is not saved, so that file is never "
            "written over; fix or remove it and start again to keep destinations.",
            (store.root() / StoreFiles::destinations).string(), *problem);
    }

    return check;
}

StartCheck::Sheet StartCheck::readSheet(const LocalStore& store) {
    Sheet read;
    // Opened once: the bytes that are parsed are the bytes a copy keeps.
    const auto bytes = store.readBytes(StoreFiles::specSheet);
    if (!bytes) {
        if (isThere(store, StoreFiles::specSheet))
            read.line = fmt::format("{} could not be read: the seeded Spec Sheet stands in for this launch",
                                    StoreFiles::specSheet);
        return read;
    }
    read.sheet = SpecSheet::parse(Support::Text::repairedUTF8(*bytes));
    const auto copiedBytes = [&] { return copied(store, StoreFiles::specSheet, *bytes); };
    if (!read.sheet->damage.empty())
        read.line = fmt::format("{} cannot be read whole ({}): the rows of that table are left out until it is "
                                "fixed, and a save here writes the sheet without them{}",
                                StoreFiles::specSheet, read.sheet->damage, copiedBytes());
    else if (read.sheet->rows.empty())
        read.line = fmt::format("{} holds no Spec Sheet rows: every print fails its check until the sheet has rows{}",
                                StoreFiles::specSheet, copiedBytes());
    if (const auto pending = store.readJSON(StoreFiles::specPending); pending && pending->is_array())
        for (const auto& id : *pending)
            if (id.is_string()) read.pending.insert(id.get<std::string>());
    return read;
}

std::optional<std::string> StartCheck::message(const LocalStore& store) const {
    if (lines.empty()) return std::nullopt;
    std::string text = fmt::format("Some files in {} could not be read:", store.root().string());
    for (const std::string& line : lines)
        text += "\n\u2022 " + line;
    return text;
}

} // namespace TessalyModel

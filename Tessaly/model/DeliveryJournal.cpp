/*
 * Keeps one JSON note per delivery under way in a folder of the local store, and works out from
 * the notes left behind what a start may follow. A delivery brackets its work with begin and end;
 * a start goes from read through follow to clear. Only follow leaves the disk alone: it compares
 * paths as text. File names in Notes and Followed are relative to the store's root, which is
 * joined on again at each removal.
 */
#include "Tessaly/model/DeliveryJournal.hpp"

#include "Tessaly/model/StoreFiles.hpp"
#include "core/store/StoreError.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/files/HomePath.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <tuple>

namespace TessalyModel {

namespace {

using TessalyCore::StoreError;
namespace fs = std::filesystem;

// The stored form of one destination, kept apart from Delivery::Destination so that the field
// names on disk are set here. A destination without places reads as an empty list.
struct NotedDestination {
    std::string label;
    std::vector<std::string> places{};
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"label", &NotedDestination::label},
                          Field{"places", &NotedDestination::places, Presence::defaulted}};
    }
};

struct Note {
    std::vector<std::string> folders;
    std::string runId{};
    std::string sentTo{};
    std::vector<NotedDestination> destinations{};
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        // Notes of earlier versions say only where the delivery builds.
        return std::tuple{Field{"folders", &Note::folders}, Field{"runId", &Note::runId, Presence::defaulted},
                          Field{"sentTo", &Note::sentTo, Presence::defaulted},
                          Field{"destinations", &Note::destinations, Presence::defaulted}};
    }
};

// `path` is `folder` or lies below it, compared piece by piece once both are normal.
bool within(const fs::path& path, const fs::path& folder) {
    // Below "/M/Mixes", "/M/Mixes/A" gives "A" and the folder itself gives ".", so both count.
    // "/M/Mixes2" gives "../Mixes2" and is refused, which a plain prefix test would let through.
    // An empty result means the two cannot be related, such as an absolute path and a relative
    // one.
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// The one place that maps an id to its note, so begin and end name the same file.
std::string noteFile(const std::string& id) {
    return std::string(StoreFiles::deliveriesUnderWay) + "/" + id + ".json";
}

} // namespace

// The id is checked before the disk is touched, so a refused id leaves neither folder nor note.
void DeliveryJournal::begin(const std::string& id, const std::vector<std::string>& folders,
                            const Delivery& delivery) const {
    // The id names the note's file: a slash or a dot-name would write somewhere else.
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos ||
        id.find('\0') != std::string::npos)
        throw StoreError(StoreError::Kind::invalidId,
                         fmt::format("cannot note a delivery with the id '{}'", id));
    std::error_code error;
    const fs::path folder = store_.root() / StoreFiles::deliveriesUnderWay;
    // A folder that is already there is no error, so this can run for each delivery.
    fs::create_directories(folder, error);
    if (error)
        throw StoreError(StoreError::Kind::io, fmt::format("cannot create the folder '{}': {}",
                                                           StoreFiles::deliveriesUnderWay, error.message()));
    Note note{folders, delivery.runId, delivery.sentTo, {}};
    for (const auto& destination : delivery.destinations)
        note.destinations.push_back({destination.label, destination.places});
    store_.writeJSON(Support::RecordCoder::write(note), noteFile(id));
}

// Takes the id as begin accepted it; it is not checked again here. A note that is already gone
// counts as removed.
void DeliveryJournal::end(const std::string& id) const {
    std::error_code ignored;
    fs::remove(store_.root() / noteFile(id), ignored);
}

DeliveryJournal::Notes DeliveryJournal::read() const {
    Notes notes;
    std::error_code error;
    // A deliveries folder that cannot be opened, or was never made, sets the error and gives no
    // notes. An error part-way ends the loop with the notes gathered so far.
    for (fs::directory_iterator it(store_.root() / StoreFiles::deliveriesUnderWay, error), end;
         !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        if (name.extension() != ".json") continue;
        const std::string file = std::string(StoreFiles::deliveriesUnderWay) + "/" + name.string();
        std::string why;
        // Asked before reading, so a damaged file is reported with its reason; an empty result
        // from readJSON after this is taken as a file that vanished.
        if (auto problem = store_.jsonProblem(file)) {
            why = *problem;
        } else if (const auto json = store_.readJSON(file)) {
            try {
                // A failure here comes before anything is added to the notes, so a note that does
                // not decode ends up in the unreadable list alone.
                const Note note = Support::RecordCoder::read<Note>(*json);
                // The stem undoes noteFile: "a.b.json" gives back the id "a.b", as only the last
                // extension is cut.
                Noted noted{file, {}, {}, name.stem().string(), {note.runId, note.sentTo, {}}};
                for (const std::string& folder : note.folders) {
                    notes.folders.emplace_back(folder);
                    noted.folders.emplace_back(folder);
                }
                for (const auto& destination : note.destinations) {
                    // The places are kept twice: flat for follow, which does not ask whose they
                    // are, and by destination in the delivery.
                    for (const std::string& place : destination.places)
                        noted.places.emplace_back(place);
                    noted.delivery.destinations.push_back({destination.label, destination.places});
                }
                notes.files.push_back(file);
                notes.noted.push_back(std::move(noted));
                continue;
            } catch (const Support::CodingError& failure) {
                why = "no note of a delivery: " + failure.description();
            }
        } else {
            continue; // gone since it was listed
        }
        notes.unreadable.push_back({Support::Text::repairedUTF8(file), why});
    }
    // Directory order is unspecified, so the unreadable ones are sorted by name to be told in a
    // steady order.
    std::sort(notes.unreadable.begin(), notes.unreadable.end(),
              [](const auto& a, const auto& b) { return a.file < b.file; });
    return notes;
}

// Removes each note that read, whatever folders it names; the overload for Followed spares those
// with a folder that was refused.
void DeliveryJournal::clear(const Notes& notes) const {
    for (const std::string& file : notes.files) {
        std::error_code ignored;
        fs::remove(store_.root() / file, ignored);
    }
}

DeliveryJournal::Followed DeliveryJournal::follow(const Notes& notes,
                                                  const std::vector<TessalyCore::DeliveryDestination>& destinations,
                                                  const std::vector<TessalyCore::DeliveryRecord>& deliveries) {
    std::vector<fs::path> roots, delivered;
    for (const auto& destination : destinations)
        if (destination.kind != TessalyCore::DeliveryDestination::Kind::cloud)
            roots.emplace_back(Support::HomePath::expand(destination.root));
    // A record names the delivered item, while a note names the folder it was built in, so the
    // parent is compared: "/M/Mixes/Run 1" vouches for "/M/Mixes".
    for (const auto& record : deliveries)
        for (const auto& place : record.places())
            delivered.push_back(fs::path(place).parent_path().lexically_normal());
    // A root covers everything below it, but a recorded folder covers only itself: a record in
    // "/M/Mixes" does not admit "/M/Mixes/Old". The records let a folder be followed even when no
    // current destination covers it.
    const auto deliversTo = [&](const fs::path& folder) {
        return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) { return within(folder, root); }) ||
               std::find(delivered.begin(), delivered.end(), folder.lexically_normal()) != delivered.end();
    };
    Followed followed;
    for (const Noted& note : notes.noted) {
        // One refused folder keeps the whole note, though its accepted folders are still followed.
        // A note that names no folder stays true and is cleared.
        bool all = true;
        for (const fs::path& folder : note.folders) {
            if (deliversTo(folder)) {
                followed.folders.push_back(folder);
                continue;
            }
            all = false;
            followed.lines.push_back(fmt::format("{} names {} as a folder a delivery was building in, but Tessaly "
                                                 "never delivered there: it is not swept, and the note is kept as it is",
                                                 note.file, folder.string()));
        }
        // A place needs its direct parent among this same note's accepted folders. With "/M/Mixes"
        // accepted, "/M/Mixes/Run 2" is followed and "/Other/Run 2" is not, even if another note
        // names "/Other".
        for (const fs::path& place : note.places)
            if (std::any_of(note.folders.begin(), note.folders.end(),
                            [&](const fs::path& folder) {
                                return place.parent_path().lexically_normal() == folder.lexically_normal() &&
                                       deliversTo(folder);
                            }))
                followed.places.push_back(place.lexically_normal());
        if (all) followed.files.push_back(note.file);
    }
    return followed;
}

// To be called after the sweep, since a note cleared earlier would leave the next start nothing to
// find the folders by.
void DeliveryJournal::clear(const Followed& followed) const {
    for (const std::string& file : followed.files) {
        std::error_code ignored;
        fs::remove(store_.root() / file, ignored);
    }
}

} // namespace TessalyModel

#include "Tessaly/model/DeliveryJournal.hpp"

#include "Tessaly/model/StoreFiles.hpp"
#include "core/store/StoreError.hpp"
#include "support/coding/RecordCoder.hpp"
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

using Delivery = DeliveryJournal::Delivery;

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

std::string noteFile(const std::string& id) {
    return std::string(StoreFiles::deliveriesUnderWay) + "/" + id + ".json";
}

} // namespace

void DeliveryJournal::begin(const std::string& id, const std::vector<std::string>& folders,
                            const Delivery& delivery) const {
    // The id names the note's file: a slash or a dot-name would write somewhere else.
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos ||
        id.find('\0') != std::string::npos)
        throw StoreError(StoreError::Kind::invalidId,
                         fmt::format("cannot note a delivery with the id '{}'", id));
    std::error_code error;
    const fs::path folder = store_.root() / StoreFiles::deliveriesUnderWay;
    fs::create_directories(folder, error);
    if (error)
        throw StoreError(StoreError::Kind::io, fmt::format("cannot create the folder '{}': {}",
                                                           StoreFiles::deliveriesUnderWay, error.message()));
    Note note{folders, delivery.runId, delivery.sentTo, {}};
    for (const auto& destination : delivery.destinations)
        note.destinations.push_back({destination.label, destination.places});
    store_.writeJSON(Support::RecordCoder::write(note), noteFile(id));
}

void DeliveryJournal::end(const std::string& id) const {
    std::error_code ignored;
    fs::remove(store_.root() / noteFile(id), ignored);
}

DeliveryJournal::Notes DeliveryJournal::read() const {
    Notes notes;
    std::error_code error;
    for (fs::directory_iterator it(store_.root() / StoreFiles::deliveriesUnderWay, error), end;
         !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        if (name.extension() != ".json") continue;
        const std::string file = std::string(StoreFiles::deliveriesUnderWay) + "/" + name.string();
        std::string why;
        if (auto problem = store_.jsonProblem(file)) {
            why = *problem;
        } else if (const auto json = store_.readJSON(file)) {
            try {
                const Note note = Support::RecordCoder::read<Note>(*json);
                for (const std::string& folder : note.folders)
                    notes.folders.emplace_back(folder);
                notes.files.push_back(file);
                Delivery delivery{note.runId, note.sentTo, {}};
                for (const auto& destination : note.destinations)
                    delivery.destinations.push_back({destination.label, destination.places});
                notes.deliveries.push_back({name.stem().string(), std::move(delivery)});
                continue;
            } catch (const Support::CodingError& failure) {
                why = "no note of a delivery: " + failure.description();
            }
        } else {
            continue; // gone since it was listed
        }
        notes.unreadable.push_back({Support::Text::repairedUTF8(file), why});
    }
    std::sort(notes.unreadable.begin(), notes.unreadable.end(),
              [](const auto& a, const auto& b) { return a.file < b.file; });
    return notes;
}

void DeliveryJournal::clear(const Notes& notes) const {
    for (const std::string& file : notes.files) {
        std::error_code ignored;
        fs::remove(store_.root() / file, ignored);
    }
}

} // namespace TessalyModel

#include "core/print/MutesLeft.hpp"

#include "core/print/RecordError.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

namespace TessalyCore {

nlohmann::json MutesLeft::toJSON() const {
    return Support::RecordCoder::write(*this, {Support::KeyStyle::camelCase});
}

MutesLeft MutesLeft::fromJSON(const nlohmann::json& json) {
    MutesLeft note;
    try {
        note = Support::RecordCoder::read<MutesLeft>(json, {Support::KeyStyle::camelCase});
    } catch (const Support::CodingError& error) {
        throw RecordError(RecordError::Kind::decoding, error.description());
    }
    // An id paired with the wrong track would un-mute another one.
    if (note.trackIds && note.trackIds->size() != note.tracks.size())
        throw RecordError(RecordError::Kind::decoding, "trackIds does not pair with tracks");
    return note;
}

MutesLeft::InSession MutesLeft::inSession(const std::vector<PTSLKit::PTSLTrack>& list) const {
    InSession found;
    // A list that gives ids knows a track by its id alone: a name found there may be another
    // track that took the name since.
    const bool listHasIds =
        std::any_of(list.begin(), list.end(), [](const PTSLKit::PTSLTrack& track) { return track.id.has_value(); });
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::string id = trackIds ? (*trackIds)[i] : std::string();
        const auto byId = [&](const PTSLKit::PTSLTrack& track) { return track.id && *track.id == id; };
        auto track = list.end();
        if (!id.empty() && listHasIds)
            track = std::find_if(list.begin(), list.end(), byId);
        else
            track = std::find_if(list.begin(), list.end(),
                                 [&](const PTSLKit::PTSLTrack& each) { return each.name == tracks[i]; });
        if (track == list.end()) {
            // A track known by its id and not found is gone; one known by name may be renamed.
            if (id.empty() || !listHasIds) found.unknown.push_back(tracks[i]);
        } else if (track->isMuted()) {
            found.muted.push_back(track->name);
        }
    }
    return found;
}

std::string MutesLeft::leftBy() const {
    if (!version) return "an earlier print";
    std::vector<std::string> facts;
    if (list) facts.push_back(fmt::format("'{}'", Support::Text::shown(*list)));
    if (program) facts.push_back("by " + *program);
    if (since) facts.push_back(*since);
    return fmt::format("the print of {}{}", Support::Text::shown(*version),
                       facts.empty() ? "" : fmt::format(" ({})", fmt::join(facts, ", ")));
}

} // namespace TessalyCore

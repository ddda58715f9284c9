#pragma once

#include "core/store/LocalStore.hpp"

#include <optional>
#include <string>
#include <vector>

namespace TessalyModel {

/// What the model found at start among the store's files that it could not read: the run
/// files, the notes of deliveries under way, the builds kept per session, "uploads.json",
/// "destinations.json" and "spec-sheet.kelo". None is passed over without a word, none is
/// changed, and those the model rewrites later get a copy of their bytes beside them first
/// ("destinations.json.unreadable"), so a later write loses nothing.
/// Runs on the main thread at start, before anything is written.
struct StartCheck {
    /// One line per file, saying what could not be read and what becomes of it.
    std::vector<std::string> lines{};
    /// Why deliveries wait: set when "destinations.json" is there but does not read, since the
    /// default folder would be a destination the engineer never chose.
    std::optional<std::string> deliveriesHeld{};
    /// What the Deliver face says while "destinations.json" does not read: where it is, why,
    /// and that destinations set in this launch are not written over it.
    std::optional<std::string> destinationsUnreadable{};

    /// Looks at the store's files and keeps the copies. Never throws.
    static StartCheck of(const TessalyCore::LocalStore& store);

    /// The message for the engineer: the store's folder, then the lines; nullopt when every
    /// file read.
    std::optional<std::string> message(const TessalyCore::LocalStore& store) const;
};

} // namespace TessalyModel

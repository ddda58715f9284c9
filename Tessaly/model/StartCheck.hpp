#pragma once

#include "core/sheet/SpecSheet.hpp"
#include "core/store/LocalStore.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace TessalyModel {

/// What the model found at start among the store's files that it could not read: the run
/// files, the notes of deliveries under way, the builds kept per session, "uploads.json",
/// "destinations.json" and "spec-sheet.kelo". None is passed over without a word, none is
/// changed, and those the model rewrites later get a copy of their bytes beside them first
/// ("destinations.json.unreadable"), so a later write loses nothing.
/// Runs on the main thread at start, before anything is written; the local Spec Sheet, which may
/// be large, is read apart on the worker (readSheet()) and its line comes with what was read.
struct StartCheck {
    /// The local Spec Sheet as the start read it: "spec-sheet.kelo" opened once, with the ids
    /// of the rows an earlier launch left pending ("spec-sheet.pending").
    struct Sheet {
        /// The file's sheet; nullopt when the file is missing or could not be read.
        std::optional<TessalyCore::SpecSheet> sheet{};
        /// Ids of rows edited here that the workspace has not taken; none without a sheet, since
        /// there is nothing to save without the sheet they were edited in.
        std::set<std::string> pending{};
        /// What the start says of the file when it did not read whole, holds no rows, or could
        /// not be read; a copy of its bytes is kept beside it first where the line says so.
        std::optional<std::string> line{};
    };


    /// One line per file, saying what could not be read and what becomes of it.
    std::vector<std::string> lines{};
    /// Why deliveries wait: set when "destinations.json" is there but does not read, since the
    /// default folder would be a destination the engineer never chose.
    std::optional<std::string> deliveriesHeld{};
    /// What the Deliver face says while "destinations.json" does not read: where it is, why,
    /// and that destinations set in this launch are not written over it.
    std::optional<std::string> destinationsUnreadable{};

    /// Looks at the store's files but the Spec Sheet and keeps the copies. Never throws.
    static StartCheck of(const TessalyCore::LocalStore& store);
    /// Reads and parses the local Spec Sheet and its pending rows, and keeps the copy its line
    /// names. Any thread; never throws.
    static Sheet readSheet(const TessalyCore::LocalStore& store);

    /// The message for the engineer: the store's folder, then the lines; nullopt when every
    /// file read.
    std::optional<std::string> message(const TessalyCore::LocalStore& store) const;
};

} // namespace TessalyModel

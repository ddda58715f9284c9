#pragma once

namespace TessalyModel {

/// The names of the model's own files in the local store's root, in one place for the journeys
/// that write them and the start that checks them.
struct StoreFiles {
    static constexpr const char* destinations = "destinations.json";
    static constexpr const char* specSheet = "spec-sheet.kelo";
    /// The ids of the Spec Sheet's rows the workspace has not taken yet, beside the sheet.
    static constexpr const char* specPending = "spec-sheet.pending";
    /// The folder where earlier versions noted deliveries under way: named at start, never read.
    static constexpr const char* deliveriesUnderWay = "deliveries-under-way";
    /// The folder where an earlier version kept the engineer's record of deliveries in places,
    /// named at start and never read (the record now lives in TessalyCore::DeliveryLedger).
    static constexpr const char* placements = "placements";
    /// The folder where an earlier version kept the notes of tracks a print muted, named at start
    /// and never read (the notes now live in TessalyCore::MutesLedger).
    static constexpr const char* mutes = "mutes";
};

} // namespace TessalyModel

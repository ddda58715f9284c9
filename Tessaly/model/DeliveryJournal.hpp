#pragma once

#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryRecord.hpp"
#include "core/store/LocalStore.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace TessalyModel {

/// The folders deliveries under way build in, noted in the local store before a delivery writes
/// anything and cleared once it ends, so a start after a kill sweeps them of what the delivery
/// left even when its record was never saved. One note per delivery, a file
/// "deliveries-under-way/<delivery id>.json" holding where it builds ("folders"), its run, and
/// for each destination every place it may take there ("destinations"), so a start finds where a
/// delivery stopped part-way waits to be finished, and what a delivery put in place before its
/// record was saved: deliveries that overlap never write one file, and a note that does not read stays as it is
/// and costs no other. A note that names a folder Tessaly never delivered to is not followed.
/// Main thread, like the model; every call goes to the disk.
class DeliveryJournal {
public:
    explicit DeliveryJournal(TessalyCore::LocalStore store) : store_(std::move(store)) {}

    /// What a delivery under way puts where, so that a start after a kill between its putting a
    /// delivery in place and its record can record what it finds there.
    struct Delivery {
        /// One destination: its label and every place the delivery may take there.
        struct Destination {
            std::string label;
            std::vector<std::string> places{}; ///< content folders or archives; none for the cloud
            bool operator==(const Destination&) const = default;
        };
        std::string runId{}; ///< empty in notes that say only where the delivery builds
        std::string sentTo{};
        std::vector<Destination> destinations{};
        bool operator==(const Delivery&) const = default;
    };

    /// Notes that the delivery `id` builds in `folders` and puts `delivery` where it says, made
    /// with its folder in the store. Throws StoreError: invalidId for an id that is no plain file
    /// name ("", ".", "..", "/" or NUL in it); io.
    void begin(const std::string& id, const std::vector<std::string>& folders, const Delivery& delivery) const;
    /// A note of where the delivery `id` builds alone.
    void begin(const std::string& id, const std::vector<std::string>& folders) const {
        begin(id, folders, Delivery{});
    }
    /// Clears the note of `id`. Never throws: a note that stays is swept and cleared at the next
    /// start.
    void end(const std::string& id) const;

    /// One note that reads.
    struct Noted {
        std::string file; ///< relative to the root
        /// Where it builds, and every place its destinations may take (where a delivery it moved
        /// aside may go back).
        std::vector<std::filesystem::path> folders, places;
        std::string id{}; ///< the delivery's, from the note's name
        Delivery delivery{};
    };
    struct Notes {
        std::vector<std::filesystem::path> folders; ///< of every note that reads
        std::vector<std::string> files;             ///< the notes that read, relative to the root
        std::vector<TessalyCore::LocalStore::Unreadable> unreadable; ///< in name order
        std::vector<Noted> noted{};                  ///< every note that reads, in listing order
    };
    /// Every note left in the store. Never throws.
    Notes read() const;
    /// Clears the notes read that read; the others stay. Never throws.
    void clear(const Notes& notes) const;

    /// What a start may follow of the notes: only a folder Tessaly delivers to, one a
    /// destination's root holds (at or below it) or that holds a place a delivery record names.
    struct Followed {
        /// The notes' folders Tessaly delivers to: to be swept.
        std::vector<std::filesystem::path> folders;
        /// The places those notes recorded: where a delivery stopped part-way is finished.
        std::vector<std::filesystem::path> places;
        /// The notes that name only such folders: cleared once swept (clear(const Followed&)).
        std::vector<std::string> files;
        /// One line per folder a note names that Tessaly never delivered to: that folder is not
        /// swept and the note stays, for the engineer to hear at start.
        std::vector<std::string> lines;
    };
    /// Judges `notes` against the `destinations` (their roots expanded) and the `deliveries`
    /// recorded. Reads nothing.
    static Followed follow(const Notes& notes, const std::vector<TessalyCore::DeliveryDestination>& destinations,
                           const std::vector<TessalyCore::DeliveryRecord>& deliveries);
    /// Clears the notes `followed` settled; the others stay. Never throws.
    void clear(const Followed& followed) const;

private:
    TessalyCore::LocalStore store_;
};

} // namespace TessalyModel

#pragma once

#include "core/store/LocalStore.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace TessalyModel {

/// The folders deliveries under way build in, noted in the local store before a delivery writes
/// anything and cleared once it ends, so a start after a kill sweeps them of what the delivery
/// left even when its record was never saved. One note per delivery, a file
/// "deliveries-under-way/<delivery id>.json" holding {"folders": [...]}: deliveries that overlap
/// never write one file, and a note that does not read stays as it is and costs no other.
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

    struct Notes {
        std::vector<std::filesystem::path> folders; ///< of every note that reads
        std::vector<std::string> files;             ///< the notes that read, relative to the root
        std::vector<TessalyCore::LocalStore::Unreadable> unreadable; ///< in name order
        /// Each note that reads, by its delivery's id, with what it was to put where.
        struct Noted {
            std::string id;
            Delivery delivery;
        };
        std::vector<Noted> deliveries{};
    };
    /// Every note left in the store. Never throws.
    Notes read() const;
    /// Clears the notes read that read; the others stay. Never throws.
    void clear(const Notes& notes) const;

private:
    TessalyCore::LocalStore store_;
};

} // namespace TessalyModel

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

    /// Notes that the delivery `id` builds in `folders`, made with its folder in the store.
    /// Throws StoreError: invalidId for an id that is no plain file name ("", ".", "..", "/" or
    /// NUL in it); io.
    void begin(const std::string& id, const std::vector<std::string>& folders) const;
    /// Clears the note of `id`. Never throws: a note that stays is swept and cleared at the next
    /// start.
    void end(const std::string& id) const;

    struct Notes {
        std::vector<std::filesystem::path> folders; ///< of every note that reads
        std::vector<std::string> files;             ///< the notes that read, relative to the root
        std::vector<TessalyCore::LocalStore::Unreadable> unreadable; ///< in name order
    };
    /// Every note left in the store. Never throws.
    Notes read() const;
    /// Clears the notes read that read; the others stay. Never throws.
    void clear(const Notes& notes) const;

private:
    TessalyCore::LocalStore store_;
};

} // namespace TessalyModel

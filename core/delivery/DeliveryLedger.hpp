#pragma once

#include "core/delivery/PlacementRecord.hpp"
#include "support/files/FileDescriptor.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// The engineer's own record of the deliveries under way: one PlacementRecord a place, in a
/// private folder of the store, written and synced before a delivery's first change to its place
/// and removed once it is whole; recovery works from these alone, as a database from its log.
/// Beside it, one lock a place in the user's private lock folder, shared by the app and the road:
/// one delivery per place per user, which nothing planted in the place can hold. Any thread.
class DeliveryLedger {
public:
    /// Records in `folder` (made 0700), locks in `locks` (by default "places" in the user's
    /// private scratch folder).
    explicit DeliveryLedger(std::filesystem::path folder, std::filesystem::path locks = {});

    const std::filesystem::path& folder() const { return folder_; }

    /// A place held by this process until it ends. Its lock file stays: removed, a second delivery
    /// could lock a new file of the name while a third waits on the old one.
    using Hold = std::unique_ptr<Support::FileDescriptor>;
    /// Holds `place`. Throws DeliveryError::underWay while another delivery of this user holds it.
    Hold hold(const std::string& place) const;
    /// True while another delivery of this user holds `place`. Never throws.
    bool heldElsewhere(const std::string& place) const;

    /// Writes `record` whole and synced. Throws DeliveryError::fileSystem naming the record.
    void write(const PlacementRecord& record) const;
    /// The record of `place`, if any. Throws DeliveryError::fileSystem for one that does not read.
    std::optional<PlacementRecord> read(const std::string& place) const;
    /// Removes the record of `place`, synced. Never throws.
    void remove(const std::string& place) const;

    /// Every record kept, or why one does not read, in name order. Never throws.
    struct Entry {
        std::filesystem::path file;
        std::optional<PlacementRecord> record{};
        std::string error{};
    };
    std::vector<Entry> all() const;

    /// The name a place's record and lock go by: the SHA-256 of the place as the folders above it
    /// lead to it (links resolved), so that two ways of naming one place share one lock.
    static std::string keyOf(const std::string& place);

private:
    std::filesystem::path recordOf(const std::string& place) const;
    std::filesystem::path locks() const;

    std::filesystem::path folder_;
    std::filesystem::path locks_;
};

} // namespace TessalyCore

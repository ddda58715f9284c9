#pragma once

#include "support/files/FileDescriptor.hpp"
#include "support/files/StateFolder.hpp"
#include "support/files/StateRecords.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace TessalyCore {

/// The engineer's record of the hidden names print runs ask the DAW to export under: one small
/// file an export, in a folder of the user's own state (never in a run folder, where others may
/// write), written and synced before the DAW is asked. Whatever the DAW writes under a recorded
/// name, also after the run gave up on it or was killed, is removed as ours; nothing found under
/// a name of ours that was not recorded is ever removed. Any thread: a record's file is its lock.
class ExportTemporaries {
public:
    /// Records in `folder`, made (0700) when first needed and used only where it is this user's
    /// own, reached without a link and closed to others (Support::StateFolder::open).
    explicit ExportTemporaries(Support::StateFolder folder);

    /// "exports" in this user's state folder, beside the ledger of deliveries.
    static ExportTemporaries ofUser();

    /// One export's record, held by the run that noted it until it is settled or let go.
    class Noted {
    public:
        Noted(std::shared_ptr<Support::FileDescriptor> held, std::filesystem::path directory, std::string name,
              std::int64_t notedAt);
        const std::string& name() const { return name_; }

    private:
        friend class ExportTemporaries;
        std::shared_ptr<Support::FileDescriptor> held_;
        std::filesystem::path directory_;
        std::string name_;
        std::int64_t notedAt_;
    };

    /// Records that the DAW will be asked to export under `name` into `directory` (a full path),
    /// synced before it returns. Throws Support::SupportError naming the record's folder and why.
    Noted note(const std::filesystem::path& directory, const std::string& name) const;

    /// The DAW answered the export's request: what is still under its name goes, then its record.
    /// Never throws.
    void settle(Noted noted) const;

    /// The DAW left the request unanswered (it may still write): the record stays, let go, for
    /// carryOut() to finish. Never throws.
    static void letGo(Noted noted);

    /// Carries out every record no run holds: the exports under its name that are there now go,
    /// each proven ours (a regular file of this user, not a link, changed since the record was
    /// made). A record goes once something of its export was removed, or its run folder is gone
    /// from a folder that is there; one that does not read was cut short before its export was
    /// asked for, and goes; one another machine or user made stays untouched. Returns the files
    /// removed. Never throws.
    std::vector<std::filesystem::path> carryOut() const;

private:
    Support::StateRecords records_;
};

} // namespace TessalyCore

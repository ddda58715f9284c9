#pragma once

#include "core/delivery/DriveIdentity.hpp"
#include "support/coding/Field.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace TessalyCore {

/// What one delivery is about to do in its place, kept in the engineer's own ledger before its
/// first change there. Others write in a place, so what is found there is evidence, never an
/// instruction: a delivery stopped part-way is finished forward, or taken back to the delivery it
/// replaced, from this record alone. Compares by value.
struct PlacementRecord {
    /// One file: its name in the place (one plain entry) and its bytes' SHA-256, the only proof
    /// that a file found there is it.
    struct File {
        std::string name;
        std::string sha256;
        bool operator==(const File&) const = default;
        static constexpr auto fields() {
            using Support::Field;
            return std::tuple{Field{"name", &File::name}, Field{"sha256", &File::sha256}};
        }
    };

    /// The drive a folder is on (DriveIdentity::Drive).
    using Drive = DriveIdentity::Drive;

    std::string place;               ///< the content folder, as the engineer reads it
    std::string root;                ///< the destination's root (followed, as the engineer chose it)
    std::vector<std::string> levels{}; ///< the folders from the root down to the place, one plain name each
    std::string runId;                 ///< the run it brings
    std::string printedAt{};           ///< when that run was printed (its start), for words; empty in older records
    std::vector<File> placed{};        ///< what it brings, prints first, then their receipt documents
    File document{};                   ///< its "delivery.kelo", which goes in last
    std::vector<std::string> present{}; ///< names holding its very bytes before it began: never moved
    std::string replacedRunId{};      ///< the run whose delivery it replaces; empty for none
    std::string replacedPrintedAt{};  ///< when that run was printed, as its document says; empty where unknown
    std::vector<File> replaced{};     ///< that delivery's files it proved, which leave the place
    std::optional<File> replacedDocument{}; ///< that delivery's "delivery.kelo", which leaves first
    /// The temporary it makes in the place (a folder of its own, 0700), where its copies wait to go
    /// in and the replaced files wait to go for good: only the names above are ever taken from it.
    std::string staging;
    /// An archive's, on a drive that cannot exchange two names: the temporary beside it the
    /// replaced archive leaves to, and is read in, before the new one takes the free name; empty
    /// where none was needed.
    std::string aside{};
    bool madePlace = false; ///< the place did not exist: the delivery made it
    bool archive = false;   ///< an archive in the root: `placed` is it, `staging` a file beside it
    /// The drive of the deepest folder on the way to the place that opened when the record was
    /// written, and how deep it was (0 the root, one more a level; -1 a folder above the root):
    /// a place that does not open is taken for gone only where that drive is there. None in a
    /// record of an earlier version, whose place is then never taken for gone.
    std::optional<Drive> drive{};
    std::int64_t driveDepth = 0;
    /// Whether its temporary may be in the place: false from the record's first write until the
    /// temporary is made, and again once a take-back has put the place as it was and the
    /// temporary goes; absent in a record of an earlier version. A place holding neither the
    /// temporary nor any of the delivery's own bytes is what the delivery left only where this
    /// is false: otherwise it may be a copy of the drive, and the record stays.
    std::optional<bool> staged{};
    /// Whether the copies in its temporary are whole: false from the moment the temporary is made
    /// until every copy in it is written and synced, true after; absent in a record of an earlier
    /// version and before the temporary is made. While false, nothing in the place has moved: a
    /// stop then left the place as it was but for the temporary, which is all there is to undo.
    std::optional<bool> copied{};
    /// The machine ("/etc/machine-id") and the user (uid) whose ledger wrote it, which alone carries
    /// it out; absent in a record an earlier version wrote. DeliveryLedger sets them.
    std::optional<std::string> machine{};
    std::optional<std::int64_t> user{};

    bool operator==(const PlacementRecord&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using R = PlacementRecord;
        return std::tuple{Field{"place", &R::place},
                          Field{"root", &R::root},
                          Field{"levels", &R::levels},
                          Field{"runId", &R::runId},
                          Field{"printedAt", &R::printedAt, Presence::defaulted},
                          Field{"placed", &R::placed},
                          Field{"document", &R::document},
                          Field{"present", &R::present, Presence::defaulted},
                          Field{"replacedRunId", &R::replacedRunId, Presence::defaulted},
                          Field{"replacedPrintedAt", &R::replacedPrintedAt, Presence::defaulted},
                          Field{"replaced", &R::replaced, Presence::defaulted},
                          Field{"replacedDocument", &R::replacedDocument},
                          Field{"staging", &R::staging},
                          Field{"aside", &R::aside, Presence::defaulted},
                          Field{"madePlace", &R::madePlace, Presence::defaulted},
                          Field{"archive", &R::archive, Presence::defaulted},
                          Field{"drive", &R::drive},
                          Field{"driveDepth", &R::driveDepth, Presence::defaulted},
                          Field{"staged", &R::staged},
                          Field{"copied", &R::copied},
                          Field{"machine", &R::machine},
                          Field{"user", &R::user}};
    }
};

} // namespace TessalyCore

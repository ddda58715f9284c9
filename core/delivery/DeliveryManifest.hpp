#pragma once

#include "support/coding/Field.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace TessalyCore {

/// What a delivery into a folder that exists is about to do there, written into its staging
/// folder before it moves a file, so that a delivery stopped part-way is finished forward by the
/// next one into that place (or a start) and never left a mix of two runs: the new run's files
/// with their hashes, and the replaced delivery's files as they were judged. Compares by value.
struct DeliveryManifest {
    /// One file: its name in the place, its bytes' SHA-256, and for a replaced file which file it
    /// was when judged.
    struct File {
        std::string name;
        std::string sha256;
        std::int64_t device = 0, inode = 0;
        bool operator==(const File&) const = default;
        static constexpr auto fields() {
            using Support::Field, Support::Presence;
            return std::tuple{Field{"name", &File::name}, Field{"sha256", &File::sha256},
                              Field{"device", &File::device, Presence::defaulted},
                              Field{"inode", &File::inode, Presence::defaulted}};
        }
    };

    std::string runId;
    std::vector<File> placed;                   ///< the new files, prints first, in the order they go in
    File document;                              ///< the new "delivery.kelo", which goes in last
    std::vector<File> replaced{};               ///< the replaced delivery's proven files
    std::optional<File> replacedDocument{};     ///< its "delivery.kelo", which leaves first

    bool operator==(const DeliveryManifest&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using M = DeliveryManifest;
        return std::tuple{Field{"runId", &M::runId}, Field{"placed", &M::placed}, Field{"document", &M::document},
                          Field{"replaced", &M::replaced, Presence::defaulted},
                          Field{"replacedDocument", &M::replacedDocument}};
    }

    /// Its file's name in a staging folder.
    static constexpr const char* fileName = "manifest.json";

    /// Written whole and synced into the folder open as `staging`. Throws DeliveryError::fileSystem
    /// naming `shown`.
    void write(int staging, const std::string& shown) const;
    /// The manifest in the folder open as `staging`; nullopt when there is none or it does not
    /// read (a delivery stopped before it was written, which had moved nothing).
    static std::optional<DeliveryManifest> read(int staging);
};

} // namespace TessalyCore

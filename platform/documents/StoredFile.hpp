#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One uploaded file, identified by `id`. A plain value: any thread.
struct StoredFile {
    std::string id{};
    std::string publicPath{};
    std::optional<std::string> originalFilename{};
    std::string contentType{};
    std::string category{};
    std::int64_t sizeBytes = 0;
    std::string createdAt{}; ///< the server's text
    /// The SHA-256 of the stored bytes as the workspace states it; absent where it gives none.
    std::optional<std::string> sha256{};

    bool operator==(const StoredFile&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"id", &StoredFile::id},
                          Field{"public_path", &StoredFile::publicPath, Presence::defaulted},
                          Field{"original_filename", &StoredFile::originalFilename},
                          Field{"content_type", &StoredFile::contentType, Presence::defaulted},
                          Field{"category", &StoredFile::category, Presence::defaulted},
                          Field{"size_bytes", &StoredFile::sizeBytes, Presence::defaulted},
                          Field{"created_at", &StoredFile::createdAt, Presence::defaulted},
                          Field{"sha256", &StoredFile::sha256}};
    }
};

/// The file listing's answer. Decoded only.
struct FilesEnvelope {
    std::vector<StoredFile> files{};
    bool operator==(const FilesEnvelope&) const = default;
    static constexpr auto fields() { return std::tuple{Support::Field{"files", &FilesEnvelope::files}}; }
};

} // namespace KeloAPIKit

// Coded once, in StoredFile.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::StoredFile>;
extern template struct Support::RecordCoding<KeloAPIKit::FilesEnvelope>;

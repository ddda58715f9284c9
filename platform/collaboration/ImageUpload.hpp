/*
 * Describes an uploaded image as plain fields plus a table that ties wire keys to members. The
 * JSON functions work from that table, and fromJSON adds one step of its own for the public path.
 */
#pragma once

#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// The stored image a photo upload produced. Without "public_path" the image is served under
/// "/images/<id>/file". A plain value: any thread.
struct ImageUpload {
    std::string id;
    // Only fromJSON fills this from the id; a value built in code keeps it empty until it is set.
    std::string publicPath;
    std::string contentType = "application/octet-stream";
    std::int64_t sizeBytes = 0;
    // Under the defaulted equality, no name and an empty name are different.
    std::optional<std::string> originalFilename;

    bool operator==(const ImageUpload&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"id", &ImageUpload::id},
                          Field{"public_path", &ImageUpload::publicPath, Presence::defaulted},
                          Field{"content_type", &ImageUpload::contentType, Presence::defaulted},
                          Field{"size_bytes", &ImageUpload::sizeBytes, Presence::defaulted},
                          Field{"original_filename", &ImageUpload::originalFilename}};
    }
    nlohmann::ordered_json toJSON() const;
    static ImageUpload fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

} // namespace KeloAPIKit

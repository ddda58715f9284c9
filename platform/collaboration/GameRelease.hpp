/*
 * Describes downloadable game builds and the two list answers that carry them. A release keeps
 * separate field lists for reading and writing, and goes through its own fromJSON and toJSON
 * because its title can come from the slug. The answers are plain records with one required list
 * each.
 */
#pragma once

#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One downloadable build of a game for one platform. Without a title the slug stands in.
/// A plain value: any thread.
struct GameRelease {
    std::string slug;
    // Filled from the slug only by fromJSON; a release built in code keeps whatever title it was
    // given.
    std::string title;
    std::string platform;
    std::string version;
    // Stays nullopt when missing, whereas the plain strings here, slug aside, fall back to their
    // defaults.
    std::optional<std::string> minOS;
    /// Bytes of the download.
    std::int64_t sizeBytes = 0;
    /// Checksum of the download.
    std::string sha256;
    std::optional<std::string> bundleId;
    std::vector<std::string> launchArgs;
    std::optional<std::string> notes;
    std::string downloadUrl;
    /// Time stamps as the server sends them.
    std::string expiresAt;
    std::string publishedAt;

    /// slug|platform|version, unescaped.
    std::string id() const { return slug + "|" + platform + "|" + version; }

    // Compares every member and not just id(), so two releases with one id but different download
    // links are unequal.
    bool operator==(const GameRelease&) const = default;
    static constexpr bool hashed = true;
    /// Read in the order of the record's fields, written in the order of fields().
    static constexpr auto readOrder() {
        using Support::Field, Support::Presence;
        using T = GameRelease;
        // The slug is the one field that must be present. Order decides which fault is met first:
        // if min_os and sha256 both have the wrong type, min_os is the one reported, although it
        // is written after sha256.
        return std::tuple{Field{"slug", &T::slug},
                          Field{"title", &T::title, Presence::defaulted},
                          Field{"platform", &T::platform, Presence::defaulted},
                          Field{"version", &T::version, Presence::defaulted},
                          Field{"min_os", &T::minOS},
                          Field{"size_bytes", &T::sizeBytes, Presence::defaulted},
                          Field{"sha256", &T::sha256, Presence::defaulted},
                          Field{"bundle_id", &T::bundleId},
                          Field{"launch_args", &T::launchArgs, Presence::defaulted},
                          Field{"notes", &T::notes},
                          Field{"download_url", &T::downloadUrl, Presence::defaulted},
                          Field{"expires_at", &T::expiresAt, Presence::defaulted},
                          Field{"published_at", &T::publishedAt, Presence::defaulted}};
    }
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = GameRelease;
        // Lists the same thirteen keys as readOrder() in another order. A new member needs an
        // entry in both, or it is written without being read back, or the reverse.
        return std::tuple{Field{"slug", &T::slug},
                          Field{"title", &T::title, Presence::defaulted},
                          Field{"platform", &T::platform, Presence::defaulted},
                          Field{"version", &T::version, Presence::defaulted},
                          Field{"sha256", &T::sha256, Presence::defaulted},
                          Field{"notes", &T::notes},
                          Field{"min_os", &T::minOS},
                          Field{"size_bytes", &T::sizeBytes, Presence::defaulted},
                          Field{"bundle_id", &T::bundleId},
                          Field{"launch_args", &T::launchArgs, Presence::defaulted},
                          Field{"download_url", &T::downloadUrl, Presence::defaulted},
                          Field{"expires_at", &T::expiresAt, Presence::defaulted},
                          Field{"published_at", &T::publishedAt, Presence::defaulted}};
    }
    // The title goes out as held, so one taken from the slug is written like any other and reads
    // back equal.
    nlohmann::ordered_json toJSON() const;
    // Decodes the fields first, then replaces an absent title with the slug just read. `at` is the
    // place of the release in the whole document, so errors carry the full path.
    static GameRelease fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

// An empty "games" array is a valid, empty catalog; a missing or null one fails.
struct GamesCatalogResponse {
    std::vector<GameRelease> games;
    static constexpr auto fields() { return std::tuple{Support::Field{"games", &GamesCatalogResponse::games}}; }
};

// The list is a plain vector and not a lenient one, so a single release without a slug fails the
// whole answer.
struct GameReleasesResponse {
    std::vector<GameRelease> releases;
    static constexpr auto fields() { return std::tuple{Support::Field{"releases", &GameReleasesResponse::releases}}; }
};

} // namespace KeloAPIKit

// Coded once, in GameRelease.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::GamesCatalogResponse>;
extern template struct Support::RecordCoding<KeloAPIKit::GameReleasesResponse>;

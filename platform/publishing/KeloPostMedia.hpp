#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// A picture or other medium attached to a post, identified by `id` (wire key "media_id").
struct KeloPostMedia {
    std::string id;
    std::string kind = "image";
    std::string url;
    std::optional<std::string> mimeType;
    std::optional<std::int64_t> width, height;
    std::int64_t position = 0;

    bool operator==(const KeloPostMedia&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = KeloPostMedia;
        return std::tuple{Field{"media_id", &T::id, Presence::defaulted}, Field{"kind", &T::kind, Presence::defaulted},
                          Field{"url", &T::url, Presence::defaulted},    Field{"width", &T::width},
                          Field{"height", &T::height},                   Field{"position", &T::position, Presence::defaulted},
                          Field{"mime_type", &T::mimeType}};
    }
};

/// A medium to attach to a new post or an edit, by address.
struct KeloPostMediaRef {
    std::string url;
    std::string kind;
    std::optional<std::string> mimeType;

    bool operator==(const KeloPostMediaRef&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"url", &KeloPostMediaRef::url}, Field{"kind", &KeloPostMediaRef::kind},
                          Field{"mime_type", &KeloPostMediaRef::mimeType}};
    }
};

} // namespace KeloAPIKit

// Coded once, in KeloPostMedia.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::KeloPostMedia>;
extern template struct Support::RecordCoding<KeloAPIKit::KeloPostMediaRef>;

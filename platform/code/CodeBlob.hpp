#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <string>

namespace KeloAPIKit {

/// One file of an app's repository; every key required. A plain value; any thread.
struct CodeBlob {
    std::string path;
    std::int64_t size = 0; ///< bytes
    bool isBinary = false;
    bool tooLarge = false;
    std::string text;
    std::string language; ///< lower-case identifier such as "markdown"

    static constexpr auto fields() {
        return std::tuple{Support::Field{"path", &CodeBlob::path},         Support::Field{"size", &CodeBlob::size},
                          Support::Field{"text", &CodeBlob::text},         Support::Field{"language", &CodeBlob::language},
                          Support::Field{"is_binary", &CodeBlob::isBinary}, Support::Field{"too_large", &CodeBlob::tooLarge}};
    }

    bool operator==(const CodeBlob&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in CodeBlob.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::CodeBlob>;

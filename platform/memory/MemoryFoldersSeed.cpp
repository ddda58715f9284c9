/*
 * Decodes the stored folders and presentations from JSON text into typed records on first request
 * and hands out references to the kept result.
 */
#include "platform/memory/MemoryFoldersSeed.hpp"

#include "platform/foundation/KeloWire.hpp"
#include "platform/memory/MemorySeed.hpp"

#include <nlohmann/json.hpp>

namespace KeloAPIKit {

namespace {

template <typename T> T decodedFile(std::string_view file) {
    // Malformed JSON throws here, which leaves the caller's static uninitialised, so the next call
    // decodes again.
    return KeloWire::decode<T>(nlohmann::json::parse(memorySeedFiles().at(file)));
}

} // namespace

const std::vector<Folder>& MemoryFoldersSeed::folders() {
    static const std::vector<Folder> decoded = decodedFile<std::vector<Folder>>("folders.json");
    return decoded;
}

const std::vector<PresentationDetail>& MemoryFoldersSeed::presentations() {
    static const std::vector<PresentationDetail> decoded =
        decodedFile<std::vector<PresentationDetail>>("presentations.json");
    return decoded;
}

} // namespace KeloAPIKit

/*
 * Stores the manifest as JSON in the staging folder and reads it back, treating failure in
 * opposite ways: a failed write throws, so the caller cannot miss it, while a failed read yields
 * nullopt.
 */
#include "core/delivery/DeliveryManifest.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderWalk.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/files/AtomicFile.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace TessalyCore {
namespace {

// A manifest lists a run's files: small. The cap keeps a damaged one cheap.
constexpr std::size_t manifestLimit = 4u << 20;

} // namespace

void DeliveryManifest::write(int staging, const std::string& shown) const {
    try {
        Support::writeFileAtomically(FolderWalk::through(staging, fileName),
                                     Support::RecordCoder::write(*this).dump(), 0600);
    } catch (const std::exception& error) {
        throw DeliveryError::fileSystem(fmt::format("cannot deliver into '{}': {}", shown, error.what()));
    }
}

std::optional<DeliveryManifest> DeliveryManifest::read(int staging) {
    std::string text;
    // The result is tested just for success, and its digest is dropped; parsing works on the bytes
    // put in text.
    if (!ProvenCopy::digestAt(staging, fileName, &text, manifestLimit)) return std::nullopt;
    try {
        return Support::RecordCoder::read<DeliveryManifest>(Support::StrictJSON::parse(text, 16));
    } catch (const std::exception&) {
        // Malformed JSON, or JSON that does not fit the fields, ends the same way as no file.
        return std::nullopt;
    }
}

} // namespace TessalyCore

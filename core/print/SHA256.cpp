/*
 * Computes SHA-256 digests through OpenSSL and spells them as lower-case hexadecimal text. A
 * stream runs from the constructor through any number of updates to its finish, which readies the
 * same context for the next stream. The file digest feeds blocks through such an instance, while
 * the digest of bytes already in memory takes OpenSSL's one-shot call.
 */
#include "core/print/SHA256.hpp"

#include "core/print/RecordError.hpp"
#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFile.hpp"

#include <array>
#include <openssl/evp.h>
#include <stdexcept>

namespace TessalyCore {
namespace {

std::string hexText(const unsigned char* digest, unsigned int length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xa3 gives "a3", and a 32-byte digest gives 64 characters.
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0x0f];
    }
    return text;
}

} // namespace

// Owns the OpenSSL context; when the constructor throws, the unique_ptr member is already built
// and still frees it.
struct SHA256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

SHA256::SHA256() : context_(std::make_unique<Context>()) {
    // Failing here means OpenSSL itself is unusable (allocation, a provider missing).
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("OpenSSL cannot start a SHA-256 digest");
}

// Defined here because the unique_ptr needs the complete Context to delete it.
SHA256::~SHA256() = default;

bool SHA256::isDigestText(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void SHA256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("OpenSSL SHA-256 update failed");
}

std::string SHA256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalizing ends the context's stream, so it is initialized again at once; without that a
    // later update would fail.
    if (EVP_DigestFinal_ex(context_->md, digest, &length) != 1 ||
        EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("OpenSSL SHA-256 finish failed");
    return hexText(digest, length);
}

std::string SHA256::hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("OpenSSL SHA-256 failed");
    return hexText(digest, length);
}

std::string SHA256::hexOfFile(const std::filesystem::path& path) {
    SHA256 hasher;
    try {
        // Only a WAVError from reading is turned into a RecordError; an OpenSSL failure in the
        // update passes through as a runtime_error.
        ZuzaridiZid::WAVFile::readBlocks(path, [&hasher](std::string_view bytes) { hasher.update(bytes); });
    } catch (const ZuzaridiZid::WAVError& error) {
        // WAVFile words a failed read as "cannot read 'name': reason", the text hashing always gave.
        throw RecordError(RecordError::Kind::unreadable, error.description());
    }
    return hasher.finishHex();
}

std::string sha256Hex(std::string_view bytes) {
    return SHA256::hex(bytes);
}

} // namespace TessalyCore

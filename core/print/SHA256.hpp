#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace TessalyCore {

/// Incremental SHA-256 over OpenSSL's EVP interface. One instance hashes one stream; not
/// shared between threads. The digest text is 64 lower-case hexadecimal digits, two per byte
/// in digest order, with no separators.
class SHA256 {
public:
    SHA256();
    ~SHA256();
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;

    void update(std::string_view bytes);
    /// Ends the stream and returns its digest text; the instance then starts a new stream.
    std::string finishHex();

    /// Digest text of `bytes`. Pure: any thread.
    static std::string hex(std::string_view bytes);

    /// True for a digest text: exactly 64 characters, each 0-9 or a-f. Pure: any thread.
    static bool isDigestText(std::string_view text);

    /// Digest text of the file's complete bytes, read in fixed-size chunks so memory does not
    /// grow with the file. Throws RecordError(unreadable) naming the file and the reason.
    static std::string hexOfFile(const std::filesystem::path& path);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

/// The digest text of `bytes` (same as SHA256::hex).
std::string sha256Hex(std::string_view bytes);

} // namespace TessalyCore

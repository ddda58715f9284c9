/*
 * Packs a folder tree into a new zip through libzip, and reads one entry back out of an archive
 * that is already open. Packing goes in two stages: a recursive walk registers each folder and
 * regular file with the libzip handle, then closing the handle reads those files and writes the
 * archive. The packed folder must therefore stay unchanged until the close returns. Packing
 * reports failures by throwing, while reading answers nullopt.
 */
#include "core/delivery/ZipArchiver.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "support/files/FileDescriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

[[noreturn]] void fail(std::string reason) {
    throw DeliveryError::zipFailed(std::move(reason));
}

// Entries in name order, so the same folder always packs to the same listing.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    // The error_code overloads keep a listing failure out of the loop; checked after it, a failure
    // midway fails the pack instead of passing off a partial listing as whole.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    if (error) fail(fmt::format("cannot list '{}': {}", folder.string(), error.message()));
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

// `name` is the folder's path inside the archive and ends in a slash: packing /tmp/s/Part adds
// "Part/", then "Part/a.txt", then "Part/sub/" and what is below it.
void addFolder(zip_t* archive, const fs::path& folder, const std::string& name) {
    if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) fail(zip_strerror(archive));
    for (const auto& entry : sortedEntries(folder)) {
        const std::string entryName = name + entry.path().filename().string();
        std::error_code error;
        // Does not follow links, so a link to a folder cannot pull in files from outside or send
        // the recursion round in a loop.
        const auto status = entry.symlink_status(error);
        if (fs::is_directory(status)) {
            addFolder(archive, entry.path(), entryName + "/");
        } else if (fs::is_regular_file(status)) {
            zip_source_t* source = zip_source_file(archive, entry.path().c_str(), 0, -1);
            if (!source) fail(zip_strerror(archive));
            if (zip_file_add(archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
                // The archive owns the source only once the add succeeds; until then it is ours to
                // free.
                zip_source_free(source);
                fail(zip_strerror(archive));
            }
        }
        // Anything else (a link, a socket) is not part of a delivery and stays out.
    }
}

} // namespace

void ZipArchiver::pack(const fs::path& folder, const fs::path& archive) {
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        fail(reason);
    }
    try {
        addFolder(zip, folder, folder.filename().string() + "/");
    } catch (...) {
        zip_discard(zip);
        throw;
    }
    // libzip reads the sources and writes the archive only here.
    if (zip_close(zip) != 0) {
        // Copied first, as the text belongs to the handle, which a failed close leaves open and
        // the discard frees.
        std::string reason = zip_strerror(zip);
        zip_discard(zip);
        ::unlink(archive.c_str());
        fail(reason);
    }
    if (const Support::FileDescriptor written(::open(archive.c_str(), O_RDONLY | O_CLOEXEC)); written.valid())
        ::fsync(written.get());
}

std::optional<std::string> ZipArchiver::readEntry(int file, const std::string& name, std::size_t limit) {
    // libzip takes the descriptor it is given and closes it: it gets a copy.
    const int copy = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::nullopt;
    int code = 0;
    zip_t* zip = zip_fdopen(copy, 0, &code);
    if (!zip) {
        ::close(copy);
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    zip_stat_t facts;
    zip_stat_init(&facts);
    // The stated size is checked before memory is taken for it; an entry of exactly `limit` bytes
    // is still read.
    if (zip_stat(zip, name.c_str(), 0, &facts) == 0 && (facts.valid & ZIP_STAT_SIZE) && facts.size <= limit) {
        if (zip_file_t* entry = zip_fopen(zip, name.c_str(), 0)) {
            std::string text(static_cast<std::size_t>(facts.size), '\0');
            // A short or failed read leaves nullopt, whereas an empty entry gives an empty string.
            if (zip_fread(entry, text.data(), facts.size) == static_cast<zip_int64_t>(facts.size))
                bytes = std::move(text);
            zip_fclose(entry);
        }
    }
    zip_discard(zip);
    return bytes;
}

} // namespace TessalyCore

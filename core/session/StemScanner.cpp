#include "core/session/StemScanner.hpp"

#include "core/session/SessionError.hpp"
#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

constexpr double durationTolerance = 0.5; // seconds a stem may fall short of the longest

// The folder's whole path, from the root and without a trailing "/", so the engineer can tell
// which of several folders of the same name could not be read.
std::string wholePath(const fs::path& path) {
    std::error_code ignored;
    fs::path whole = fs::absolute(path, ignored);
    if (whole.empty()) whole = path;
    whole = whole.lexically_normal();
    return (whole.has_filename() || !whole.has_parent_path() ? whole : whole.parent_path()).string();
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// File names in the order a file browser shows them: case ignored, runs of digits by value,
// the rest by the user's locale. The POSIX locale (no LANG) would sort by code point, capitals
// first, which no browser does, so it gives way to the root collation.
class NaturalOrder {
public:
    NaturalOrder() {
        icu::Locale locale = icu::Locale::getDefault();
        if (locale.isBogus() || std::string_view(locale.getVariant()) == "POSIX")
            locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            collator_.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (collator_) collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }

    // Sorts entries by name; names the collation holds equal keep a fixed order by their bytes.
    void sort(std::vector<fs::path>& entries) const {
        struct Keyed {
            icu::UnicodeString key;
            std::string name;
            fs::path path;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(entries.size());
        for (auto& path : entries) {
            std::string name = path.filename().string();
            keyed.push_back({icu::UnicodeString::fromUTF8(name), std::move(name), std::move(path)});
        }
        std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            if (collator_) {
                UErrorCode status = U_ZERO_ERROR;
                const UCollationResult order = collator_->compare(a.key, b.key, status);
                if (U_SUCCESS(status) && order != UCOL_EQUAL) return order == UCOL_LESS;
            }
            return a.name < b.name;
        });
        entries.clear();
        for (auto& k : keyed)
            entries.push_back(std::move(k.path));
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

[[noreturn]] void unlistable(const fs::path& folder, const std::error_code& error) {
    throw SessionError(SessionError::Kind::unreadableFolder,
                       fmt::format("cannot list '{}': {}", wholePath(folder), error.message()));
}

std::vector<fs::path> allEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error) unlistable(folder, error);
    return entries;
}

bool hasStemExtension(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot != std::string::npos && dot > 0 &&
           StemScanner::stemExtensions().contains(asciiLowercased(fileName.substr(dot + 1)));
}

// The value that occurs most often; among equally frequent ones the largest.
std::optional<std::int64_t> majority(const std::vector<std::int64_t>& values) {
    std::map<std::int64_t, std::size_t> counts;
    for (std::int64_t v : values)
        ++counts[v];
    std::optional<std::int64_t> best;
    std::size_t bestCount = 0;
    for (const auto& [value, count] : counts)
        if (count >= bestCount) {
            best = value;
            bestCount = count;
        }
    return best;
}

// A FIFO, socket or device under a stem's name, itself or at the end of a link: its open can
// wait for a writer forever and its read need never end, so it is not opened at all. Told from
// the entry (lstat) and, for a link, its target; anything else goes on to the probe.
bool isSpecialFile(const fs::path& path) {
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    if (!error && fs::is_symlink(status)) status = fs::status(path, error);
    if (error) return false;
    switch (status.type()) {
    case fs::file_type::fifo:
    case fs::file_type::socket:
    case fs::file_type::block:
    case fs::file_type::character:
        return true;
    default:
        return false;
    }
}

constexpr std::size_t markersCap = 1 << 20; // bytes; a list of markers is a few kilobytes

// A recipe names its markers file, and a recipe can come from anyone: only a plain name of a
// file directly in the stems folder is read, so "../secret.csv" or "/etc/passwd" never reach
// the plan or the DAW's memory locations.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A markers file's bytes as read, or why they were not.
struct MarkersText {
    std::optional<std::string> text;
    std::optional<std::string> problem;
};


// The markers file `name` in `folder` as text, or why it was not read: links are not followed,
// anything but a regular file is refused unopened (a FIFO would hold the open), and a file
// over the cap is refused unread. A missing file is no problem: most folders have none.
MarkersText markersText(const fs::path& folder, const std::string& name) {
    MarkersText result;
    auto refuse = [&](std::string why) {
        result.problem = fmt::format("markers file '{}' not read: {}", Support::Text::repairedUTF8(name), why);
        return result;
    };
    if (!isPlainFileName(name)) return refuse("a recipe may name only a file directly in the stems folder");
    const Support::FileDescriptor directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (directory.get() < 0) return result;
    struct stat status {};
    if (::fstatat(directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return result;
        return refuse(std::strerror(errno));
    }
    if (S_ISLNK(status.st_mode)) return refuse("it is a link");
    if (!S_ISREG(status.st_mode)) return refuse("not a regular file");
    if (static_cast<std::uint64_t>(status.st_size) > markersCap) return refuse("larger than 1 MiB");
    const Support::FileDescriptor file{
        ::openat(directory.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW)};
    if (file.get() < 0) return refuse(errno == ELOOP ? "it is a link" : std::strerror(errno));
    // Swapped for something else between the look and the open: look again at what was opened.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return refuse("not a regular file");
    std::string text;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(std::strerror(errno));
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > markersCap) return refuse("larger than 1 MiB");
    }
    result.text = std::move(text);
    return result;
}

StemFile probed(const fs::path& path) {
    const std::string fileName = path.filename().string();
    const auto dot = fileName.rfind('.');
    // The name becomes a track name and display text, so bytes a file system allows but UTF-8
    // does not are repaired here; the path keeps them, as it must to open the file.
    StemFile stem{path, Support::Text::repairedUTF8(fileName.substr(0, dot)), std::nullopt, std::nullopt,
                  std::nullopt};
    if (isSpecialFile(path)) {
        stem.problem = std::string(StemFile::notARegularFile);
        return stem;
    }
    if (asciiLowercased(fileName.substr(dot + 1)).starts_with("aif")) {
        stem.problem = std::string(StemFile::aiffProblem);
        return stem;
    }
    try {
        const ZuzaridiZid::WAVFile::Probe probe = ZuzaridiZid::WAVFile::probe(path);
        stem.format = probe.format;
        stem.durationSeconds = probe.durationSeconds();
    } catch (const ZuzaridiZid::WAVError& error) {
        stem.problem = error.description();
    }
    return stem;
}

} // namespace

const std::set<std::string>& StemScanner::stemExtensions() {
    static const std::set<std::string> extensions{"wav", "wave", "aif", "aiff", "bwf"};
    return extensions;
}

StemInventory StemScanner::scan(const fs::path& givenFolder) {
    // Stem paths go to Pro Tools, which knows nothing of this process's working folder.
    std::error_code error;
    const fs::path folder = fs::absolute(givenFolder, error).lexically_normal();
    if (error) unlistable(givenFolder, error);
    std::vector<fs::path> entries = allEntries(folder);
    NaturalOrder().sort(entries);

    StemInventory inventory{folder, {}, std::nullopt, std::nullopt, {}};
    for (const fs::path& entry : entries) {
        const std::string fileName = entry.filename().string();
        // Our own temporaries are no one's stems and no news.
        if (Support::TemporaryName::isOurs(fileName)) continue;
        const bool hidden = fileName.starts_with(".");
        if (!hidden && hasStemExtension(fileName)) {
            inventory.files.push_back(probed(entry));
            continue;
        }
        // Passed over, but said: a stem the engineer expected must not go missing unnoticed.
        std::error_code ignored;
        if (fs::is_directory(entry, ignored))
            inventory.skipped.push_back({Support::Text::repairedUTF8(fileName), std::string(StemInventory::folderSkipped)});
        else if (hidden && hasStemExtension(fileName.substr(1)))
            inventory.skipped.push_back({Support::Text::repairedUTF8(fileName), std::string(StemInventory::hiddenSkipped)});
    }

    std::vector<std::int64_t> rates, depths;
    for (const StemFile& stem : inventory.files)
        if (stem.format) {
            rates.push_back(stem.format->sampleRate);
            depths.push_back(stem.format->bitDepth);
        }
    inventory.sampleRate = majority(rates);
    inventory.bitDepth = majority(depths);

    if (inventory.sampleRate) {
        for (StemFile& stem : inventory.files) {
            if (!stem.format) continue;
            if (stem.format->sampleRate != *inventory.sampleRate) {
                stem.problem =
                    fmt::format("{} Hz in a {} Hz pile", stem.format->sampleRate, *inventory.sampleRate);
                inventory.mismatches.push_back(stem);
            } else if (inventory.bitDepth && stem.format->bitDepth != *inventory.bitDepth) {
                stem.problem =
                    fmt::format("{}-bit in a {}-bit pile", stem.format->bitDepth, *inventory.bitDepth);
            }
        }
    }

    std::optional<double> longest;
    for (const StemFile& stem : inventory.files)
        if (stem.durationSeconds)
            longest = std::max(longest.value_or(*stem.durationSeconds), *stem.durationSeconds);
    for (StemFile& stem : inventory.files)
        if (stem.durationSeconds && !stem.problem && *longest - *stem.durationSeconds > durationTolerance)
            stem.problem =
                fmt::format("{:.1f} s shorter than the longest stem", *longest - *stem.durationSeconds);
    return inventory;
}

std::vector<std::pair<std::string, std::string>> StemScanner::markers(const fs::path& folder,
                                                                      const std::string& fileName) {
    return readMarkers(folder, fileName).pairs;
}

StemScanner::Markers StemScanner::readMarkers(const fs::path& folder, const std::string& fileName) {
    MarkersText read = markersText(folder, fileName);
    Markers markers{{}, std::move(read.problem)};
    if (!read.text) return markers;
    const std::string text = Support::Text::repairedUTF8(*read.text);

    auto trimmed = [](std::string_view field) {
        const auto first = field.find_first_not_of(" \t");
        if (first == std::string_view::npos) return std::string_view{};
        return field.substr(first, field.find_last_not_of(" \t") - first + 1);
    };
    std::vector<std::pair<std::string, std::string>>& pairs = markers.pairs;
    std::size_t found = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        const char separator = line.find('\t') != std::string_view::npos ? '\t' : ',';
        const auto cut = line.find(separator);
        if (cut == std::string_view::npos) continue;
        const std::string_view rest = line.substr(cut + 1);
        const std::string_view first = trimmed(line.substr(0, cut));
        const std::string_view second = trimmed(rest.substr(0, rest.find(separator)));
        if (first.empty() || second.empty()) continue;
        if (pairs.size() < markerLimit) pairs.emplace_back(first, second);
        ++found;
    }
    if (found > markerLimit)
        markers.problem = fmt::format("markers file '{}': {} of its {} markers left out, a session takes the first {}",
                                      Support::Text::repairedUTF8(fileName), found - markerLimit, found, markerLimit);
    return markers;
}

} // namespace TessalyCore

/*
 * Lists and reads a device's files by composing shell command lines and interpreting what they
 * print. A listing goes from the find and stat command through the line parser to entries, whose
 * paths are built from the folder asked for. The exit code and the parsed entries together decide
 * whether a listing counts as an answer or becomes an error.
 */
#include "platform/devices/ShellFileSource.hpp"

#include "platform/foundation/KeloError.hpp"
#include "support/text/Text.hpp"
#include "support/time/TimeText.hpp"

#include <charconv>
#include <chrono>

namespace KeloAPIKit {

namespace {

// The whole field must be a number that fits: "12x", an empty field and an overflowing value give
// nullopt. The plus sign is removed first because from_chars does not accept one.
std::optional<std::int64_t> integerField(std::string_view field) {
    if (field.starts_with('+')) field.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

// The modification time in seconds; nullopt when the field is not a number.
std::optional<double> secondsField(std::string_view field) {
    // "+-5" keeps its plus sign and so fails to parse, instead of passing as -5.
    if (field.starts_with('+') && !field.starts_with("+-")) field.remove_prefix(1);
    double seconds = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), seconds);
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return seconds;
}

// For parent "/srv", the line "regular file", "12", "1700000000", "./a.txt" (tabs between) becomes
// the entry "a.txt" at "/srv/a.txt" with size 12. Fewer than four fields or an empty name gives
// nullopt.
std::optional<DeviceFileEntry> entryOf(std::string_view line, const std::string& parent) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (fields.size() < 4) return std::nullopt;
    // The name is everything after the third tab, tabs in it included.
    std::string_view name = line.substr(static_cast<std::size_t>(fields[3].data() - line.data()));
    if (name.starts_with("./")) name.remove_prefix(2);
    if (name.empty()) return std::nullopt;
    DeviceFileEntry entry;
    entry.name = name;
    // A parent such as "/" already ends in the separator, and adding another would give "//name".
    entry.path = parent.ends_with('/') ? parent + entry.name : parent + "/" + entry.name;
    // GNU stat says "directory" and BSD stat "Directory", hence the lowercasing. A size that does
    // not parse is left unset and the entry stays.
    entry.isDirectory = Support::Text::lowercased(fields[0]) == "directory";
    if (!entry.isDirectory) entry.size = integerField(fields[1]);
    if (const auto seconds = secondsField(fields[2])) {
        // A date the clock cannot hold (a file touched to the year 2300) makes the line unreadable.
        entry.modified = Support::timeAfterEpoch(*seconds);
        if (!entry.modified) return std::nullopt;
    }
    return entry;
}

} // namespace

std::string ShellFileSource::listScript(const std::string& path, Device::Flavor flavor) {
    // GNU's --printf expands the backslash escapes itself and adds no line end, so the format
    // brings its own. The BSD string holds real tab characters, and BSD stat ends each line by
    // itself.
    const std::string stat = flavor == Device::Flavor::linux ? R"(stat --printf '%F\t%s\t%Y\t%n\n')"
                                                             : "stat -t %s -f '%HT\t%z\t%m\t%N'";
    // LC_ALL=C keeps the kind words in English, which the directory test depends on. Searching "."
    // after the cd yields the "./name" form that the parser strips, and -mindepth 1 leaves out the
    // folder itself.
    return "cd -- " + ShellScript::quote(path) + " && LC_ALL=C find . -mindepth 1 -maxdepth 1 -exec " + stat + " {} +";
}

std::vector<DeviceFileEntry> ShellFileSource::parseListing(std::string_view text, const std::string& parent) {
    std::vector<DeviceFileEntry> entries;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        // The last line may lack its line feed; the rest of the text is then consumed, which ends
        // the loop.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.empty()) continue;
        if (auto entry = entryOf(line, parent)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::string ShellFileSource::home() const {
    if (auto home = shell_->home()) return *home;
    throw KeloError::fabric(shell_->host() + " did not answer");
}

DeviceListing ShellFileSource::list(const std::string& path) const {
    const ShellResult result = shell_->run(listScript(path, flavor_));
    // Parsing comes before the exit code is judged: if one file vanishes while find runs, the
    // command may fail although the other entries are good. An empty folder exits with 0 and gives
    // an empty listing.
    std::vector<DeviceFileEntry> entries = parseListing(result.output, path);
    // A failed cd prints its complaint and no entry, which must not read as an empty folder.
    if (result.exitCode == 0 || !entries.empty()) return DeviceListing{path, std::move(entries), false};
    if (!result.transportNotes.empty()) throw KeloError::fabric(result.transportNotes);
    if (!result.output.empty()) throw KeloError::fabric(result.output);
    throw KeloError::fabric("cannot list " + path + " on " + shell_->host());
}

std::string ShellFileSource::read(const std::string& path, std::int64_t limit) const {
    // A limit of 0 or less becomes 1, since GNU head takes a negative count to mean all but the
    // last bytes.
    const std::int64_t count = std::max<std::int64_t>(limit, 1);
    const ShellResult result = shell_->run("head -c " + std::to_string(count) + " -- " + ShellScript::quote(path));
    // Cut output holds the runner's notice and the last bytes, not the first ones.
    if (result.exitCode != 0 || result.truncated) throw KeloError::fabric("cannot read " + path + " on " + shell_->host());
    return result.output;
}

} // namespace KeloAPIKit

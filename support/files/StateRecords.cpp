/*
 * Keeps each record as one JSON file, replaced by writing a hidden sibling and renaming it over
 * the final name, so whoever opens that name finds the old text or the new, not a mixture. Callers
 * open the folder first and pass its descriptor in, so reading, writing, removing and sweeping all
 * act on that same folder. write() and sweep() share a naming scheme: what unfinishedName() joins,
 * sweep() splits again to ask the caller whether the writer is gone. Nothing here locks; keeping
 * writers apart is the caller's part.
 */
#include "support/files/StateRecords.hpp"

#include "support/coding/StrictJSON.hpp"
#include "support/ids/MachineID.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Support {
namespace {

constexpr std::string_view suffix = ".json";
// What a record is written as before it is renamed over its name whole.
constexpr std::string_view unfinished = ".writing";

SupportError failed(const std::string& why) {
    return SupportError(SupportError::Kind::io, why);
}

// A key is one plain part of a name: what a sweep takes apart again.
bool plainKey(std::string_view key) {
    // The dot parts writer from key in an unfinished name: "a.b" as a key could equally be writer
    // "a" with key "b".
    return !key.empty() && key.find('.') == std::string_view::npos && key.find('/') == std::string_view::npos;
}

} // namespace

StateRecords::StateRecords(StateFolder folder, std::string most)
    : folder_(std::move(folder)), most_(std::move(most)) {}

const std::string& StateRecords::machine() {
    return MachineID::here();
}

std::int64_t StateRecords::user() {
    return static_cast<std::int64_t>(::geteuid());
}

std::optional<std::string> StateRecords::notOurs(const std::optional<std::string>& machine,
                                                 const std::optional<std::int64_t>& user) {
    if (!machine || !user)
        return std::string(
            "it was kept by an earlier version of Tessaly, which did not say on which machine and by "
            "whom");
    // Shown escaped: the record may have been planted, and its words reach a terminal.
    if (*machine != StateRecords::machine())
        return fmt::format("it was written on another machine ({})", Text::shown(*machine));
    // Compared only once the machine matches, since the same uid may be somebody else on another
    // machine.
    if (*user != StateRecords::user()) return fmt::format("it was written by another user (uid {})", *user);
    return std::nullopt;
}

std::string StateRecords::nameOf(const std::string& key) {
    return key + std::string(suffix);
}

std::optional<std::string> StateRecords::keyOf(const std::string& name) {
    // "a.json" gives "a"; a bare ".json" would leave an empty key, and ".a.json.writing" is still
    // being written, so both give nothing.
    if (name.size() <= suffix.size() || !name.ends_with(suffix) || name.starts_with(".")) return std::nullopt;
    return name.substr(0, name.size() - suffix.size());
}

std::string StateRecords::unfinishedName(const std::string& key, const std::string& writer) {
    return "." + (writer.empty() ? std::string() : writer + ".") + nameOf(key) + std::string(unfinished);
}

std::optional<std::string> StateRecords::read(const FileDescriptor& folder, const std::string& key) const {
    const std::string name = nameOf(key);
    // Without O_NONBLOCK, opening a pipe put at this name would wait for a writer; so it opens at
    // once and the file type check refuses it.
    const FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Only ENOENT means no record. A link at the name or a refused permission throws, so it is not
    // taken for a record that was never written.
    if (!file.valid() && errno == ENOENT) return std::nullopt;
    if (!file.valid()) throw failed(fmt::format("it cannot be opened ({})", std::strerror(errno)));
    return read(file);
}

std::string StateRecords::read(const FileDescriptor& file) const {
    struct stat facts {};
    if (::fstat(file.get(), &facts) != 0) throw failed(fmt::format("it cannot be opened ({})", std::strerror(errno)));
    if (!S_ISREG(facts.st_mode)) throw failed("it is not a file");
    // By its size alone: a damaged or planted record of gigabytes costs nothing to refuse.
    if (static_cast<std::size_t>(facts.st_size) > limit)
        throw failed(fmt::format("it holds {} bytes, more than any {} ({})", facts.st_size, most_, limit));
    std::string text(static_cast<std::size_t>(facts.st_size), '\0');
    std::size_t got = 0;
    // pread may give less than asked: of 5000 bytes, a first 4096 leaves 904 to fetch at offset
    // 4096. The descriptor's own offset is neither used nor moved.
    while (got < text.size()) {
        const ssize_t n = ::pread(file.get(), text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw failed(fmt::format("it cannot be read ({})", std::strerror(errno)));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // If the file shrank after fstat, this drops the zero bytes that were never filled.
    text.resize(got);
    return text;
}

nlohmann::json StateRecords::parse(const std::string& text) {
    // A record is a few levels deep: a deeper one is no record of ours.
    return StrictJSON::parse(text, 16);
}

SupportError StateRecords::unreadable(const std::exception& error) {
    // decoded() passes on whatever parsing or decoding threw, so bad syntax and a missing field
    // reach the caller as the same kind of error.
    return failed(fmt::format("it is no record this version reads ({})", error.what()));
}

void StateRecords::write(const FileDescriptor& folder, const std::string& key, std::string_view text,
                         const std::string& writer) const {
    const std::string name = nameOf(key), partial = unfinishedName(key, writer);
    // Never returns. The error comes in as a value because unlinkat may change errno before the
    // message is made.
    const auto refuse = [&](int error) {
        ::unlinkat(folder.get(), partial.c_str(), 0);
        throw failed(std::strerror(error));
    };
    {
        // O_TRUNC lets a leftover of the same name be reused without its old tail showing after a
        // shorter text.
        const FileDescriptor out(::openat(folder.get(), partial.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid()) refuse(errno);
        for (std::size_t put = 0; put < text.size();) {
            const ssize_t n = ::write(out.get(), text.data() + put, text.size() - put);
            if (n < 0 && errno == EINTR) continue;
            // A write of zero bytes sets no errno, so EIO stands in; going round again could loop
            // forever.
            if (n <= 0) refuse(n < 0 ? errno : EIO);
            put += static_cast<std::size_t>(n);
        }
        // Synced before the rename, or a crash could leave the final name on a file whose bytes
        // never reached the disk.
        if (::fsync(out.get()) != 0) refuse(errno);
    }
    if (::renameat(folder.get(), partial.c_str(), folder.get(), name.c_str()) != 0) refuse(errno);
    // The temporary has already taken the record's name, so there is nothing to unlink: a throw
    // here means the new text is in place but may not outlast a crash.
    if (::fsync(folder.get()) != 0) throw failed(std::strerror(errno));
}

bool StateRecords::remove(const FileDescriptor& folder, const std::string& key) const {
    if (::unlinkat(folder.get(), nameOf(key).c_str(), 0) != 0) {
        if (errno == ENOENT) return false;
        throw failed(std::strerror(errno));
    }
    ::fsync(folder.get());
    return true;
}

StateRecords::Held StateRecords::nothingToHold() {
    // The value is never looked at; sweep() only tests that the pointer is not null.
    return std::make_shared<const bool>(true);
}

void StateRecords::sweep(const FileDescriptor& folder,
                         const std::function<Held(const Unfinished&)>& quiet) const {
    const std::string ending = std::string(suffix) + std::string(unfinished);
    bool removed = false;
    for (const std::string& name : FileDescriptor::namesIn(folder.get())) {
        if (name.size() <= 1 + ending.size() || !name.starts_with(".") || !name.ends_with(ending)) continue;
        // ".w1.a.json.writing" has 18 characters, 13 of them the ending, so inner is the 4
        // characters "w1.a": writer "w1", key "a". Without a dot, inner is the key alone.
        const std::string inner = name.substr(1, name.size() - 1 - ending.size());
        const std::size_t dot = inner.find('.');
        Unfinished found{name, inner};
        if (dot != std::string::npos) found = Unfinished{name, inner.substr(dot + 1), inner.substr(0, dot)};
        // "x.y.z" would give the key "y.z", which no longer splits one way only, so such a file is
        // left alone.
        if (!plainKey(found.key) || (found.writer && !plainKey(*found.writer))) continue;
        try {
            // held must outlive the unlink: let go sooner, a writer could start on this name and
            // lose its file.
            const Held held = quiet(found);
            if (held && ::unlinkat(folder.get(), name.c_str(), 0) == 0) removed = true;
        } catch (const std::exception&) {
            // Its writer cannot be told: it stays.
        }
    }
    if (removed) ::fsync(folder.get());
}

std::optional<std::string> StateRecords::earlierIn(const fs::path& where, std::string_view words) const {
    const FileDescriptor fd(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    const auto names = FileDescriptor::namesIn(fd.get());
    // Counting through keyOf() leaves out temporaries and other files.
    const auto count = std::count_if(names.begin(), names.end(),
                                     [](const std::string& name) { return keyOf(name).has_value(); });
    if (count == 0) return std::nullopt;
    return fmt::format(fmt::runtime(words), fmt::arg("where", where.string()), fmt::arg("count", count),
                       fmt::arg("s", count == 1 ? "" : "s"),
                       fmt::arg("they", count == 1 ? "It is" : "They are"),
                       fmt::arg("them", count == 1 ? "it" : "them"), fmt::arg("here", path().string()));
}

} // namespace Support

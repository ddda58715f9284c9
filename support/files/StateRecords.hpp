#pragma once

#include "support/errors/SupportError.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/StateFolder.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace Support {

/// One kind of record kept in a folder of this user's state (the records of deliveries, the
/// notes of their outcomes, the notes of what a print left muted, the records of exports): each a
/// JSON file "<key>.json" that names the machine and user that wrote it, written whole and
/// synced, read within a size limit, and obeyed only by that user on that machine. Every
/// failure is a SupportError(io) with the reason alone, a clause that reads after the file's name
/// ("it is not a file"): the owner of the records names the file and says what is not done with
/// it. The folder is reached through StateFolder at each use and then used through its
/// descriptor. A value; any thread.
class StateRecords {
public:
    /// The largest record read, in bytes: a record lists the files of one delivery or the tracks
    /// of one session.
    static constexpr std::size_t limit = 1u << 20;

    /// The records in `folder`, any larger than limit being more than any `most` holds
    /// ("record of one delivery"), as the reason of its refusal says.
    StateRecords(StateFolder folder, std::string most);

    const StateFolder& folder() const { return folder_; }
    /// Where the records are, for words.
    std::filesystem::path path() const { return folder_.path(); }
    /// The folder open and checked as this user's own (StateFolder::open, whose SupportError(io)
    /// it throws).
    FileDescriptor open() const { return folder_.open(); }
    /// The file of the record kept under `key`, for words.
    std::filesystem::path fileOf(const std::string& key) const { return path() / nameOf(key); }

    /// This machine as records name it: "/etc/machine-id" (or D-Bus's copy), else its host name.
    static const std::string& machine();
    /// This user as records name it: the effective uid.
    static std::int64_t user();
    /// `record` naming this machine and user (its `machine` and `user`), as it is written.
    template <typename Record> static Record stamped(Record record) {
        record.machine = machine();
        record.user = user();
        return record;
    }
    /// Why a record naming `machine` and `user` is not this machine's and user's, or nothing: "it
    /// was kept by an earlier version of Tessaly, which did not say on which machine and by whom"
    /// (either absent), "it was written on another machine (<id>)" (shown escaped), "it was
    /// written by another user (uid <n>)".
    static std::optional<std::string> notOurs(const std::optional<std::string>& machine,
                                              const std::optional<std::int64_t>& user);
    template <typename Record> static std::optional<std::string> notOurs(const Record& record) {
        return notOurs(record.machine, record.user);
    }

    /// The name a record is kept under: "<key>.json".
    static std::string nameOf(const std::string& key);
    /// The key of a record's name; nothing for any other name (a hidden one, another ending).
    static std::optional<std::string> keyOf(const std::string& name);
    /// The name a write of the record `key` goes through before it takes its name: ".<key>.json.writing",
    /// or ".<writer>.<key>.json.writing" where the write is held by `writer` (the key of what its
    /// writer holds), so that a sweep can tell whether it is still being written.
    static std::string unfinishedName(const std::string& key, const std::string& writer = {});

    /// The bytes of the record kept under `key` in `folder` (this folder, open); nothing where
    /// none is. Opened without following a link or blocking, and refused by its size alone,
    /// unread, above limit. Throws SupportError(io): "it cannot be opened (<why>)", "it is not a
    /// file", "it holds <n> bytes, more than any <most> (<limit>)", "it cannot be read (<why>)".
    std::optional<std::string> read(const FileDescriptor& folder, const std::string& key) const;
    /// The bytes of the record open as `file`, from its start: for a record its reader holds
    /// (locked, say) between the look at it and the read. Refused by its size alone, unread,
    /// above limit. Throws SupportError(io): "it cannot be opened (<why>)" (where it cannot be
    /// looked at), "it is not a file", "it holds <n> bytes, more than any <most> (<limit>)", "it
    /// cannot be read (<why>)".
    std::string read(const FileDescriptor& file) const;
    /// `text` as a record, through `decode` (nlohmann::json to the record; throws any
    /// std::exception where the JSON is no such record). Throws SupportError(io): "it does not
    /// read (<why>)".
    template <typename Decode> static auto decoded(const std::string& text, const Decode& decode) {
        try {
            return decode(parse(text));
        } catch (const std::exception& error) {
            throw unreadable(error);
        }
    }

    /// Writes `text` as the record `key` in `folder` (this folder, open) whole and synced: under
    /// unfinishedName(key, writer), 0600 and no link followed, synced, renamed over its name, the
    /// folder synced; where a step fails the temporary goes. One writer a record at a time: the
    /// caller holds what keeps others off. Throws SupportError(io) with the file system's reason.
    void write(const FileDescriptor& folder, const std::string& key, std::string_view text,
               const std::string& writer = {}) const;
    /// Removes the record `key` from `folder`, synced. True where it was removed, false where none
    /// was there. Throws SupportError(io) with the file system's reason.
    bool remove(const FileDescriptor& folder, const std::string& key) const;

    /// A temporary a write cut short may have left: its name, the record's key and the key its
    /// writer held (none where it was written without one).
    struct Unfinished {
        std::string name;
        std::string key;
        std::optional<std::string> writer{};
    };
    /// What keeps a writer off a temporary while it is removed: empty where a writer may be
    /// writing it now, and it stays.
    using Held = std::shared_ptr<const void>;
    /// Something to hold where no writer needs keeping off (the whole folder is held, say).
    static Held nothingToHold();
    /// Removes from `folder` (this folder, open) each temporary a killed writer left, while
    /// `quiet` holds its writer off; one whose writer may be writing it now stays. Never throws.
    void sweep(const FileDescriptor& folder, const std::function<Held(const Unfinished&)>& quiet) const;

    /// What to say of the records an earlier version kept in `where` (a store's or an output
    /// folder's subfolder): `words` with "{where}", "{count}", "{s}" ("" or "s"), "{they}" ("It
    /// is" or "They are"), "{them}" ("it" or "them") and "{here}" (this folder) filled in; nothing
    /// where none is. Reads no record, only counts their names: what they say could be anyone's.
    /// Never throws.
    std::optional<std::string> earlierIn(const std::filesystem::path& where, std::string_view words) const;

private:
    static nlohmann::json parse(const std::string& text);
    static SupportError unreadable(const std::exception& error);

    StateFolder folder_;
    std::string most_;
};

} // namespace Support

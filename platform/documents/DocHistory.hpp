/*
 * Holds the records of a document's version history: the entries of the listings, the text of one
 * stored version and the result of a restore. Each record pairs its wire keys with its members in
 * `fields()`, the description its coding works from. The extern declarations at the end keep
 * including files from instantiating that coding implicitly, so a record added here needs a line
 * there and a matching one in DocHistory.cpp.
 */
#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One entry of a document's history, identified by `versionNo`.
struct DocHistoryEntry {
    std::int64_t versionNo = 0;
    std::optional<std::string> title{};
    std::optional<std::string> createdAt{};

    // Compares every member, so two entries with the same `versionNo` but different titles are
    // unequal; compare `versionNo` itself to ask whether they are the same version.
    bool operator==(const DocHistoryEntry&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        // Holds member pointers, not values. The wire key is spelled out beside each one, so
        // renaming a member leaves the JSON unchanged.
        return std::tuple{Field{"version_no", &DocHistoryEntry::versionNo},
                          Field{"title", &DocHistoryEntry::title},
                          Field{"created_at", &DocHistoryEntry::createdAt}};
    }
};

/// The history answer. Decoded only.
struct DocHistoryEnvelope {
    std::vector<DocHistoryEntry> versions{};
    bool operator==(const DocHistoryEnvelope&) const = default;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"versions", &DocHistoryEnvelope::versions}};
    }
};

/// One version in a version list, identified by `versionNo`.
struct DocVersionEntry {
    std::int64_t versionNo = 0;
    std::optional<std::string> title{};
    std::optional<std::string> createdAt{};
    // Optional so that an unreported length stays apart from 0, the length of an empty text.
    std::optional<std::int64_t> chars{}; ///< the length of that version's text
    bool isCurrent = false;

    bool operator==(const DocVersionEntry&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        // Only "is_current" is marked defaulted: an entry without that key reads as false, not
        // current.
        return std::tuple{
            Field{"version_no", &DocVersionEntry::versionNo}, Field{"title", &DocVersionEntry::title},
            Field{"created_at", &DocVersionEntry::createdAt}, Field{"chars", &DocVersionEntry::chars},
            Field{"is_current", &DocVersionEntry::isCurrent, Presence::defaulted}};
    }
};

/// The numbered versions of one document; `current` is the number of the current one.
struct DocVersions {
    std::string docId{};
    // Carried separately from each entry's `isCurrent`; nothing in this record makes the two
    // agree.
    std::int64_t current = 0;
    std::vector<DocVersionEntry> versions{};

    bool operator==(const DocVersions&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"doc_id", &DocVersions::docId}, Field{"current", &DocVersions::current},
                          Field{"versions", &DocVersions::versions}};
    }
};

/// One stored version with its text.
struct DocVersionSnapshot {
    std::string docId{};
    std::int64_t versionNo = 0;
    std::optional<std::string> title{};
    // A plain string, unlike the title: an empty text is held as "", while a version without a
    // title holds no value at all.
    std::string content{};

    bool operator==(const DocVersionSnapshot&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{
            Field{"doc_id", &DocVersionSnapshot::docId}, Field{"version_no", &DocVersionSnapshot::versionNo},
            Field{"title", &DocVersionSnapshot::title}, Field{"content", &DocVersionSnapshot::content}};
    }
};

/// The answer to restoring a version: which one came back, and the current version after it.
struct DocRestore {
    std::string docId{};
    std::optional<std::string> slug{};
    std::optional<std::string> title{};
    std::int64_t restoredVersion = 0;
    std::int64_t version = 0;

    bool operator==(const DocRestore&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        // Both version members have the same type, so pairing "restored_version" and "version"
        // with each other's member would still compile and silently swap the two numbers.
        return std::tuple{Field{"doc_id", &DocRestore::docId}, Field{"slug", &DocRestore::slug},
                          Field{"title", &DocRestore::title},
                          Field{"restored_version", &DocRestore::restoredVersion},
                          Field{"version", &DocRestore::version}};
    }
};

} // namespace KeloAPIKit

// Coded once, in DocHistory.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::DocHistoryEntry>;
// These declarations stand outside KeloAPIKit because an explicit instantiation must appear in a
// namespace that encloses its template, and they follow the records because `fields()` needs the
// complete types.
extern template struct Support::RecordCoding<KeloAPIKit::DocHistoryEnvelope>;
extern template struct Support::RecordCoding<KeloAPIKit::DocVersionEntry>;
extern template struct Support::RecordCoding<KeloAPIKit::DocVersions>;
extern template struct Support::RecordCoding<KeloAPIKit::DocVersionSnapshot>;
extern template struct Support::RecordCoding<KeloAPIKit::DocRestore>;

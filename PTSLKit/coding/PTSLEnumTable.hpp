#pragma once

#include "support/coding/CodingPath.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace PTSLKit {

/// One (raw value, name) pair of an enumeration's fixed lists.
struct PTSLEnumName {
    std::int64_t value;
    std::string_view name;
};

/// The two name tables of one scripting enumeration and the one reading and writing rule that
/// holds for all of them. Each enumeration builds its table once, on first use, from fixed
/// lists in static storage; afterwards the table is only read, from any thread, without a lock.
class PTSLEnumTable {
public:
    /// `typeName` names the enumeration in errors ("PTSLCommand"). `cases` holds one canonical
    /// name per case in declaration order; `accepted` every spelling that reading takes. The
    /// views must point at static storage.
    PTSLEnumTable(std::string_view typeName, std::span<const PTSLEnumName> cases,
                  std::span<const PTSLEnumName> accepted);
    PTSLEnumTable(const PTSLEnumTable&) = delete;
    PTSLEnumTable& operator=(const PTSLEnumTable&) = delete;

    std::string_view typeName() const noexcept { return typeName_; }
    /// Every case with its canonical name, in declaration order.
    std::span<const PTSLEnumName> cases() const noexcept { return cases_; }
    /// Number of spellings that reading accepts.
    std::size_t acceptedNameCount() const noexcept { return valuesByName_.size(); }

    bool hasCase(std::int64_t raw) const noexcept { return namesByValue_.contains(raw); }
    /// The canonical name of `raw`, or the decimal raw value when no case has it.
    std::string name(std::int64_t raw) const;
    /// The raw value an accepted spelling stands for; exact match, letter case included.
    std::optional<std::int64_t> valueForName(std::string_view name) const;

    /// The raw value of a case read from one JSON value: an accepted name, a JSON integer (or
    /// integral number), or text holding a decimal raw value. Throws PTSLJSONError: unknownValue
    /// with "unknown {type} number {n}" or "unknown {type} name {s}", wrongType for any other
    /// JSON value.
    std::int64_t read(const nlohmann::json& value, const Support::CodingPath& path) const;

private:
    std::string_view typeName_;
    std::span<const PTSLEnumName> cases_;
    std::unordered_map<std::int64_t, std::string_view> namesByValue_;
    std::unordered_map<std::string_view, std::int64_t> valuesByName_;
};

} // namespace PTSLKit

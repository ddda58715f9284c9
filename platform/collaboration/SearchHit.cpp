/*
 * Turns search results into JSON and back by way of one table that gives, for each kind, its wire
 * word and the keys its three texts sit under. Reading settles the kind first, and the row of that
 * kind then says which keys to fetch; writing goes through the same row. A kind coded on its own
 * uses the table too, but there an unknown word throws instead of leaving the kind empty.
 */
#include "platform/collaboration/SearchHit.hpp"

#include "support/coding/CodingError.hpp"
#include "support/coding/RecordCoder.hpp"

#include <array>

namespace KeloAPIKit {
namespace {

struct Row {
    std::string_view raw, id, title, detail;
};

// By kind, in declaration order: the wire word and the keys of id, title and detail.
constexpr std::array<Row, 6> rows{{
    {"doc", "id", "title", "snippet"},
    {"task", "task_id", "name", "status"},
    {"app", "app_id", "name", "description"},
    {"message", "conversation_id", "title", "snippet"},
    {"file", "file_id", "name", "content_type"},
    {"device", "device_id", "name", "platform"},
}};

// The enumerator's value is the index, so a new kind needs its row at the same position: file is 4
// and finds the row whose id key is "file_id".
const Row& rowOf(SearchHit::Kind kind) { return rows[static_cast<std::size_t>(kind)]; }

std::string textOrEmpty(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

std::string_view SearchHit::rawValue(Kind kind) { return rowOf(kind).raw; }

std::optional<SearchHit::Kind> SearchHit::kindFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].raw == raw) return static_cast<Kind>(i);
    return std::nullopt;
}

nlohmann::ordered_json SearchHit::toJSON() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (!kind) return object;
    const Row& row = rowOf(*kind);
    // Keys keep the order they are inserted in, so a task is written as kind, task_id, name,
    // status.
    object["kind"] = row.raw;
    object[row.id] = id;
    object[row.title] = title;
    object[row.detail] = detail;
    return object;
}

SearchHit SearchHit::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    using Support::CodingError;
    if (!json.is_object()) throw CodingError(CodingError::Kind::wrongType, at, CodingError::Expected::object);
    SearchHit hit;
    const auto found = json.find("kind");
    if (found == json.end() || found->is_null()) return hit;
    if (!found->is_string()) {
        // `at` is shared and constant, so a copy is extended to make the error point at the key
        // itself.
        Support::CodingPath path = at;
        path.push("kind");
        throw CodingError(CodingError::Kind::wrongType, path, CodingError::Expected::string);
    }
    hit.kind = kindFromRawValue(found->get<std::string>());
    // Without a row there are no keys to read the texts from.
    if (!hit.kind) return hit;
    const Row& row = rowOf(*hit.kind);
    hit.id = textOrEmpty(json, row.id);
    hit.title = textOrEmpty(json, row.title);
    hit.detail = textOrEmpty(json, row.detail);
    return hit;
}

} // namespace KeloAPIKit

nlohmann::json Support::ValueCoding<KeloAPIKit::SearchHit::Kind>::write(KeloAPIKit::SearchHit::Kind kind) {
    return std::string(KeloAPIKit::SearchHit::rawValue(kind));
}

KeloAPIKit::SearchHit::Kind Support::ValueCoding<KeloAPIKit::SearchHit::Kind>::read(const nlohmann::json& json,
                                                                                   const CodingPath& at) {
    if (!json.is_string()) throw CodingError(CodingError::Kind::wrongType, at, CodingError::Expected::string);
    if (const auto kind = KeloAPIKit::SearchHit::kindFromRawValue(json.get<std::string>())) return *kind;
    throw CodingError(CodingError::Kind::unknownValue, at, CodingError::Expected::string);
}

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::SearchEnvelope>;

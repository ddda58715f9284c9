/*
 * Turns the name and JSON text of one server-sent event into a typed frame. EventsFrame::parse
 * reads the JSON and hands it to the builder that the event name selects. The builders pull
 * members out through the lenient readers text, integer and counts, return nullopt when a member
 * they require is absent, and put a default in place of one they can do without. The accessors of
 * EventsChange apply the same typing rules later, when its hint is read.
 */
#include "platform/documents/EventsFrame.hpp"

#include "platform/documents/EventsEntity.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/CodingError.hpp"

namespace KeloAPIKit {
namespace {

// The typing rules of the stream: a member counts only with the right JSON type, and an
// integer only from a number inside the 64-bit range (the fraction dropped); anything else
// reads as absent.
std::optional<std::string> text(const JSONValue& data, std::string_view key) {
    const JSONValue* member = data.member(key);
    if (!member || !member->stringValue()) return std::nullopt;
    return *member->stringValue();
}

std::optional<std::int64_t> integer(const JSONValue& data, std::string_view key) {
    const JSONValue* member = data.member(key);
    return member ? member->intValue() : std::nullopt;
}

// Bad entries are skipped one by one and the rest kept: {"a": 2, "b": "x"} gives just a = 2. A
// member that is missing or no object gives an empty map, so callers can't tell it from an empty
// count.
std::map<std::string, std::int64_t> counts(const JSONValue& data, std::string_view key) {
    std::map<std::string, std::int64_t> result;
    const JSONValue* member = data.member(key);
    const JSONValue::Object* object = member ? member->objectValue() : nullptr;
    if (!object) return result;
    for (const auto& [name, value] : *object)
        if (const auto count = value.intValue()) result.emplace(name, *count);
    return result;
}

// Only `seq` is required: {"seq": 7} is a full greeting at 7 with empty texts, no unread items and
// no workspace counts.
std::optional<EventsFrame> hello(const JSONValue& data) {
    const auto seq = integer(data, "seq");
    if (!seq) return std::nullopt;
    return EventsFrame{EventsHello{*seq, text(data, "workspace").value_or(""),
                                   integer(data, "unread_count").value_or(0), counts(data, "by_workspace"),
                                   text(data, "server_time").value_or("")}};
}

std::optional<EventsFrame> change(const JSONValue& data) {
    const auto seq = integer(data, "seq");
    auto kind = text(data, "kind");
    auto entity = text(data, "entity");
    auto id = text(data, "id");
    // Only presence and type are checked, so an empty string passes as a kind, entity or id.
    if (!seq || !kind || !entity || !id) return std::nullopt;
    // The hint is taken as it comes, whatever its JSON type; the empty object stands in only when
    // no such member is found.
    const JSONValue* hint = data.member("hint");
    return EventsFrame{EventsChange{*seq, std::move(*kind), std::move(*entity), std::move(*id),
                                    text(data, "actor"), hint ? *hint : JSONValue(JSONValue::Object{})}};
}

// The member as a whole notification, read as its own JSON; nullopt when it is not one.
std::optional<KeloNotification> notificationRecord(const JSONValue* member) {
    // A null member is told apart early, so the usual "no record" case doesn't have to go through
    // a thrown exception.
    if (!member || member->kind() == JSONValue::Kind::null) return std::nullopt;
    try {
        // KeloWire decodes from nlohmann's type, so the member is written out as text and parsed
        // again. The failures are caught here because EventsFrame::parse calls the builders
        // outside its own try block: an exception let through would reach its caller and lose the
        // whole frame, not just the record.
        return KeloWire::decode<KeloNotification>(nlohmann::json::parse(member->encoded()));
    } catch (const Support::CodingError&) {
        return std::nullopt;
    } catch (const KeloError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<EventsFrame> notification(const JSONValue& data) {
    const auto seq = integer(data, "seq");
    auto kind = text(data, "kind");
    if (!seq || !kind) return std::nullopt;
    return EventsFrame{EventsNotification{*seq, std::move(*kind), text(data, "id").value_or(""),
                                          notificationRecord(data.member("notification")),
                                          integer(data, "unread_count").value_or(0),
                                          counts(data, "by_workspace")}};
}

// The requirement is turned round here: the reason must be present, while a missing `seq` becomes
// 0. A resync frame at 0 may therefore mean that no number was sent.
std::optional<EventsFrame> resync(const JSONValue& data) {
    auto reason = text(data, "reason");
    if (!reason) return std::nullopt;
    return EventsFrame{EventsResync{std::move(*reason), integer(data, "seq").value_or(0)}};
}

} // namespace

std::optional<std::int64_t> EventsChange::prNumber() const {
    const JSONValue* member = hint.member("pr_number");
    return member ? member->intValue() : std::nullopt;
}

std::optional<std::string> EventsChange::actorKind() const {
    // A value of the wrong type doesn't block the second key: {"actor_kind": 5, "created_by_kind":
    // "agent"} gives "agent". An empty string does, since it is still a string.
    if (auto kind = hintText("actor_kind")) return kind;
    return hintText("created_by_kind");
}

bool EventsChange::isCodeChange() const {
    return EventsEntity::codeEntities().contains(entity);
}

std::optional<std::string> EventsChange::hintText(std::string_view key) const {
    return text(hint, key);
}

std::optional<EventsFrame> EventsFrame::parse(std::string_view event, std::string_view data) {
    JSONValue json;
    try {
        json = JSONValue::parse(data);
    } catch (const KeloError&) {
        return std::nullopt;
    }
    // Event names are compared exactly, case included.
    if (event == "hello") return hello(json);
    if (event == "change") return change(json);
    if (event == "notification") return notification(json);
    if (event == "resync") return resync(json);
    return std::nullopt;
}

// A new frame type that carries a number needs its own line here, or it would answer nullopt as
// the unavailable frame does.
std::optional<std::int64_t> EventsFrame::seq() const {
    if (const auto* frame = std::get_if<EventsHello>(&value)) return frame->seq;
    if (const auto* frame = std::get_if<EventsChange>(&value)) return frame->seq;
    if (const auto* frame = std::get_if<EventsNotification>(&value)) return frame->seq;
    if (const auto* frame = std::get_if<EventsResync>(&value)) return frame->seq;
    return std::nullopt;
}

} // namespace KeloAPIKit

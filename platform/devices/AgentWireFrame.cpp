/*
 * Turns the JSON text of one stream event into a typed frame. The text is parsed, the known keys
 * are checked and sorted into maps by type, and the "type" word then picks the payload built from
 * those maps. A failed check or an unknown word gives no frame, so the caller can go on with the
 * next event.
 */
#include "platform/devices/AgentWireFrame.hpp"

#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

#include <array>
#include <map>

namespace KeloAPIKit {

namespace {

using Support::StrictJSON;

/// Every key a frame may carry, with its JSON type, whatever the frame's type.
enum class Type { string, boolean, integer };
// A payload key must be listed here, or it never reaches the maps and reads as absent. The check
// ignores what the frame needs: a delta with the text "hi" and a "url" of 5 is refused, though a
// delta does not use url.
const std::array<std::pair<const char*, Type>, 22> knownKeys{{
    {"text", Type::string},          {"id", Type::string},
    {"name", Type::string},          {"client_apply", Type::boolean},
    {"doc_id", Type::string},        {"title", Type::string},
    {"content", Type::string},       {"path", Type::string},
    {"message", Type::string},       {"verb", Type::string},
    {"slug", Type::string},          {"url", Type::string},
    {"app_id", Type::string},        {"public_url", Type::string},
    {"web_doc_id", Type::string},    {"suggested_name", Type::string},
    {"suggested_slug", Type::string}, {"prompt", Type::string},
    {"conversation_id", Type::string}, {"input_tokens", Type::integer},
    {"output_tokens", Type::integer}, {"strategy", Type::string},
}};

/// The frame's object once every known key has been checked: strings, flags and integers by key.
struct RawFrame {
    std::string type;
    // The transparent comparison lets a string_view be looked up without building a string.
    std::map<std::string, std::string, std::less<>> strings;
    std::map<std::string, bool, std::less<>> flags;
    std::map<std::string, std::int64_t, std::less<>> integers;

    /// Throws SupportError when a key has the wrong type.
    explicit RawFrame(const nlohmann::json& object) {
        // Read first and required, so an object without a type fails before its other keys are
        // looked at.
        type = StrictJSON::requiredString(object, "type");
        for (const auto& [key, kind] : knownKeys) {
            switch (kind) {
            case Type::string:
                // Only values that are present are stored, which lets the lookups below tell
                // absent from empty.
                if (auto value = StrictJSON::optionalString(object, key)) strings.emplace(key, std::move(*value));
                break;
            case Type::boolean:
                if (auto value = StrictJSON::optionalBoolean(object, key)) flags.emplace(key, *value);
                break;
            case Type::integer:
                // A count no int64 can hold is no count: absent, and the frame still reads.
                if (const nlohmann::json* value = StrictJSON::optionalMember(object, key);
                    value && !StrictJSON::outsideIntegerRange(*value))
                    integers.emplace(key, StrictJSON::integer(*value, key));
                break;
            }
        }
    }

    std::optional<std::string> optional(std::string_view key) const {
        const auto found = strings.find(key);
        return found == strings.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    // `missing` stands in only when there is no entry; a stored empty text is returned as it is.
    std::string text(std::string_view key, std::string_view missing = "") const {
        return optional(key).value_or(std::string(missing));
    }
    std::optional<std::int64_t> integer(std::string_view key) const {
        const auto found = integers.find(key);
        return found == integers.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
    }
};

// Expects keys already checked for type, so what remains is absence: it becomes an empty text, or
// nullopt where the payload field is optional.
std::optional<AgentWireFrame::Payload> payloadOf(const RawFrame& raw) {
    using F = AgentWireFrame;
    const std::string& type = raw.type;
    if (type == "delta") return F::Delta{raw.text("text")};
    if (type == "tool_call") {
        // An absent flag counts as false. A tool_call with id "a" and name "edit" becomes a
        // ToolCall; with client_apply true it becomes a ClientApply, which takes the document's
        // id, title and content and leaves the name out.
        const auto apply = raw.flags.find("client_apply");
        if (apply != raw.flags.end() && apply->second)
            return F::ClientApply{raw.text("id"), raw.text("doc_id"), raw.optional("title"), raw.text("content")};
        return F::ToolCall{raw.text("id"), raw.text("name")};
    }
    if (type == "progress") return F::Progress{raw.text("message")};
    if (type == "doc_ref")
        return DocRef{raw.text("id"),           raw.text("verb"),  raw.text("doc_id"),
                      raw.text("slug"),         raw.optional("title"), raw.text("url")};
    if (type == "app_ref")
        return AppRef{raw.text("app_id"), raw.text("name"), raw.optional("public_url"), raw.optional("web_doc_id")};
    if (type == "app_proposal")
        return AppProposal{raw.text("suggested_name"), raw.text("suggested_slug"), raw.text("prompt")};
    if (type == "app_ready")
        return AppReady{raw.text("app_id"), raw.text("name"), raw.optional("public_url"), raw.optional("web_doc_id")};
    if (type == "code_proposal") return CodeProposal{raw.text("path"), raw.text("content")};
    if (type == "conversation_id") return F::ConversationId{raw.text("conversation_id")};
    // The counts stay optional, so a missing count is not taken for 0, while a missing strategy
    // becomes the empty text.
    if (type == "done") return F::Done{raw.integer("input_tokens"), raw.integer("output_tokens"), raw.text("strategy")};
    // The one text with a fallback of its own, used when the error carries no message.
    if (type == "error") return F::Error{raw.text("message", "Unknown error")};
    // A type word not handled above is no failure; it gives no payload, and parse then gives no
    // frame.
    return std::nullopt;
}

} // namespace

std::optional<AgentWireFrame> AgentWireFrame::parse(std::string_view json) {
    try {
        const nlohmann::json object = StrictJSON::parse(json);
        // Valid JSON may still be an array or a bare number, which has no keys to read.
        if (!object.is_object()) return std::nullopt;
        // The constructor checks the whole object before a payload is chosen, so a frame is never
        // built from a partly checked one.
        auto payload = payloadOf(RawFrame(object));
        if (!payload) return std::nullopt;
        return AgentWireFrame{std::move(*payload)};
    } catch (const Support::SupportError&) {
        // Not JSON, not an object of the frame's shape: the frame is skipped, not the stream.
        return std::nullopt;
    }
}

} // namespace KeloAPIKit

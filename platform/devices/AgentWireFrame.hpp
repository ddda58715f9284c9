#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace KeloAPIKit {

/// A document the agent refers to or acted on.
struct DocRef {
    std::string id, verb, docId, slug;
    std::optional<std::string> title;
    std::string url;
    bool operator==(const DocRef&) const = default;
};

/// An app the agent refers to.
struct AppRef {
    std::string appId, name;
    std::optional<std::string> publicUrl, webDocId;
    bool operator==(const AppRef&) const = default;
};

/// The agent proposes to make an app.
struct AppProposal {
    std::string suggestedName, suggestedSlug, prompt;
    bool operator==(const AppProposal&) const = default;
};

/// An app has been made and is ready; AppRef's fields, but news of its own kind.
struct AppReady {
    std::string appId, name;
    std::optional<std::string> publicUrl, webDocId;
    bool operator==(const AppReady&) const = default;
};

/// Proposed content for a file.
struct CodeProposal {
    std::string path, content;
    bool operator==(const CodeProposal&) const = default;
};

/// One frame of an agent's answer, read from the JSON object one server-sent event carries.
/// A plain value compared by case and payload.
struct AgentWireFrame {
    /// The next piece of the answer text.
    struct Delta {
        std::string text;
        bool operator==(const Delta&) const = default;
    };
    struct ToolCall {
        std::string id, name;
        bool operator==(const ToolCall&) const = default;
    };
    /// A tool call the client carries out itself: `content` for the document `docId`.
    struct ClientApply {
        std::string id, docId;
        std::optional<std::string> title;
        std::string content;
        bool operator==(const ClientApply&) const = default;
    };
    struct Progress {
        std::string message;
        bool operator==(const Progress&) const = default;
    };
    /// The conversation this answer belongs to.
    struct ConversationId {
        std::string id;
        bool operator==(const ConversationId&) const = default;
    };
    /// The answer is complete.
    struct Done {
        std::optional<std::int64_t> inputTokens, outputTokens;
        std::string strategy;
        bool operator==(const Done&) const = default;
    };
    /// The agent failed; `message` is for the user.
    struct Error {
        std::string message;
        bool operator==(const Error&) const = default;
    };

    using Payload = std::variant<Delta, ToolCall, ClientApply, Progress, DocRef, AppRef, AppProposal, AppReady,
                                 CodeProposal, ConversationId, Done, Error>;
    Payload payload;

    bool operator==(const AgentWireFrame&) const = default;

    /// Done and Error end an answer.
    bool isTerminal() const {
        return std::holds_alternative<Done>(payload) || std::holds_alternative<Error>(payload);
    }

    /// The frame of one JSON object; nullopt when the bytes are not a JSON object, "type" is
    /// missing, not a string or unknown (compared exactly), or any known key holds a value of
    /// the wrong JSON type, whatever the frame's type. Null counts as a missing key; unknown
    /// keys are ignored. Pure: any thread.
    static std::optional<AgentWireFrame> parse(std::string_view json);
};

} // namespace KeloAPIKit

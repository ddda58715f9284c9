#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One message of an agent conversation; "user" marks the person's own.
struct AgentChatMessage {
    std::string role;
    std::string content;
    /// Attached images, one entry each, passed through; an empty list is written as [].
    std::optional<std::vector<std::string>> images;

    bool operator==(const AgentChatMessage&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"role", &AgentChatMessage::role}, Field{"content", &AgentChatMessage::content},
                          Field{"images", &AgentChatMessage::images}};
    }
};

/// Where in an app's code repository the person is.
struct RepoContext {
    std::string appId;
    std::optional<std::string> ref, currentPath, selection;

    bool operator==(const RepoContext&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"app_id", &RepoContext::appId}, Field{"ref", &RepoContext::ref},
                          Field{"current_path", &RepoContext::currentPath}, Field{"selection", &RepoContext::selection}};
    }
};

/// The page the person has open when asking. `keloMode` names the kind of client; it defaults
/// to "macos" when built, but is required when read.
struct IlkoPageContext {
    std::string path;
    std::string keloMode = "macos";
    std::optional<std::string> docId, docTitle;
    bool docDirty = false;
    std::optional<std::string> docContent;
    std::optional<RepoContext> repo;

    bool operator==(const IlkoPageContext&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        using T = IlkoPageContext;
        return std::tuple{Field{"path", &T::path},         Field{"kelo_mode", &T::keloMode},
                          Field{"doc_id", &T::docId},       Field{"doc_title", &T::docTitle},
                          Field{"doc_dirty", &T::docDirty}, Field{"doc_content", &T::docContent},
                          Field{"repo", &T::repo}};
    }
};

/// The body of one agent chat request: the conversation so far and what the turn is about.
struct AgentRequestBody {
    std::vector<AgentChatMessage> messages;
    std::optional<IlkoPageContext> pageContext;
    /// Continues the conversation an earlier stream announced.
    std::optional<std::string> conversationId;
    std::optional<std::string> workspaceContext;
    std::optional<std::string> appGenerationAppId;
    std::optional<std::string> strategy;
    std::optional<std::string> taskId;

    /// The body as sent: compact UTF-8 JSON with every "/" written as "\/", keys in field order.
    std::string bodyText() const;

    bool operator==(const AgentRequestBody&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        using T = AgentRequestBody;
        return std::tuple{Field{"messages", &T::messages},
                          Field{"strategy", &T::strategy},
                          Field{"page_context", &T::pageContext},
                          Field{"conversation_id", &T::conversationId},
                          Field{"workspace_context", &T::workspaceContext},
                          Field{"app_generation_app_id", &T::appGenerationAppId},
                          Field{"task_id", &T::taskId}};
    }
};

} // namespace KeloAPIKit

// Coded once, in AgentRequestBody.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::AgentChatMessage>;
extern template struct Support::RecordCoding<KeloAPIKit::RepoContext>;
extern template struct Support::RecordCoding<KeloAPIKit::IlkoPageContext>;
extern template struct Support::RecordCoding<KeloAPIKit::AgentRequestBody>;

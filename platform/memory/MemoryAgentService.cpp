/*
 * Answers a chat request with events played from a detached thread. `stream()` hands the receiver
 * back at once; the thread then checks the credentials, takes one turn of the shared state to
 * choose between rejection and playback, and pushes the frames into the channel. `echoScript()`
 * supplies the frames when the seed has no script. Each return path of the thread calls `finish()`
 * last.
 */
#include "platform/memory/MemoryAgentService.hpp"

#include "support/text/Text.hpp"

#include <thread>

namespace KeloAPIKit {

namespace {

// The script of a request without seeded frames: the persona's name and the user's last
// message, one delta per word, then the usage.
std::vector<AgentWireFrame> echoScript(const AgentRequestBody& body) {
    std::string content;
    for (auto message = body.messages.rbegin(); message != body.messages.rend(); ++message) {
        if (message->role == "user") {
            content = message->content;
            break;
        }
    }
    std::vector<AgentWireFrame> script;
    // For "hi there" the deltas are "Keloy:", " hi" and " there"; joined they give the text back,
    // with runs of spaces shrunk to one.
    const std::string text = "Keloy: " + content;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            std::string word = text.substr(start, end - start);
            script.push_back({AgentWireFrame::Delta{script.empty() ? word : " " + word}});
        }
        start = end + 1;
    }
    // Counted before the usage frame goes in, so only deltas count: "hi there" gives 3 words, and
    // 8 / 4 = 2 for its characters, rounded down.
    const auto words = static_cast<std::int64_t>(script.size());
    const auto characters = static_cast<std::int64_t>(Support::Text::graphemeCount(content));
    script.push_back({AgentWireFrame::Done{characters / 4, words, body.strategy.value_or("standard")}});
    return script;
}

} // namespace

MemoryAgentService::MemoryAgentService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), credentials_(std::move(credentials)) {}

MemoryAgentService::Events MemoryAgentService::stream(const AgentRequestBody& body) {
    auto [sink, events] = Support::Channel<AgentStreamEvent>::make();
    // The thread owns copies of the body and of both shared pointers, so it may outlive the
    // service; nothing joins it.
    std::thread([state = state_, credentials = credentials_, body, sink = std::move(sink)]() mutable {
        if (!credentials->load()) {
            sink.push({AgentRejection{AgentRejection::AuthExpired{}}});
            sink.finish();
            return;
        }
        struct Start {
            std::optional<AgentRejection> rejection;
            std::optional<std::string> conversationId;
            std::optional<std::vector<AgentWireFrame>> script;
        };
        // The turn only decides and copies. The pushes come after it has ended, so playing the
        // frames does not prolong it.
        const Start start = state->withTurn([&](MemoryState::Turn& turn) {
            if (turn.seed.agentRejection) return Start{turn.seed.agentRejection, std::nullopt, std::nullopt};
            turn.runtime.agentRuns.push_back(body);
            std::optional<std::string> conversation;
            if (!body.conversationId) conversation = turn.nextId("conv");
            return Start{std::nullopt, conversation, turn.seed.agentScript};
        });
        if (start.rejection) {
            sink.push({*start.rejection});
            sink.finish();
            return;
        }
        if (start.conversationId) sink.push({AgentWireFrame{AgentWireFrame::ConversationId{*start.conversationId}}});
        const std::stop_token stop = sink.stopToken();
        for (const AgentWireFrame& frame : start.script ? *start.script : echoScript(body)) {
            if (stop.stop_requested()) break;
            sink.push({frame});
            if (frame.isTerminal()) break;
        }
        sink.finish();
    }).detach();
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(events);
}

} // namespace KeloAPIKit

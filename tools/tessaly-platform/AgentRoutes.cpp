#include "tools/tessaly-platform/AgentRoutes.hpp"

#include "platform/foundation/AnswerDecoding.hpp"
#include "support/coding/RecordCoder.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace TessalyPlatform {
namespace {

using namespace KeloAPIKit;
using Json = nlohmann::json;

void putOptional(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

// One frame as the JSON object the agent's reader takes it from.
Json frameJSON(const AgentWireFrame& frame) {
    using F = AgentWireFrame;
    const F::Payload& payload = frame.payload;
    Json object;
    if (const auto* delta = std::get_if<F::Delta>(&payload)) {
        object = {{"type", "delta"}, {"text", delta->text}};
    } else if (const auto* tool = std::get_if<F::ToolCall>(&payload)) {
        object = {{"type", "tool_call"}, {"id", tool->id}, {"name", tool->name}};
    } else if (const auto* apply = std::get_if<F::ClientApply>(&payload)) {
        object = {{"type", "tool_call"},
                  {"client_apply", true},
                  {"id", apply->id},
                  {"doc_id", apply->docId},
                  {"content", apply->content}};
        putOptional(object, "title", apply->title);
    } else if (const auto* progress = std::get_if<F::Progress>(&payload)) {
        object = {{"type", "progress"}, {"message", progress->message}};
    } else if (const auto* doc = std::get_if<DocRef>(&payload)) {
        object = {{"type", "doc_ref"},    {"id", doc->id},     {"verb", doc->verb},
                  {"doc_id", doc->docId}, {"slug", doc->slug}, {"url", doc->url}};
        putOptional(object, "title", doc->title);
    } else if (const auto* app = std::get_if<AppRef>(&payload)) {
        object = {{"type", "app_ref"}, {"app_id", app->appId}, {"name", app->name}};
        putOptional(object, "public_url", app->publicUrl);
        putOptional(object, "web_doc_id", app->webDocId);
    } else if (const auto* proposal = std::get_if<AppProposal>(&payload)) {
        object = {{"type", "app_proposal"},
                  {"suggested_name", proposal->suggestedName},
                  {"suggested_slug", proposal->suggestedSlug},
                  {"prompt", proposal->prompt}};
    } else if (const auto* ready = std::get_if<AppReady>(&payload)) {
        object = {{"type", "app_ready"}, {"app_id", ready->appId}, {"name", ready->name}};
        putOptional(object, "public_url", ready->publicUrl);
        putOptional(object, "web_doc_id", ready->webDocId);
    } else if (const auto* code = std::get_if<CodeProposal>(&payload)) {
        object = {{"type", "code_proposal"}, {"path", code->path}, {"content", code->content}};
    } else if (const auto* conversation = std::get_if<F::ConversationId>(&payload)) {
        object = {{"type", "conversation_id"}, {"conversation_id", conversation->id}};
    } else if (const auto* done = std::get_if<F::Done>(&payload)) {
        object = {{"type", "done"}, {"strategy", done->strategy}};
        if (done->inputTokens) object["input_tokens"] = *done->inputTokens;
        if (done->outputTokens) object["output_tokens"] = *done->outputTokens;
    } else {
        object = {{"type", "error"}, {"message", std::get<F::Error>(payload).message}};
    }
    return object;
}

std::string frameText(const AgentWireFrame& frame) {
    std::string text = "data: " + frameJSON(frame).dump() + "\n\n";
    if (frame.isTerminal()) text += "data: [DONE]\n\n";
    return text;
}

Reply refusalOf(const AgentRejection& rejection) {
    if (const auto* http = std::get_if<AgentRejection::HTTP>(&rejection.reason))
        return refusal(http->status, "agent_refused");
    if (const auto* transport = std::get_if<AgentRejection::Transport>(&rejection.reason))
        return refusal(502, transport->message);
    return refusal(401, "unauthorized");
}

// An answer under way: its events and the first one, read before the head went out.
struct Answer {
    AgentService::Events events;
    std::optional<AgentStreamEvent> first;
};

// The next event, waiting a heartbeat at a time; nullopt when the answer ends or the server
// stops, and `idle` (when given) after each heartbeat without one, which may end the wait by
// answering false.
std::optional<AgentStreamEvent> nextEvent(AgentService::Events& events, const AgentServices& services,
                                          const std::function<bool()>& idle) {
    for (;;) {
        try {
            return events.next(services.nextBeat());
        } catch (const std::system_error& failure) {
            if (failure.code() != std::errc::operation_canceled || services.stopping()) return std::nullopt;
            if (idle && !idle()) return std::nullopt;
        }
    }
}

// Writes the answer's frames as they come; false once the reader has hung up.
bool playAnswer(const std::shared_ptr<Answer>& answer, const AgentServices& services,
                httplib::DataSink& sink) {
    static constexpr std::string_view beat = ": beat\n\n";
    bool readerGone = false;
    const auto stillThere = [&] {
        readerGone = !sink.write(beat.data(), beat.size());
        return !readerGone;
    };
    std::optional<AgentStreamEvent> event = std::exchange(answer->first, std::nullopt);
    for (;;) {
        if (!event) {
            try {
                event = nextEvent(answer->events, services, stillThere);
            } catch (const std::exception&) {
                // The agent's producer broke off: the answer ends unfinished.
            }
        }
        if (readerGone) return false;
        const auto* frame = event ? std::get_if<AgentWireFrame>(&event->event) : nullptr;
        // A rejection or an interruption midway leaves the answer without its end, as a
        // connection that broke would.
        if (!frame) break;
        const std::string text = frameText(*frame);
        if (!sink.write(text.data(), text.size())) return false;
        if (frame->isTerminal()) break;
        event.reset();
    }
    sink.done();
    return true;
}

} // namespace

void addAgentRoutes(httplib::Server& server, const Serve& serve, AgentServices services) {
    constexpr bool gated = true;
    server.Post(
        "/api/chat/ilko/agent", [serve, services](const httplib::Request& in, httplib::Response& out) {
            std::shared_ptr<Answer> answer;
            // The bearer check, the body and a refusal before the first frame go through the common
            // handler; only an answer that began becomes a stream.
            serve(gated, [&](const Call& call) {
                const auto body = Support::RecordCoder::read<AgentRequestBody>(call.body(), platformCoding);
                auto events = services.agent->stream(body);
                auto first = nextEvent(events, services, nullptr);
                if (first)
                    if (const auto* rejection = std::get_if<AgentRejection>(&first->event))
                        return refusalOf(*rejection);
                answer = std::make_shared<Answer>(Answer{std::move(events), std::move(first)});
                return Reply{};
            })(in, out);
            if (!answer) return;
            out.headers.erase("Content-Type");
            out.set_header("Cache-Control", "no-cache");
            // false closes the connection at once, which also drops the answer and so stops the agent.
            const auto play = [answer, services](std::size_t, httplib::DataSink& sink) {
                return playAnswer(answer, services, sink);
            };
            out.set_chunked_content_provider("text/event-stream", play);
        });
}

} // namespace TessalyPlatform

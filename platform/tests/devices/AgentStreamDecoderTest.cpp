/*
 * Checks how the data of one agent stream event becomes a wire frame, and how a whole answer, from
 * HTTP status through its data to its end, becomes the events a consumer sees. Decoding is pinned
 * by a table from data text to payload. Playing is driven through two callbacks: the decoder pulls
 * data from a reader until the answer ends, and pushes events to a consumer that can say it has
 * had enough. The `play` helper supplies both from a deque, while the stop test calls the decoder
 * itself because it needs a live stop token.
 */
#include "platform/devices/AgentStreamDecoder.hpp"

#include "platform/foundation/KeloError.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

using namespace KeloAPIKit;
using F = AgentWireFrame;

namespace {

// Wraps a payload as the decoder delivers it, so that the expected event lists below can be
// written as plain payloads.
AgentStreamEvent frame(F::Payload payload) {
    return AgentStreamEvent{AgentWireFrame{std::move(payload)}};
}
// Expected last where reading stops before a terminal frame. A cancelled read and a refused status
// end an answer without it.
const AgentStreamEvent interrupted{AgentStreamEvent::Interrupted{}};

/// One answer's event data, played through the decoder; `ending` is what happens after the
/// last data: nothing (the body ends) or a thrown failure.
std::vector<AgentStreamEvent> play(int status, std::deque<std::string> data,
                                   std::function<void()> ending = [] {}, std::size_t consumerLeavesAfter = 1000) {
    std::vector<AgentStreamEvent> events;
    std::size_t read = 0;
    AgentStreamDecoder::play(
        status,
        [&]() -> std::optional<std::string> {
            ++read;
            // `ending` runs only once the deque is empty. If it returns, nullopt tells the decoder
            // that the body is over; if it throws, the exception leaves through the decoder's own
            // read, as a failing connection would.
            if (data.empty()) {
                ending();
                return std::nullopt;
            }
            std::string next = std::move(data.front());
            data.pop_front();
            return next;
        },
        [&](const AgentStreamEvent& event) {
            events.push_back(event);
            // The event is stored before the count is compared, so a limit of 1 keeps exactly one
            // event. The default of 1000 lies above what the tables here produce, so the consumer
            // then stays to the end.
            return events.size() < consumerLeavesAfter;
        },
        std::stop_token());
    return events;
}

} // namespace

TEST(AgentWireFrame, DecodesEveryFrameType) {
    struct Case {
        const char* name;
        std::string data;
        // Empty for data that must not decode at all, which differs from data that decodes to an
        // error frame.
        std::optional<F::Payload> payload;
    };
    // A tool call becomes ClientApply only when client_apply is true; absent, false or null gives
    // ToolCall, and doc_id and content are dropped. Missing texts become "", but a missing title
    // stays unset. Counts have three outcomes: 3.0 is taken as 3, 1.5 fails the whole frame, and
    // 1e30 or 18446744073709551616 leave the count unset while the frame survives. A known key of
    // the wrong type fails the frame even where its type has no use for it, as input_tokens "12"
    // does in a delta.
    const Case cases[] = {
        {"[DONE]", "[DONE]", F::Done{}},
        {"[DONE] in lower case", "[done]", std::nullopt},
        {"[DONE] after a blank", " [DONE]", std::nullopt},
        {"delta", R"({"type":"delta","text":"Hel"})", F::Delta{"Hel"}},
        {"delta without text", R"({"type":"delta"})", F::Delta{""}},
        {"delta with null text", R"({"type":"delta","text":null})", F::Delta{""}},
        {"tool call", R"({"type":"tool_call","id":"t1","name":"search","doc_id":"d","content":"c"})",
         F::ToolCall{"t1", "search"}},
        {"tool call, client_apply false", R"({"type":"tool_call","id":"t1","client_apply":false,"doc_id":"d"})",
         F::ToolCall{"t1", ""}},
        {"tool call, client_apply null", R"({"type":"tool_call","id":"t1","client_apply":null})",
         F::ToolCall{"t1", ""}},
        {"client apply", R"({"type":"tool_call","id":"t2","client_apply":true,"doc_id":"d9","content":"# Notes"})",
         F::ClientApply{"t2", "d9", std::nullopt, "# Notes"}},
        {"client apply with title",
         R"({"type":"tool_call","client_apply":true,"title":"Mix notes","name":"ignored"})",
         F::ClientApply{"", "", "Mix notes", ""}},
        {"progress", R"({"type":"progress","message":"Reading the session"})", F::Progress{"Reading the session"}},
        {"doc ref", R"({"type":"doc_ref","id":"r","verb":"updated","doc_id":"d","slug":"s","url":"/d/s"})",
         DocRef{"r", "updated", "d", "s", std::nullopt, "/d/s"}},
        {"doc ref with title", R"({"type":"doc_ref","title":"Spec"})", DocRef{"", "", "", "", "Spec", ""}},
        {"app ref", R"({"type":"app_ref","app_id":"a","name":"Timer","public_url":"https://x"})",
         AppRef{"a", "Timer", "https://x", std::nullopt}},
        {"app proposal", R"({"type":"app_proposal","suggested_name":"Timer","suggested_slug":"timer","prompt":"p"})",
         AppProposal{"Timer", "timer", "p"}},
        {"app ready", R"({"type":"app_ready","app_id":"a","name":"Timer","web_doc_id":"w"})",
         AppReady{"a", "Timer", std::nullopt, "w"}},
        {"code proposal", R"({"type":"code_proposal","path":"src/a.ts","content":"x\ny"})",
         CodeProposal{"src/a.ts", "x\ny"}},
        {"conversation id", R"({"type":"conversation_id","conversation_id":"c42"})", F::ConversationId{"c42"}},
        {"done", R"({"type":"done","input_tokens":12,"output_tokens":3.0,"strategy":"fast"})",
         F::Done{12, 3, "fast"}},
        {"done without counts", R"({"type":"done"})", F::Done{}},
        {"done with counts beyond 64 bits",
         R"({"type":"done","input_tokens":1e30,"output_tokens":18446744073709551616,"strategy":"fast"})",
         F::Done{std::nullopt, std::nullopt, "fast"}},
        {"error", R"({"type":"error","message":"Quota reached"})", F::Error{"Quota reached"}},
        {"error without message", R"({"type":"error"})", F::Error{"Unknown error"}},
        {"unknown keys are ignored", R"({"type":"delta","text":"a","extra":[1,{}]})", F::Delta{"a"}},
        {"type in another case", R"({"type":"Delta","text":"a"})", std::nullopt},
        {"unknown type", R"({"type":"thinking"})", std::nullopt},
        {"no type", R"({"text":"a"})", std::nullopt},
        {"type not a string", R"({"type":1})", std::nullopt},
        {"a known key of the wrong type", R"({"type":"delta","text":"a","input_tokens":"12"})", std::nullopt},
        {"a fractional count", R"({"type":"done","input_tokens":1.5})", std::nullopt},
        {"a flag of the wrong type", R"({"type":"tool_call","client_apply":"yes"})", std::nullopt},
        {"not an object", R"(["delta"])", std::nullopt},
        {"not JSON", "{\"type\":\"delta\"", std::nullopt},
        {"a JSON object spread over data lines", "{\"type\":\"delta\",\n\"text\":\"joined\"}", F::Delta{"joined"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AgentWireFrame> decoded = AgentStreamDecoder::decode(c.data);
        // The assertion leaves the test when only one side holds a value, because the comparison
        // below dereferences the expected payload as soon as something was decoded.
        ASSERT_EQ(decoded.has_value(), c.payload.has_value());
        if (decoded) {
            EXPECT_EQ(decoded->payload, *c.payload);
        }
    }
    // Done and error are the frames that end an answer; the decoder stops reading after either, as
    // the next test shows.
    EXPECT_TRUE((AgentWireFrame{F::Done{}}.isTerminal()));
    EXPECT_TRUE((AgentWireFrame{F::Error{"x"}}.isTerminal()));
    EXPECT_FALSE((AgentWireFrame{F::Delta{"x"}}.isTerminal()));
}

// A logic_error as the ending is a tripwire: it is thrown only if the reader is asked again after
// the last data, which must not happen once a terminal frame or a refused status has settled the
// answer.
TEST(AgentStreamDecoder, PlaysAnAnswerToItsEnd) {
    const std::string delta1 = R"({"type":"delta","text":"Hel"})";
    const std::string delta2 = R"({"type":"delta","text":"lo"})";
    // Copies the failure into the callable and throws it with its own type. That matters because
    // the decoder words a KeloError and a plain runtime_error differently, the latter with
    // "Connection failed: " in front.
    const auto throwing = [](auto failure) { return [failure] { throw failure; }; };
    struct Case {
        const char* name;
        int status;
        std::deque<std::string> data;
        std::function<void()> ending;
        std::vector<AgentStreamEvent> events;
    };
    // Statuses 200 and 206 are read. 401 gives AuthExpired, and 503 and 0 give HTTP with the
    // number; these three deliver one event and leave the body alone. A failure while reading
    // gives a transport rejection followed by the interruption, but a cancelled read adds neither,
    // so only the frames before it remain.
    const Case cases[] = {
        {"done ends the answer; what follows is not read", 200, {delta1, "[DONE]", delta2}, throwing(std::logic_error("read on")),
         {frame(F::Delta{"Hel"}), frame(F::Done{})}},
        {"an error frame ends it too", 200, {delta1, R"({"type":"error"})", delta2}, [] {},
         {frame(F::Delta{"Hel"}), frame(F::Error{"Unknown error"})}},
        {"frames that do not decode are skipped", 200,
         {"not json", R"({"type":"Delta"})", delta2, R"({"type":"done","strategy":"s"})"}, [] {},
         {frame(F::Delta{"lo"}), frame(F::Done{std::nullopt, std::nullopt, "s"})}},
        {"a body that ends early is interrupted", 200, {delta1, delta2}, [] {},
         {frame(F::Delta{"Hel"}), frame(F::Delta{"lo"}), interrupted}},
        {"a dropped connection", 200, {delta1}, throwing(KeloError::offline()),
         {frame(F::Delta{"Hel"}), AgentStreamEvent{AgentRejection{AgentRejection::Transport{"You're offline."}}},
          interrupted}},
        {"a failure of another kind", 206, {}, throwing(std::runtime_error("socket closed")),
         {AgentStreamEvent{AgentRejection{AgentRejection::Transport{"Connection failed: socket closed"}}},
          interrupted}},
        {"a cancelled read ends it quietly", 200, {delta1}, throwing(KeloError::transport("cancelled")),
         {frame(F::Delta{"Hel"})}},
        {"401", 401, {delta1}, throwing(std::logic_error("body read")),
         {AgentStreamEvent{AgentRejection{AgentRejection::AuthExpired{}}}}},
        {"503", 503, {delta1}, throwing(std::logic_error("body read")),
         {AgentStreamEvent{AgentRejection{AgentRejection::HTTP{503}}}}},
        {"not HTTP", 0, {}, [] {}, {AgentStreamEvent{AgentRejection{AgentRejection::HTTP{0}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c.status, c.data, c.ending), c.events);
    }
}

TEST(AgentStreamDecoder, StopsWhenTheConsumerLeavesOrAStopIsRequested) {
    const std::string delta = R"({"type":"delta","text":"x"})";
    // The consumer takes one event and goes: nothing more is read or delivered.
    EXPECT_EQ(play(200, {delta, delta, delta}, [] {}, 1), std::vector<AgentStreamEvent>{frame(F::Delta{"x"})});

    std::stop_source stop;
    std::vector<AgentStreamEvent> events;
    int reads = 0;
    AgentStreamDecoder::play(
        200,
        [&]() -> std::optional<std::string> {
            // The stop arrives while the second read is under way. That read's delta is still
            // delivered, hence two events, and no third read follows.
            if (++reads == 2) stop.request_stop();
            // The reader never reports an end and the consumer never leaves, so the stop request
            // is the only thing that can finish this call.
            return delta;
        },
        [&](const AgentStreamEvent& event) {
            events.push_back(event);
            return true;
        },
        stop.get_token());
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(events, (std::vector<AgentStreamEvent>{frame(F::Delta{"x"}), frame(F::Delta{"x"})}));
}

// An agent answer of 100,000 delta frames (about 10 MB of server-sent events) three ways:
// through the frame decoder alone (lines already in memory), through the live agent service
// from the fake platform server on loopback (request, curl, line splitting, decoding, the
// event channel), and through `curl -sN … | jq -c` on the same route, which parses each
// event's JSON as we do. For each: frames per second and the time to the first frame.
//
// Run: build/release/bin/bench_platform_agent (release build with -DTESSALY_BENCH=ON; needs
// curl and jq).

#include "platform/devices/AgentTransport.hpp"
#include "platform/foundation/CurlTransport.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/services/LiveAgentService.hpp"
#include "platform/testing/FakePlatformServer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/core.h>
#include <string>
#include <vector>

using namespace KeloAPIKit;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int frameCount = 100'000;
constexpr int rounds = 5;
constexpr const char* route = "/api/chat/ilko/agent";

// About 100 bytes per event: a delta of 68 characters of text, JSON-escaped quotes included.
std::string answerBody() {
    std::string body;
    // Each event comes to 96 bytes, blank line included, because the number is padded to six
    // digits. The body is thus 100,000 * 96 + 14 = 9,600,014 bytes and fits the 11,000,000
    // reserved without growing.
    body.reserve(std::size_t{frameCount} * 110);
    for (int i = 0; i < frameCount; ++i)
        body += fmt::format("data: {{\"type\":\"delta\",\"text\":\"frame {:06} of the \\\"answer\\\" text, "
                            "long enough to be typical\"}}\n\n",
                            i);
    // The two newlines matter: the blank line closes the event, and linesOf needs the body to end
    // in a newline.
    body += "data: [DONE]\n\n";
    return body;
}

// One timed pass. Both times count from the moment its caller read the clock, and firstFrameMs
// stays 0 when nothing arrives.
struct Run {
    double seconds = 0, firstFrameMs = 0;
    int frames = 0;
};

// Takes the runs by value because it sorts them. The row shows one real run, the median by total
// time (index 2 of 5), so its first-frame time is that run's own and not a median of first-frame
// times.
void report(const char* name, std::vector<Run> runs, std::size_t bytes) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    const Run& median = runs[runs.size() / 2];
    fmt::print("{:<34} {:>8} frames  {:>10.0f} frames/s  {:>7.1f} MB/s  first frame {:>7.2f} ms  (median of {})\n",
               name, median.frames, median.frames / median.seconds, bytes / median.seconds / 1e6, median.firstFrameMs,
               runs.size());
}

// Cuts the body at each newline and drops the newline itself. Blank lines stay as empty strings,
// since they end an event: "a\n\n" gives "a" and "". The body must end in a newline, as the step
// past `end` counts on finding one.
std::vector<std::string> linesOf(const std::string& body) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = body.find('\n', start);
        lines.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Reads until next() returns nothing. Other events are not counted; one that comes before the
// first frame sets firstFrameMs too, but the first frame then overwrites it.
template <class Events> Run drain(Events& events, Clock::time_point start) {
    Run run;
    while (auto event = events.next({})) {
        if (run.frames == 0)
            run.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (std::holds_alternative<AgentWireFrame>(event->event)) ++run.frames;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

// All lines are queued and the channel is finished before the clock starts, so only decoding is
// timed. The channel has to hold every line, because nothing reads it until drain.
Run decoderOnly(const std::vector<std::string>& lines) {
    auto [sender, receiver] = Support::Channel<std::string>::make();
    for (const std::string& line : lines)
        sender.push(line);
    sender.finish();
    const auto start = Clock::now();
    AgentTransport::Events events = AgentTransport::stream(HTTPStreamResponse{200, std::move(receiver)});
    return drain(events, start);
}

Run liveService(LiveAgentService& agent) {
    AgentRequestBody body;
    body.messages.push_back({"user", "Tell me everything.", std::nullopt});
    // Started before stream(), so making the request counts towards both times.
    const auto start = Clock::now();
    AgentService::Events events = agent.stream(body);
    return drain(events, start);
}

// The jq filter keeps lines starting with "data: {" and cuts those six characters before parsing.
// Blank lines and the closing [DONE] fall out, so a complete run counts exactly frameCount lines.
Run curlAndJq(const std::string& url) {
    const std::string command = "curl -sN -X POST -H 'Accept: text/event-stream' -H 'Content-Type: application/json' "
                                "-H 'Authorization: Bearer bench' --data-binary '{\"messages\":[]}' '" +
                                url +
                                "' | jq -R -c 'select(startswith(\"data: {\")) | .[6:] | fromjson'";
    Run run;
    // Read before popen, so starting the shell, curl and jq is part of the time.
    const auto start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) std::exit(1);
    char* line = nullptr;
    std::size_t capacity = 0;
    // getline allocates the buffer and reuses it for every line, so one free after the loop is
    // enough.
    while (::getline(&line, &capacity, pipe) > 0) {
        if (run.frames == 0)
            run.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++run.frames;
    }
    std::free(line);
    // The status is that of jq, the last command in the pipe. A failing curl shows up instead as a
    // wrong frame count in main.
    if (::pclose(pipe) != 0) std::exit(1);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

} // namespace

int main() {
    // Declared before the server, whose handlers hold it by reference, so it outlives them.
    const std::string body = answerBody();
    fmt::print("answer: {} frames, {:.1f} MB\n", frameCount, body.size() / 1e6);

    KeloAPIKitTest::FakePlatformServer server;
    server.on("POST", route, [&body](const KeloAPIKitTest::RecordedRequest&) {
        KeloAPIKitTest::FakeAnswer answer{200, {{"Content-Type", "text/event-stream"}}, ""};
        // In 16 KiB writes, as a server flushing an answer while it is made would send it.
        answer.stream = [&body](KeloAPIKitTest::FakeStream& out) {
            // The last piece is shorter, as substr stops at the end of the body. A refused write
            // ends the answer early.
            for (std::size_t at = 0; at < body.size(); at += 16384)
                if (!out.write(std::string_view(body).substr(at, 16384))) return;
        };
        return answer;
    });
    auto store = std::make_shared<MemoryCredentialStore>();
    store->save(KeloTokens{"bench", "bench-refresh", 4102444800});
    auto transport = std::make_shared<CurlTransport>(CurlTransport::streams());
    auto client = std::make_shared<KeloHTTPClient>(
        KeloEnvironment{*URL::parse(server.baseURL()), *URL::parse("https://web.example.test")}, transport, nullptr,
        store, std::make_shared<Support::NotificationCenter>());
    LiveAgentService agent(client, transport);

    const std::vector<std::string> lines = linesOf(body);
    std::vector<Run> decoder, live, peer;
    // The three ways take turns within each round, so a slow spell of the machine does not fall on
    // one of them alone.
    for (int round = 0; round < rounds; ++round) {
        decoder.push_back(decoderOnly(lines));
        live.push_back(liveService(agent));
        peer.push_back(curlAndJq(server.baseURL() + route));
    }
    // Checked before anything is reported, so a run that lost frames never gets into the figures.
    for (const auto* runs : {&decoder, &live, &peer})
        for (const Run& run : *runs)
            if (run.frames != frameCount + 1 && run.frames != frameCount) {
                fmt::print("a run saw {} frames\n", run.frames);
                return 1;
            }
    report("decoder alone (lines in memory)", decoder, body.size());
    report("LiveAgentService over loopback", live, body.size());
    report("curl -N | jq -c over loopback", peer, body.size());
    return 0;
}

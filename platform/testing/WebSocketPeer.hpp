#pragma once

#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace KeloAPIKitTest {

/// A web-socket server on 127.0.0.1 (python3-websockets, an independent implementation),
/// started on a free port and ended by pid. It echoes each text message, answers
/// "bytes:HEX" with those bytes as a binary message, closes with 4000 on "close", refuses the
/// opening of any path under "/refuse" with 401, and logs what it saw as JSON lines:
/// {"event": "open", "path", "authorization": [values], "headers": [lower-case names]},
/// {"event": "text", "text"}, {"event": "closed", "code"}.
class WebSocketPeer {
public:
    WebSocketPeer()
        : server_(std::make_unique<Support::ChildProcess>(
              std::vector<std::string>{"/usr/bin/python3", "-u", "-c", program})) {
        const auto first = server_->firstLine(std::chrono::seconds(30));
        if (!first) throw std::runtime_error("the web-socket peer did not start: " + server_->errors());
        port_ = std::stoi(*first);
    }

    /// "ws://127.0.0.1:PORT" followed by `path`.
    std::string url(const std::string& path) const { return "ws://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }
    pid_t pid() const { return server_->pid(); }
    /// Sends `signal` to the server (SIGSTOP to make it stand still, SIGCONT to go on).
    void signal(int signal) const { server_->signal(signal); }

    /// Every logged event so far, in order.
    std::vector<nlohmann::json> log() const {
        std::vector<nlohmann::json> events;
        std::istringstream lines(server_->output());
        std::string line;
        std::getline(lines, line); // the port
        while (std::getline(lines, line))
            if (!line.empty()) events.push_back(nlohmann::json::parse(line));
        return events;
    }

    /// The first logged event named `name`, waiting for it; a null value when none came.
    nlohmann::json awaitEvent(const std::string& name) const {
        nlohmann::json found;
        SupportTest::eventually([&] {
            for (const auto& event : log())
                if (event.value("event", "") == name) {
                    found = event;
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    static constexpr const char* program = R"(
import asyncio, json, websockets

def say(**fields):
    print(json.dumps(fields), flush=True)

async def refuse(path, headers):
    if path.startswith("/refuse"):
        return (401, [("Content-Type", "text/plain")], b"refused\n")
    return None

async def handler(ws, path):
    say(event="open", path=path, authorization=ws.request_headers.get_all("Authorization"),
        headers=[name.lower() for name, _ in ws.request_headers.raw_items()])
    try:
        async for message in ws:
            if isinstance(message, bytes):
                say(event="bytes", size=len(message))
                continue
            say(event="text", text=message)
            if message.startswith("bytes:"):
                await ws.send(bytes.fromhex(message[6:]))
            elif message == "close":
                await ws.close(4000, "asked to")
            else:
                await ws.send(message)
    except websockets.ConnectionClosed:
        pass
    say(event="closed", code=ws.close_code)

async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, process_request=refuse, ping_interval=None) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()

asyncio.run(main())
)";

    std::unique_ptr<Support::ChildProcess> server_;
    int port_ = 0;
};

} // namespace KeloAPIKitTest

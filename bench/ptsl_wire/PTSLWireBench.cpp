// 2,000 sequential unary gRPC calls through PTSLNIOTransport (envelope coded both ways) with a small body on
// one connection, against the scripted nghttp2 test server in this process, next to `h2load -n 2000 -c 1 -m
// 1` posting the same framed request to the same server in the same run.
//
// Run: build/bench/bin/bench_ptsl_wire (release build; needs h2load from nghttp2-client).

#include "PTSLKit/grpc/GRPCFrame.hpp"
#include "PTSLKit/transport/PTSLNIOTransport.hpp"
#include "PTSLKit/envelope/PTSLProtobuf.hpp"
#include "PTSLKit/testing/H2TestServer.hpp"
#include "support/process/ChildProcess.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fmt/core.h>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace PTSLKit;

namespace {

constexpr int callCount = 2000;
constexpr int rounds = 7;

const PTSLRequest request{PTSLRequestHeader{.command = PTSLCommand::getTrackList, .sessionId = "S-1"},
                          R"({"page_limit":1000})"};

const PTSLResponse reply{
    PTSLResponseHeader{.command = PTSLCommand::getTrackList, .status = PTSLTaskStatus::completed},
    R"({"track_list":[]})", ""};

double ourRate(int port) {
    PTSLNIOTransport transport(PTSLEndpoint{"127.0.0.1", port});
    transport.send(request, {}); // connect outside the clock
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < callCount; ++i)
        if (transport.send(request, {}) != reply) {
            fmt::print(stderr, "wrong reply\n");
            std::exit(1);
        }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (transport.connectCount() != 1) std::exit(1);
    return callCount / took.count();
}

double h2loadRate(int port, const std::string& dataFile) {
    const auto h2load = Support::ChildProcess::run(
        {"h2load", "-n", std::to_string(callCount), "-c", "1", "-m", "1", "-d", dataFile, "-H",
         "content-type: application/grpc", "-H", "te: trailers",
         fmt::format("http://127.0.0.1:{}{}", port, GRPCFrame::unaryPath)},
        std::chrono::minutes(5));
    const std::string output = h2load.output + h2load.errors;
    std::smatch match;
    const std::regex finished(R"(finished in [0-9.]+m?s, ([0-9.]+) req/s)");
    const std::regex succeeded(R"(requests: \d+ total, \d+ started, \d+ done, (\d+) succeeded)");
    std::smatch ok;
    if (!std::regex_search(output, match, finished) || !std::regex_search(output, ok, succeeded) ||
        std::stoi(ok[1]) != callCount) {
        fmt::print(stderr, "h2load failed:\n{}\n", output);
        return 0;
    }
    return std::stod(match[1]);
}

// The server runs in a child process (this program again, with --serve), so that both clients
// pay the same cross-process wake-ups; it says its port on its first line and serves until it
// is ended.
int serve() {
    const auto answer = H2TestServer::unaryAnswer(PTSLProtobuf::encode(reply));
    H2TestServer server([&](const H2TestServer::Request&) { return answer; });
    std::printf("listening on 127.0.0.1:%d\n", server.port());
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--serve") return serve();
    Support::ChildProcess server({std::filesystem::read_symlink("/proc/self/exe").string(), "--serve"});
    int port = 0;
    if (std::sscanf(server.firstLine(std::chrono::seconds(20)).value_or("").c_str(), "listening on 127.0.0.1:%d",
                    &port) != 1)
        return 1;
    const auto framed = GRPCFrame::encode(PTSLProtobuf::encode(request));
    const std::string dataFile = "/tmp/bench_ptsl_wire_request.bin";
    std::ofstream(dataFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(framed.data()), static_cast<std::streamsize>(framed.size()));
    // One unreported round each, so that neither pays for cold caches and clocks.
    ourRate(port);
    h2loadRate(port, dataFile);
    std::vector<double> ours, theirs;
    for (int round = 1; round <= rounds; ++round) {
        ours.push_back(ourRate(port));
        theirs.push_back(h2loadRate(port, dataFile));
        fmt::print("round {}: PTSLNIOTransport {:.0f} calls/s, h2load {:.0f} req/s\n", round, ours.back(),
                   theirs.back());
    }
    std::remove(dataFile.c_str());
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const double median = ours[ours.size() / 2], medianH2load = theirs[theirs.size() / 2];
    fmt::print("median of {} rounds, {} sequential calls on one connection: PTSLNIOTransport {:.0f} calls/s; "
               "h2load -n {} -c 1 -m 1: {:.0f} req/s; ratio {:.0f} %\n",
               rounds, callCount, median, callCount, medianH2load,
               medianH2load > 0 ? 100 * median / medianH2load : 0);
    return medianH2load > 0 ? 0 : 1;
}

// 2,000 sequential unary gRPC calls through PTSLNIOTransport (envelope coded both ways) with a small body on
// one connection, against a minimal nghttp2 server in this process, next to `h2load -n 2000 -c 1 -m 1`
// posting the same framed request to the same server in the same run.
//
// Run: build/bench/bin/bench_ptsl_wire (release build; needs h2load from nghttp2-client).

#include "PTSLKit/GRPCFrame.hpp"
#include "PTSLKit/PTSLNIOTransport.hpp"
#include "PTSLKit/PTSLProtobuf.hpp"

#include <nghttp2/nghttp2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fmt/core.h>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace PTSLKit;

namespace {

constexpr int callCount = 2000;
constexpr int rounds = 3;

const PTSLRequest request{PTSLRequestHeader{.command = PTSLCommand::getTrackList, .sessionId = "S-1"},
                          R"({"page_limit":1000})"};

const PTSLResponse reply{
    PTSLResponseHeader{.command = PTSLCommand::getTrackList, .status = PTSLTaskStatus::completed},
    R"({"track_list":[]})", ""};

// One answer for every call: headers, one DATA frame with the framed reply, trailers.
class Server {
public:
    Server() : reply_(GRPCFrame::encode(PTSLProtobuf::encode(reply))) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        stopFd_ = ::eventfd(0, EFD_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~Server() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
        thread_.join();
        ::close(listener_);
        ::close(stopFd_);
    }
    int port() const { return port_; }

private:
    struct Stream {
        std::size_t sent = 0;
    };
    struct Client {
        Server* server = nullptr;
        int fd = -1;
        nghttp2_session* session = nullptr;
        std::map<std::int32_t, Stream> streams;
        std::vector<std::uint8_t> out;
    };

    static ssize_t readReply(nghttp2_session* session, std::int32_t id, std::uint8_t* buffer,
                             std::size_t length, std::uint32_t* flags, nghttp2_data_source*, void* self) {
        auto* client = static_cast<Client*>(self);
        auto& stream = client->streams[id];
        const auto& reply = client->server->reply_;
        const std::size_t count = std::min(length, reply.size() - stream.sent);
        std::memcpy(buffer, reply.data() + stream.sent, count);
        stream.sent += count;
        if (stream.sent == reply.size()) {
            *flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
            static const nghttp2_nv trailers[] = {
                {(std::uint8_t*)"grpc-status", (std::uint8_t*)"0", 11, 1, NGHTTP2_NV_FLAG_NONE}};
            nghttp2_submit_trailer(session, id, trailers, 1);
        }
        return static_cast<ssize_t>(count);
    }

    static int onFrameRecv(nghttp2_session* session, const nghttp2_frame* frame, void* self) {
        if (!(frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) return 0;
        if (frame->hd.type != NGHTTP2_DATA && frame->hd.type != NGHTTP2_HEADERS) return 0;
        static const nghttp2_nv headers[] = {
            {(std::uint8_t*)":status", (std::uint8_t*)"200", 7, 3, NGHTTP2_NV_FLAG_NONE},
            {(std::uint8_t*)"content-type", (std::uint8_t*)"application/grpc", 12, 16, NGHTTP2_NV_FLAG_NONE}};
        static_cast<Client*>(self)->streams[frame->hd.stream_id] = {};
        nghttp2_data_provider provider{};
        provider.read_callback = readReply;
        nghttp2_submit_response(session, frame->hd.stream_id, headers, 2, &provider);
        return 0;
    }

    static int onStreamClose(nghttp2_session*, std::int32_t id, std::uint32_t, void* self) {
        static_cast<Client*>(self)->streams.erase(id);
        return 0;
    }

    void accept(std::vector<std::unique_ptr<Client>>& clients) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
        if (fd < 0) return;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto client = std::make_unique<Client>();
        client->server = this;
        client->fd = fd;
        nghttp2_session_callbacks* callbacks;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, onFrameRecv);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, onStreamClose);
        nghttp2_session_server_new(&client->session, callbacks, client.get());
        nghttp2_session_callbacks_del(callbacks);
        const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
        nghttp2_submit_settings(client->session, NGHTTP2_FLAG_NONE, settings, 1);
        clients.push_back(std::move(client));
    }

    // Reads and answers; false when the client is gone.
    static bool serve(Client& client) {
        std::uint8_t buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
            if (n == 0) return false;
            if (n < 0) {
                if (errno == EAGAIN) break;
                return false;
            }
            if (nghttp2_session_mem_recv(client.session, buffer, static_cast<std::size_t>(n)) < 0)
                return false;
            if (static_cast<std::size_t>(n) < sizeof buffer) break;
        }
        const std::uint8_t* data;
        ssize_t n;
        while ((n = nghttp2_session_mem_send(client.session, &data)) > 0)
            client.out.insert(client.out.end(), data, data + n);
        std::size_t done = 0;
        while (done < client.out.size()) {
            const ssize_t w =
                ::send(client.fd, client.out.data() + done, client.out.size() - done, MSG_NOSIGNAL);
            if (w < 0) {
                if (errno != EAGAIN) return false;
                pollfd fds{client.fd, POLLOUT, 0};
                ::poll(&fds, 1, 100);
                continue;
            }
            done += static_cast<std::size_t>(w);
        }
        client.out.clear();
        return nghttp2_session_want_read(client.session) || nghttp2_session_want_write(client.session);
    }

    void run() {
        std::vector<std::unique_ptr<Client>> clients;
        for (;;) {
            std::vector<pollfd> fds{{stopFd_, POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const auto& client : clients)
                fds.push_back({client->fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), -1);
            if (fds[0].revents) break;
            if (fds[1].revents) accept(clients);
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                auto& client = *clients[i - 2];
                if (!serve(client)) {
                    nghttp2_session_del(client.session);
                    ::close(client.fd);
                    client.fd = -1;
                }
            }
            std::erase_if(clients, [](const auto& client) { return client->fd < 0; });
        }
        for (auto& client : clients) {
            nghttp2_session_del(client->session);
            ::close(client->fd);
        }
    }

    const std::vector<std::uint8_t> reply_;
    int listener_ = -1;
    int stopFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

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
    const std::string command =
        fmt::format("h2load -n {} -c 1 -m 1 -d '{}' -H 'content-type: application/grpc' -H 'te: trailers' "
                    "http://127.0.0.1:{}{} 2>&1",
                    callCount, dataFile, port, GRPCFrame::unaryPath);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return 0;
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    ::pclose(pipe);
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

} // namespace

int main() {
    Server server;
    const auto framed = GRPCFrame::encode(PTSLProtobuf::encode(request));
    const std::string dataFile = "/tmp/bench_ptsl_wire_request.bin";
    std::ofstream(dataFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(framed.data()), static_cast<std::streamsize>(framed.size()));
    double best = 0, bestH2load = 0;
    for (int round = 1; round <= rounds; ++round) {
        const double ours = ourRate(server.port());
        const double theirs = h2loadRate(server.port(), dataFile);
        fmt::print("round {}: PTSLNIOTransport {:.0f} calls/s, h2load {:.0f} req/s\n", round, ours, theirs);
        best = std::max(best, ours);
        bestH2load = std::max(bestH2load, theirs);
    }
    std::remove(dataFile.c_str());
    fmt::print("best of {}: {} sequential calls on one connection: {:.0f} calls/s; h2load -n {} -c 1 -m 1: "
               "{:.0f} req/s; ratio {:.0f} %\n",
               rounds, callCount, best, callCount, bestH2load, bestH2load > 0 ? 100 * best / bestH2load : 0);
    return bestH2load > 0 ? 0 : 1;
}

/*
 * Serves a set of files through an `nghttpd` child process for the lifetime of one object. The
 * constructor writes the files below a temporary folder, picks a port, starts the child with the
 * authority's key and certificate, and returns once a TCP connection succeeds, so callers can
 * connect right away. The destructor ends the child, then deletes the folder.
 */
#include "platform/testing/NghttpdPeer.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace KeloAPIKitTest {
namespace {

using namespace std::chrono_literals;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// nghttpd cannot report a port it chose itself: take one the kernel hands out and free it.
int freePort() {
    // Binding to port 0 makes the kernel choose; getsockname then overwrites `address` with the
    // chosen port, in network byte order.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    ::close(probe);
    return ntohs(address.sin_port);
}

// True once something listens on `port`: connect completes at the TCP level, before any TLS
// handshake.
bool accepts(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

} // namespace

NghttpdPeer::NghttpdPeer(const std::map<std::string, std::string>& files) {
    // Process id plus clock ticks keep the folders of parallel test processes, and of several
    // peers in one process, apart.
    folder_ = std::filesystem::temp_directory_path() /
              ("kelo-nghttpd-" + std::to_string(::getpid()) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder_ / "root");
    for (const auto& [path, content] : files) {
        const auto file = folder_ / "root" / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    port_ = freePort();
    server_ = std::make_unique<Support::ChildProcess>(std::vector<std::string>{
        "nghttpd", "--address=127.0.0.1", "--htdocs=" + (folder_ / "root").string(), std::to_string(port_),
        authority_.keyFile().string(), authority_.certificateFile().string()});
    // Tries every 10 ms for up to 30 s; a child that has already ended stops the wait early, and
    // its error output goes into the exception.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!accepts(port_)) {
        if (server_->wait(0ms) || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("nghttpd did not start: " + server_->errors());
        std::this_thread::sleep_for(10ms);
    }
}

NghttpdPeer::~NghttpdPeer() {
    // The child goes first, as it serves from this folder. The error_code overload reports a
    // failed removal without throwing out of the destructor.
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace KeloAPIKitTest

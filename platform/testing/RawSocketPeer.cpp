/*
 * Runs one thread that takes connections strictly one after another: read the head, call the reply
 * function, send its bytes, close. The destructor writes one byte to a pipe that both polls watch;
 * nobody reads it, so it stays readable and ends first the head wait, then the loop. A reply
 * function that blocks therefore delays later connections and the destructor's join.
 */
#include "platform/testing/RawSocketPeer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace KeloAPIKitTest {

RawSocketPeer::RawSocketPeer(std::function<std::string(const std::string&)> reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("the raw socket peer cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, because run() uses the listener and the pipe at once.
    thread_ = std::thread([this] { run(); });
}

RawSocketPeer::~RawSocketPeer() {
    const char stop = 's';
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void RawSocketPeer::run() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // Checked before accept4, so a stop wins over a connection that is waiting.
        if (fds[1].revents) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd in[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // Ten seconds without bytes, a stop or a closed client ends the reading; the reply
            // function still gets whatever arrived, possibly an empty string.
            if (::poll(in, 2, 10000) <= 0 || in[1].revents) break;
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string answer = reply_(head);
        std::size_t written = 0;
        // send may take only part of the bytes, hence the loop; an empty answer sends nothing.
        // MSG_NOSIGNAL turns a vanished client into an error return instead of SIGPIPE.
        while (written < answer.size()) {
            const ssize_t n = ::send(connection, answer.data() + written, answer.size() - written, MSG_NOSIGNAL);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
        // Raised after the close, so a client can see the end of its connection slightly before
        // the count includes it.
        ++connections_;
    }
}

} // namespace KeloAPIKitTest

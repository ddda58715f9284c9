// A program that ends while its web socket is still closing: it opens a connection to the URL of
// its first argument and sees the server echo, stops the server (the process id of its second
// argument) so the close is never answered, asks to close and returns from main at once. A
// handler registered first, so that it runs after every other exit-time teardown, prints how many
// threads the process still has then: "threads at exit: N".

#include "platform/foundation/LiveWebSocket.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

using namespace KeloAPIKit;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WS-URL SERVER-PID\n", argv[0]);
        return 2;
    }
    std::atexit([] {
        const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
        std::printf("threads at exit: %td\n", std::distance(begin(tasks), end(tasks)));
        std::fflush(stdout);
    });
    try {
        const auto url = URL::parse(argv[1]);
        if (!url) throw std::invalid_argument("not a URL");
        auto socket = LiveWebSocket::open(*url, {}, 30);
        socket->send("hello");
        if (socket->receive().payload != "hello") throw std::runtime_error("no echo");
        if (::kill(static_cast<pid_t>(std::stol(argv[2])), SIGSTOP) != 0) throw std::runtime_error("cannot stop");
        socket->close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace KeloAPIKitTest {

/// A TCP listener on 127.0.0.1 that answers every connection with bytes of the test's choosing
/// and closes it: for answers no HTTP server would give (not HTTP at all, a connection closed
/// before any answer). It reads the request head (up to the blank line) before it answers, then
/// writes `reply(head)` and closes. Any thread; the destructor stops it.
class RawSocketPeer {
public:
    explicit RawSocketPeer(std::function<std::string(const std::string& head)> reply);
    ~RawSocketPeer();
    RawSocketPeer(const RawSocketPeer&) = delete;
    RawSocketPeer& operator=(const RawSocketPeer&) = delete;

    int port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    /// Connections answered so far.
    int connections() const { return connections_; }

private:
    void run();

    std::function<std::string(const std::string&)> reply_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace KeloAPIKitTest

#pragma once

#include "PTSLKit/grpc/GRPCError.hpp"
#include "support/process/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

/// The Python grpcio stand-in (grpc_peer.py) as a child process on a free loopback port.
/// Started by the constructor, which waits for its "PORT" line; ended by the destructor.
class GrpcPeer {
public:
    explicit GrpcPeer(std::vector<std::string> extraArguments = {});
    ~GrpcPeer();
    GrpcPeer(const GrpcPeer&) = delete;
    GrpcPeer& operator=(const GrpcPeer&) = delete;

    int port() const { return port_; }

    /// A loopback port on which nothing listens (bound once, then released).
    static int unusedPort();

private:
    Support::ChildProcess process_;
    int port_ = 0;
};

/// The GRPCError that `body` throws; a test failure when it throws none.
template <typename Body> PTSLKit::GRPCError grpcErrorOf(Body body) {
    try {
        body();
    } catch (const PTSLKit::GRPCError& error) {
        return error;
    }
    ADD_FAILURE() << "no GRPCError";
    return PTSLKit::GRPCError::noResponseBody();
}

/// Runs `body` with a stop token that is requested after `delay`; expects it to end with
/// operation_canceled and returns how long it ran.
template <typename Body>
std::chrono::steady_clock::duration stoppedAfter(std::chrono::milliseconds delay, Body body) {
    std::stop_source source;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(delay);
        source.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        body(source.get_token());
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::operation_canceled);
    }
    return std::chrono::steady_clock::now() - start;
}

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

/// Runs `body` with a stop token that is requested once `ready()` has returned, which waits
/// until the call is under way and says whether it got there; expects `body` to end with
/// operation_canceled.
template <typename Ready, typename Body> void stoppedOnce(Ready ready, Body body) {
    std::stop_source source;
    std::jthread canceller([&] {
        EXPECT_TRUE(ready()) << "the call never got under way";
        source.request_stop();
    });
    try {
        body(source.get_token());
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::operation_canceled);
    }
}

#pragma once

#include "PTSLKit/GRPCError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

/// The Python grpcio stand-in (grpc_peer.py) as a child process on a free loopback port.
/// Started by the constructor, which waits for its "PORT" line; killed by the destructor.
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
    pid_t pid_ = -1;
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

/*
 * Launches the Python peer and reads its port from the first line it prints, so that a constructed
 * object can be connected to at once.
 */
#include "PTSLKit/testing/GrpcPeer.hpp"

#include "support/testing/UnusedPort.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

std::vector<std::string> peerCommand(const std::vector<std::string>& extraArguments) {
    std::vector<std::string> arguments{"/usr/bin/python3", TESSALY_SOURCE_DIR "/PTSLKit/testing/grpc_peer.py"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    return arguments;
}

} // namespace

GrpcPeer::GrpcPeer(std::vector<std::string> extraArguments) : process_(peerCommand(extraArguments)) {
    // grpcio takes a moment to import.
    const std::optional<std::string> line = process_.firstLine(std::chrono::seconds(20));
    // With no line at all, the child's error output explains the failure; an unexpected line is
    // quoted itself.
    if (!line || !line->starts_with("PORT "))
        throw std::runtime_error("the grpcio peer did not start: " + line.value_or(process_.errors()));
    // Skips the five characters of "PORT ", so "PORT 50051" gives 50051.
    port_ = std::stoi(line->substr(5));
}

GrpcPeer::~GrpcPeer() = default;

int GrpcPeer::unusedPort() {
    return SupportTest::unusedPort();
}

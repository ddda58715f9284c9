#pragma once

#include "support/process/ChildProcess.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace SupportTest {

/// A program of ours that serves on 127.0.0.1 and says where on its first line ("listening on
/// 127.0.0.1:PORT"), started with `arguments` (the program first) and ended by its pid with
/// SIGTERM when the object goes; the destructor checks that it ended cleanly.
class ListeningProgram {
public:
    explicit ListeningProgram(std::vector<std::string> arguments) : process_(std::move(arguments)) {
        firstLine_ = process_.firstLine(std::chrono::seconds(20)).value_or("");
        if (std::sscanf(firstLine_.c_str(), "listening on 127.0.0.1:%d", &port_) != 1)
            throw std::runtime_error("the program said '" + firstLine_ + "' " + process_.errors());
    }

    ~ListeningProgram() {
        if (!stopped_) {
            EXPECT_EQ(stop(), 0);
        }
    }

    ListeningProgram(const ListeningProgram&) = delete;
    ListeningProgram& operator=(const ListeningProgram&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return process_.pid(); }
    const std::string& firstLine() const { return firstLine_; }

    /// Sends `signal` and returns the exit status (-1 when it did not exit normally).
    /// A program still running 20 s after the signal is killed and counts as not ending.
    int stop(int signal = SIGTERM) {
        stopped_ = true;
        process_.signal(signal);
        const auto exit = process_.wait(std::chrono::seconds(20));
        if (!exit) process_.terminate(std::chrono::milliseconds(0));
        return exit && exit->signal == 0 ? exit->status : -1;
    }

private:
    Support::ChildProcess process_;
    int port_ = 0;
    std::string firstLine_;
    bool stopped_ = false;
};

} // namespace SupportTest

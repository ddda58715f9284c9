#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace TessalyDAWTest {

/// The real tessaly-daw program on a free port, ended with SIGTERM when the object goes;
/// the destructor checks that it ended cleanly.
class DAWProgram {
public:
    explicit DAWProgram(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {TESSALY_DAW, "--port", "0"});
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, TESSALY_DAW, &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start tessaly-daw");
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        out_ = pipeFds[0];
        firstLine_ = readLine(std::chrono::seconds(20));
        if (std::sscanf(firstLine_.c_str(), "listening on 127.0.0.1:%d", &port_) != 1)
            throw std::runtime_error("tessaly-daw said '" + firstLine_ + "'");
    }

    ~DAWProgram() {
        if (pid_ > 0) {
            EXPECT_EQ(stop(), 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    int port() const { return port_; }
    const std::string& firstLine() const { return firstLine_; }

    /// Sends `signal` and returns the exit status (-1 when it did not exit normally).
    /// A program still running 20 s after the signal is killed and counts as not ending.
    int stop(int signal = SIGTERM) {
        // Readable once the program has ended. (glibc 2.36's pidfd_open cannot be linked from C++.)
        const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        ::kill(pid_, signal);
        pollfd end{exited, POLLIN, 0};
        const bool ended = exited >= 0 && ::poll(&end, 1, 20000) == 1;
        if (exited >= 0) ::close(exited);
        if (!ended) ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string readLine(std::chrono::seconds limit) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            if (::read(out_, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string firstLine_;
};

/// Runs a shell command and returns its standard output; `status` gets the exit status.
inline std::string runCommand(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int result = ::pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

} // namespace TessalyDAWTest

#include "tools/tessaly-road/StandInDAW.hpp"

#include "support/concurrency/CancellableSleep.hpp"
#include "tools/tessaly-road/RoadError.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TessalyRoad {

namespace {

constexpr std::string_view listeningPrefix = "listening on 127.0.0.1:";

std::string exitText(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace

std::filesystem::path StandInDAW::besideThisProgram() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : self.parent_path()) / "tessaly-daw";
}

StandInDAW::StandInDAW(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeout) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw RoadError(std::string("cannot start tessaly-daw: ") + std::strerror(errno));
    output_ = pipeEnds[0];

    std::vector<std::string> words{program.string(), "--port", "0"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(output_);
        throw RoadError("cannot start " + program.string() + ": " + std::strerror(spawned));
    }

    // The port comes on the first line; everything before the deadline counts.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string problem;
    while (problem.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            problem =
                "it did not say where it listens within " + std::to_string(timeout.count() / 1000) + " s";
            break;
        }
        pollfd ready{output_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) continue;
        char c;
        const ssize_t n = ::read(output_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            problem = "it ended before it listened (" + exitText(status) + ")";
        } else if (c == '\n') {
            if (!line.starts_with(listeningPrefix)) {
                problem = "its first line was \"" + line + "\"";
                break;
            }
            try {
                port_ = std::stoi(line.substr(listeningPrefix.size()));
            } catch (const std::exception&) {
                problem = "its first line was \"" + line + "\"";
            }
            break;
        } else {
            line += c;
        }
    }
    if (!problem.empty() || port_ <= 0) {
        stop();
        ::close(output_);
        throw RoadError("tessaly-daw did not start: " +
                        (problem.empty() ? "no port in its first line" : problem));
    }
    drain_ = std::jthread([fd = output_] {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
    });
}

StandInDAW::~StandInDAW() {
    stop();
    if (drain_.joinable()) drain_.join();
    if (output_ >= 0) ::close(output_);
}

void StandInDAW::stop() noexcept {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < 100; ++waited) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        Support::sleepFor(std::chrono::milliseconds(50), std::stop_token{});
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

} // namespace TessalyRoad

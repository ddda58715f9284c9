#include "support/process/ChildProcess.hpp"

#include "support/errors/SupportError.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace Support {

namespace {

using Clock = std::chrono::steady_clock;

// After the child has ended, what it wrote is already in the pipes; a grandchild that keeps
// them open must not keep the reader (and so wait() and the destructor) forever.
constexpr auto drainLimit = std::chrono::seconds(1);
constexpr auto afterKill = std::chrono::seconds(10);

std::string durationText(std::chrono::milliseconds duration) {
    return duration.count() % 1000 == 0 ? std::to_string(duration.count() / 1000) + " s"
                                        : std::to_string(duration.count()) + " ms";
}

void closeFd(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

/// Both ends of a pipe, closed when the object goes unless taken.
struct Pipe {
    std::array<int, 2> ends{-1, -1};
    Pipe() {
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) ends = {-1, -1};
    }
    ~Pipe() {
        closeFd(ends[0]);
        closeFd(ends[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return ends[0] >= 0; }
    int take(int end) { return std::exchange(ends[static_cast<std::size_t>(end)], -1); }
};

/// This process's environment with `additions` replacing or joining its variables.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& additions, bool alone) {
    std::vector<std::string> variables;
    for (char** entry = alone ? nullptr : environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        const std::string name(variable.substr(0, variable.find('=')));
        if (!additions.contains(name)) variables.emplace_back(variable);
    }
    for (const auto& [name, value] : additions)
        variables.push_back(name + "=" + value);
    return variables;
}

std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::string ChildProcess::Exit::description() const {
    if (signal != 0) return std::string("signal ") + ::strsignal(signal);
    return "exit status " + std::to_string(status);
}

/// What the reading thread and the callers share. The child is reaped under `mutex`, and
/// signals are sent under it only while the child is unreaped, so a signal never reaches
/// another process that has since been given the same pid.
struct ChildProcess::State {
    pid_t pid = -1;
    int pidfd = -1; // readable once the child has ended; -1 where the kernel has none
    int out = -1, err = -1, in = -1;
    int wake = -1; // readable once stopReading() was called
    std::string input;
    std::function<void(Stream, std::string_view)> onOutput;
    bool readUntilClosed = false;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::string output, errors;
    bool outputEnded = false;
    std::optional<Exit> exit;
    bool done = false; // the child is reaped and its pipes are read and closed

    void pump();
    void read(int& fd, Stream stream);
    void feed();
    bool reapIfEnded();
};

void ChildProcess::State::read(int& fd, Stream stream) {
    std::array<char, 65536> buffer;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n > 0 && onOutput) {
        onOutput(stream, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        return;
    }
    std::scoped_lock lock(mutex);
    if (n > 0) {
        (stream == Stream::output ? output : errors).append(buffer.data(), static_cast<std::size_t>(n));
    } else {
        closeFd(fd);
        if (stream == Stream::output) outputEnded = true;
    }
    changed.notify_all();
}

void ChildProcess::State::feed() {
    const std::size_t chunk = std::min<std::size_t>(input.size(), 65536);
    const ssize_t n = ::write(in, input.data(), chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // A child that stops reading early (EPIPE) simply gets no more.
    if (n > 0) input.erase(0, static_cast<std::size_t>(n));
    if (n <= 0 || input.empty()) closeFd(in);
}

bool ChildProcess::State::reapIfEnded() {
    // Look without reaping first, so the pid stays ours until the lock is held.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
        return false;
    int status = 0;
    std::scoped_lock lock(mutex);
    ::waitpid(pid, &status, 0);
    exit = WIFSIGNALED(status) ? Exit{0, WTERMSIG(status)} : Exit{WEXITSTATUS(status), 0};
    changed.notify_all();
    return true;
}

void ChildProcess::State::pump() {
    // A write to a child that has closed its input must fail with EPIPE, not end this process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    bool ended = false;
    bool stopped = false;
    Clock::time_point drainUntil;
    for (;;) {
        if (ended && out < 0 && err < 0) break;
        std::array<pollfd, 5> fds{};
        nfds_t count = 0;
        const auto watch = [&](int fd, short events) {
            if (fd >= 0) fds[count++] = pollfd{fd, events, 0};
        };
        watch(out, POLLIN);
        watch(err, POLLIN);
        watch(in, POLLOUT);
        if (!ended) watch(pidfd, POLLIN);
        if (!stopped) watch(wake, POLLIN);
        const int timeout = ended ? (readUntilClosed ? -1 : 0) : pidfd >= 0 ? -1 : 20;
        int ready = ::poll(fds.data(), count, timeout);
        if (ready < 0) {
            // Out of memory for the poll set, say: look again shortly rather than give up the
            // child, which must still be reaped.
            if (errno != EINTR) ::poll(nullptr, 0, 20);
            ready = 0;
        }
        if (ended && !readUntilClosed && (ready == 0 || Clock::now() > drainUntil)) break;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == wake) stopped = true;
            else if (fds[i].fd == out) read(out, Stream::output);
            else if (fds[i].fd == err) read(err, Stream::errors);
            else if (fds[i].fd == in) feed();
        }
        if (stopped) {
            // Only this thread reads or closes the pipes, so no read can be left blocked on
            // a descriptor closed under it (and perhaps reused by another child's pipe).
            closeFd(out);
            closeFd(err);
            closeFd(in);
        }
        if (!ended && reapIfEnded()) {
            ended = true;
            drainUntil = Clock::now() + drainLimit;
            closeFd(in);
        }
    }
    std::scoped_lock lock(mutex);
    closeFd(out);
    closeFd(err);
    closeFd(in);
    closeFd(pidfd);
    closeFd(wake);
    outputEnded = true;
    done = true;
    changed.notify_all();
}

ChildProcess::ChildProcess(std::vector<std::string> arguments, Options options)
    : grace_(options.grace), readUntilClosed_(options.readUntilClosed) {
    if (arguments.empty()) throw SupportError(SupportError::Kind::io, "cannot start a program without a name");
    program_ = arguments.front();
    const std::string where =
        options.workingFolder.empty() ? "" : " in '" + options.workingFolder.string() + "'";
    const auto failure = [&](int error) {
        return SupportError(SupportError::Kind::io,
                            "cannot start '" + program_ + "'" + where + ": " + std::strerror(error));
    };

    Pipe out, err, in;
    if (!out.ok() || !err.ok() || (options.input && !in.ok())) throw failure(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input)
        posix_spawn_file_actions_adddup2(&actions, in.ends[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, (options.mergeErrors ? out : err).ends[1], STDERR_FILENO);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());

    // The child starts with no signal blocked or ignored, whatever this thread has set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> variables = environmentWith(options.environment, options.replaceEnvironment);
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(variables);
    const int spawned = ::posix_spawnp(&pid_, program_.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw failure(spawned);

    state_ = std::make_shared<State>();
    state_->pid = pid_;
    state_->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    state_->out = out.take(0);
    // With the errors merged, the pipe's write end closes here and nobody needs its read end.
    if (!options.mergeErrors) state_->err = err.take(0);
    state_->wake = ::eventfd(0, EFD_CLOEXEC);
    state_->onOutput = std::move(options.onOutput);
    state_->readUntilClosed = options.readUntilClosed;
    if (options.input) {
        state_->in = in.take(1);
        ::fcntl(state_->in, F_SETFL, O_NONBLOCK);
        state_->input = std::move(*options.input);
        if (state_->input.empty()) closeFd(state_->in);
    }
    try {
        pump_ = std::thread([state = state_] { state->pump(); });
    } catch (...) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        closeFd(state_->out);
        closeFd(state_->err);
        closeFd(state_->in);
        closeFd(state_->pidfd);
        closeFd(state_->wake);
        throw;
    }
}

ChildProcess::~ChildProcess() {
    try {
        terminate(grace_);
    } catch (...) {
        // Still there after SIGKILL: the reader keeps the shared state and reaps it whenever
        // it ends, rather than this destructor blocking for good.
        stopReading();
        pump_.detach();
        return;
    }
    stopReading();
    pump_.join();
}

ChildProcess::Result ChildProcess::run(std::vector<std::string> arguments, Options options,
                                       std::chrono::milliseconds timeout) {
    const std::chrono::milliseconds grace = options.grace;
    ChildProcess child(std::move(arguments), std::move(options));
    const std::optional<Exit> exit = child.wait(timeout);
    if (!exit) {
        child.terminate(grace);
        throw SupportError(SupportError::Kind::io,
                           "'" + child.program_ + "' did not end within " + durationText(timeout));
    }
    return Result{*exit, child.output(), child.errors()};
}

std::optional<std::string> ChildProcess::firstLine(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout, [&] {
        return state_->outputEnded || state_->output.find('\n') != std::string::npos;
    });
    const auto newline = state_->output.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    return state_->output.substr(0, newline);
}

std::string ChildProcess::output() const {
    std::scoped_lock lock(state_->mutex);
    return state_->output;
}

std::string ChildProcess::errors() const {
    std::scoped_lock lock(state_->mutex);
    return state_->errors;
}

std::optional<ChildProcess::Exit> ChildProcess::wait(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // Ended means reaped and its output read, so output() is complete once this returns.
    if (!state_->changed.wait_for(lock, timeout, [&] { return state_->done; })) return std::nullopt;
    return state_->exit;
}

std::optional<ChildProcess::Exit> ChildProcess::ended(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, timeout, [&] { return state_->exit.has_value(); })) return std::nullopt;
    return state_->exit;
}

void ChildProcess::stopReading() const {
    const std::uint64_t one = 1;
    std::scoped_lock lock(state_->mutex);
    // Under the lock, so the reading thread cannot close the descriptor in between.
    if (!state_->done && state_->wake >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(state_->wake, &one, sizeof one);
    }
}

void ChildProcess::signal(int signal) const {
    std::scoped_lock lock(state_->mutex);
    if (!state_->exit) ::kill(pid_, signal);
}

ChildProcess::Exit ChildProcess::terminate(std::chrono::milliseconds grace) const {
    std::optional<Exit> exit = ended(std::chrono::milliseconds(0));
    if (!exit) {
        signal(SIGTERM);
        exit = ended(grace);
    }
    if (!exit) {
        signal(SIGKILL);
        exit = ended(afterKill);
    }
    if (!exit) throw SupportError(SupportError::Kind::io, "'" + program_ + "' did not end after SIGKILL");
    // The reader drains what the child left in the pipes within its own limit.
    if (!readUntilClosed_) wait(afterKill + drainLimit);
    return *exit;
}

} // namespace Support

#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace Support {

/// A program started as a child of this process, with its standard output and standard error
/// read by a thread of the object, so the child never blocks on a full pipe however much it
/// writes and whatever the caller is doing. The destructor ends a child that still runs
/// (SIGTERM, then SIGKILL after a grace period) and reaps it, so no zombie is left.
///
/// Thread rule: every member function may be called from any thread, also concurrently.
/// Nothing else in the process may reap the child (no waitpid(-1) elsewhere), and the pipes
/// are close-on-exec, so other children never inherit them.
class ChildProcess {
public:
    /// Which pipe a chunk of output came through.
    enum class Stream { output, errors };

    struct Options {
        /// Variables added to this process's environment for the child, replacing any of the
        /// same name. The program itself is looked up in this process's PATH.
        std::map<std::string, std::string> environment;
        /// The child gets `environment` alone instead of this process's variables with it.
        bool replaceEnvironment = false;
        /// The child's working folder; empty: this process's.
        std::filesystem::path workingFolder;
        /// Fed to the child's standard input, which is then closed; nullopt: the child reads
        /// end of file at once.
        std::optional<std::string> input;
        /// How long the destructor waits after SIGTERM before it sends SIGKILL.
        std::chrono::milliseconds grace{5000};
        /// Standard error goes into the standard-output pipe, so both arrive as one stream
        /// in the order the child wrote them; errors() stays empty.
        bool mergeErrors = false;
        /// Receives each chunk the child writes, on the reading thread, as it arrives; output()
        /// and errors() then keep nothing, so memory stays bounded however much is written.
        /// It must not throw, block for long or call back into this object.
        std::function<void(Stream, std::string_view)> onOutput;
        /// After the child has ended, go on reading until its descendants close the pipes too
        /// (or stopReading() is called), instead of taking only what is already there.
        bool readUntilClosed = false;
    };

    /// How a child ended: its exit status, or the signal that ended it.
    struct Exit {
        int status = 0; ///< the exit status when it exited (signal == 0)
        int signal = 0; ///< the signal that ended it; 0 when it exited
        bool operator==(const Exit&) const = default;
        bool succeeded() const { return signal == 0 && status == 0; }
        /// "exit status 3", "signal Killed".
        std::string description() const;
    };

    /// What `run` collects: how the program ended and everything it wrote.
    struct Result {
        Exit exit;
        std::string output, errors;
    };

    /// Starts `arguments[0]` (looked up in PATH when it holds no '/') with the whole vector
    /// as its arguments. Throws SupportError (io) when it cannot start, e.g. "cannot start
    /// 'x': No such file or directory".
    explicit ChildProcess(std::vector<std::string> arguments, Options options);
    explicit ChildProcess(std::vector<std::string> arguments) : ChildProcess(std::move(arguments), Options{}) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Runs the program to its end and returns its exit and both outputs. A program still
    /// running after `timeout` is ended like the destructor does, and SupportError (io) is
    /// thrown: "'sleep' did not end within 2 s".
    static Result run(std::vector<std::string> arguments, Options options, std::chrono::milliseconds timeout);
    static Result run(std::vector<std::string> arguments, std::chrono::milliseconds timeout) {
        return run(std::move(arguments), Options{}, timeout);
    }

    pid_t pid() const noexcept { return pid_; }

    /// The first line of standard output without its newline, waiting up to `timeout` for
    /// it; nullopt when none came in time or the output ended before a newline.
    std::optional<std::string> firstLine(std::chrono::milliseconds timeout) const;

    /// Everything the child wrote to standard output / standard error so far.
    std::string output() const;
    std::string errors() const;

    /// How the child ended, waiting up to `timeout` for it and for the reading of its output
    /// to end; nullopt until both have happened.
    std::optional<Exit> wait(std::chrono::milliseconds timeout) const;

    /// How the child ended, waiting up to `timeout` for it; nullopt while it still runs. Its
    /// output may still be arriving.
    std::optional<Exit> ended(std::chrono::milliseconds timeout) const;

    /// Wakes the reading thread, which closes its ends of the pipes and reads no more; what
    /// is still unread is dropped. The child itself is still reaped. Returns at once.
    void stopReading() const;

    /// Sends `signal` to the child unless it has already ended and been reaped.
    void signal(int signal) const;

    /// Sends SIGTERM, waits up to `grace`, then sends SIGKILL, and returns how the child
    /// ended (at once when it had already ended), once its output is read as wait() does
    /// (with readUntilClosed, as soon as it has ended). Throws SupportError (io) in the
    /// practically impossible case that the child outlives SIGKILL by 10 s.
    Exit terminate(std::chrono::milliseconds grace) const;

private:
    struct State;

    std::string program_;
    pid_t pid_ = -1;
    std::chrono::milliseconds grace_;
    bool readUntilClosed_ = false;
    std::shared_ptr<State> state_;
    std::thread pump_;
};

} // namespace Support

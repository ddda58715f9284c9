#pragma once

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace SupportTest {

/// A shell script run once this process has ended, whatever ended it, unless this object ended
/// first: the test's own clean-up ran then. A test run's time-out kills a test with its children
/// (SIGKILL, where no clean-up of the test's own runs); the script runs in a process outside this
/// one's tree and session, which waits for nothing but this process's end, and takes down what
/// outlives it (a FUSE server left for the background, its mount, its loop device). `arguments`
/// are the script's $0, $1, …; its output goes nowhere. `watching()` is false where it could not
/// be started.
class Guardian {
public:
    Guardian(const std::string& script, const std::vector<std::string>& arguments) {
        const std::string text = "read -r word; [ \"$word\" = done ] && exit 0; " + script;
        // All the child needs is made before it is forked: only async-signal-safe calls follow.
        std::vector<const char*> argv{"sh", "-c", text.c_str()};
        for (const auto& argument : arguments)
            argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Forked twice, so that it is no child of this process when this process is killed with
        // its children, and in a session of its own, out of a process group killed whole.
        if (const pid_t child = ::fork(); child == 0) {
            ::setsid();
            if (::fork() == 0) {
                ::dup2(ends[0], STDIN_FILENO);
                if (nowhere >= 0) {
                    ::dup2(nowhere, STDOUT_FILENO);
                    ::dup2(nowhere, STDERR_FILENO);
                }
                ::execv("/bin/sh", const_cast<char* const*>(argv.data()));
            }
            ::_exit(0);
        } else if (child > 0) {
            ::waitpid(child, nullptr, 0);
            told_ = ends[1];
        } else {
            ::close(ends[1]);
        }
        ::close(ends[0]);
        if (nowhere >= 0) ::close(nowhere);
    }
    ~Guardian() {
        if (told_ < 0) return;
        [[maybe_unused]] const auto written = ::write(told_, "done\n", 5);
        ::close(told_);
    }
    Guardian(const Guardian&) = delete;
    Guardian& operator=(const Guardian&) = delete;

    bool watching() const { return told_ >= 0; }

private:
    int told_ = -1;
};

} // namespace SupportTest

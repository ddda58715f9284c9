#pragma once

#include "support/testing/Eventually.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace SupportTest {

/// A mount table of the calling thread's own while this object lives: what it mounts meanwhile
/// (it and the threads and processes it starts, which inherit the table) is seen by them alone,
/// and goes with the table once nothing is left in it, however this process ends. A test run's
/// time-out kills a test with SIGKILL, where no clean-up of the test's own runs: its mounts go
/// all the same.
///
/// Made on the thread that runs the tests, the process's first: /proc/self, where the mounts are
/// listed, shows that thread's table. Needs root; where it cannot be made, `made()` is false and
/// nothing may be mounted. A server that stays in the table (a FUSE drive's) keeps it, and what
/// it holds, after this process: a drive served so wants a guardian outside instead.
class PrivateMounts {
public:
    PrivateMounts() {
        machine_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        folder_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (machine_ < 0 || folder_ < 0 || ::unshare(CLONE_NEWNS) != 0) return;
        // The copy's mounts are joined to the machine's as the machine's were to each other: a
        // mount made below a shared one would show in the machine's table too.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            leave();
            return;
        }
        letGoOfOthersDrives();
        made_ = true;
    }
    ~PrivateMounts() {
        if (made_ && !leave())
            ADD_FAILURE() << "this thread cannot go back to the machine's mount table: a thread it started "
                             "still runs";
        if (machine_ >= 0) ::close(machine_);
        if (folder_ >= 0) ::close(folder_);
    }
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    bool made() const { return made_; }

private:
    // The copy holds every mount the machine had, among them the scratch drives other tests and
    // checks mount in the temporary folder while this one runs. A drive held here stays mounted
    // after its owner unmounts it, until this table goes: its file system then writes its last
    // into an image the owner has since put other bytes in. The copies of mounts below the
    // temporary folders go from this table at once (lazily: nothing here uses them), but for this
    // process's own scratch folders.
    static void letGoOfOthersDrives() {
        std::vector<std::string> below{"/tmp/"};
        std::error_code error;
        if (const auto temporary = std::filesystem::temp_directory_path(error); !error)
            below.push_back((temporary / "").string());
        const std::string own = "tessaly-test-" + std::to_string(::getpid()) + "-";
        std::vector<std::string> points;
        std::ifstream table("/proc/thread-self/mountinfo");
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string id, parent, numbers, root, point;
            if (!(fields >> id >> parent >> numbers >> root >> point)) continue;
            // The kernel writes a space, tab, newline or backslash in a path as \ooo.
            std::string plain;
            for (std::size_t i = 0; i < point.size(); ++i)
                if (point[i] == '\\' && i + 3 < point.size()) {
                    plain += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                    i += 3;
                } else {
                    plain += point[i];
                }
            if (plain.find(own) != std::string::npos) continue;
            for (const auto& folder : below)
                if (plain.starts_with(folder)) points.push_back(plain);
        }
        // Deepest first.
        std::sort(points.begin(), points.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        for (const auto& point : points)
            ::umount2(point.c_str(), MNT_DETACH);
    }

    // Back to the machine's table, in the working folder it had. A thread started meanwhile that
    // still shares this thread's folders (a look given up on ending on its own) keeps it in this
    // one until it has ended.
    bool leave() {
        int result = -1;
        eventually(
            [&] {
                result = ::setns(machine_, CLONE_NEWNS) == 0 ? 0 : errno;
                return result != EINVAL;
            },
            std::chrono::minutes(2));
        return result == 0 && ::fchdir(folder_) == 0;
    }

    int machine_ = -1, folder_ = -1;
    bool made_ = false;
};

} // namespace SupportTest

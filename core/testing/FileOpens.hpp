#pragma once

#include "support/files/FileDescriptor.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace TessalyCoreTest {

/// How often each watched file was opened, by the name it had when watched, whatever names it
/// moves to since: the kernel tells each open of the file itself, by whichever process. Its closes
/// are watched too, so two opens one after the other are never merged into one event (two that
/// overlap are: a folder delivery's never do). Each open of a file in a folder place reads it whole.
class FileOpens {
public:
    FileOpens() : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    void watch(const std::filesystem::path& file) {
        const int watched = ::inotify_add_watch(watch_.get(), file.c_str(), IN_OPEN | IN_CLOSE);
        EXPECT_GE(watched, 0) << file;
        names_[watched] = file.filename().string();
    }
    /// The opens since the last call, by name (a file never opened is not named).
    std::map<std::string, int> taken() {
        std::map<std::string, int> opens;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch_.get(), buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_OPEN) ++opens[names_[event->wd]];
                at += sizeof(inotify_event) + event->len;
            }
        return opens;
    }

private:
    Support::FileDescriptor watch_;
    std::map<int, std::string> names_;
};

} // namespace TessalyCoreTest

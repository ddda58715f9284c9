#pragma once

#include "support/files/AtomicFile.hpp"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace SupportTest {

/// A fresh folder for one test, named after it, removed with everything in it afterwards,
/// also when a test took away its permissions. `label` tells apart several folders of one
/// test; each object gets a folder of its own either way, so parallel test processes and
/// repeated tests never share one.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& label = "") {
        static std::atomic<int> made = 0;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = test ? std::string(test->test_suite_name()) + "-" + test->name() : "no-test";
        path_ = std::filesystem::temp_directory_path() /
                ("tessaly-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + "-" + name +
                 (label.empty() ? "" : "-" + label));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
        if (!error) return;
        // A test made something read-only: give the owner its rights back, then remove.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     error);
        for (std::filesystem::recursive_directory_iterator it(path_, error), end; !error && it != end;
             it.increment(error))
            if (it->is_directory(error))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    /// Writes `text` to the file `name` in the folder and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        Support::writeFileAtomically(path_ / name, text);
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

} // namespace SupportTest

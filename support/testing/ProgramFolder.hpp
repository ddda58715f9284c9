#pragma once

#include "support/testing/Guardian.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace SupportTest {

/// A fresh folder for the whole test program ("tessaly-test-<pid>-<label>" in the temporary
/// folder), for what lives as long as the program: a ledger every test writes to, the user's
/// state folder. Made when the object is, removed with everything in it when the program ends:
/// at its normal end by this object, otherwise (a signal, a run's time-out) by a Guardian, which
/// then also removes the scratch folders (ScratchFolder) the program's tests had no time to
/// remove. A program makes one at most, as a static object: made before any test runs, it is
/// there too in the children a test forks, which end with _exit and so never remove it.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& label)
        : path_(std::filesystem::temp_directory_path() /
                ("tessaly-test-" + std::to_string(::getpid()) + "-" + label)),
          // ScratchFolder's names begin alike: "tessaly-test-<pid>-".
          guardian_("chmod -R u+rwx \"$0\"* 2>/dev/null; rm -rf \"$0\"*",
                    {(std::filesystem::temp_directory_path() / ("tessaly-test-" + std::to_string(::getpid()) + "-"))
                         .string()}) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ProgramFolder() {
        // Only the process that made it: a forked child that exits normally leaves it to the program.
        if (::getpid() != maker_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    pid_t maker_ = ::getpid();
    Guardian guardian_;
};

} // namespace SupportTest

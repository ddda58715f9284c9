#include "support/testing/ProgramFolder.hpp"

#include "support/testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

/// Runs `program` in a forked child, with a pipe it names its folders on, one a line, then ends
/// it as `end` says: a signal, or 0 for its own normal end. Returns the folders it named.
std::vector<fs::path> foldersOfAChild(void (*program)(int out), int end) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        program(ends[1]);
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string said;
    char chunk[512];
    // The child says its folders, then waits (when it is to be killed) or ends.
    for (ssize_t n; said.find("ready\n") == std::string::npos && (n = ::read(ends[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, static_cast<std::size_t>(n));
    ::close(ends[0]);
    if (end != 0) ::kill(child, end);
    ::waitpid(child, nullptr, 0);
    std::vector<fs::path> folders;
    for (std::size_t at = 0, line; (line = said.find('\n', at)) != std::string::npos; at = line + 1)
        if (said.compare(at, line - at, "ready") != 0) folders.emplace_back(said.substr(at, line - at));
    return folders;
}

void say(int out, const std::string& text) {
    [[maybe_unused]] const auto written = ::write(out, text.data(), text.size());
}

// A program's folder and one of its test's scratch folders with something in them, read-only.
void makeFoldersAndWait(int out) {
    static const SupportTest::ProgramFolder program("ledger");
    const fs::path scratch = fs::temp_directory_path() / ("tessaly-test-" + std::to_string(::getpid()) + "-1-Cut");
    fs::create_directories(scratch / "inner");
    std::ofstream(program / "record.json") << "{}";
    fs::permissions(scratch / "inner", fs::perms::owner_read | fs::perms::owner_exec);
    say(out, program.path().string() + "\n" + scratch.string() + "\nready\n");
    ::pause();
}

void makeAFolderAndEnd(int out) {
    fs::path made;
    {
        const SupportTest::ProgramFolder program("ledger");
        made = program.path();
        std::ofstream(program / "record.json") << "{}";
        say(out, made.string() + "\n");
    }
    say(out, "ready\n");
}

} // namespace

// Whatever ends the program, its folder goes with all in it, and so do the scratch folders its
// tests left when they were cut short.
TEST(ProgramFolder, GoesWhateverEndsTheProgram) {
    struct Case {
        const char* name;
        void (*program)(int);
        int end;
        std::size_t folders;
    };
    const Case cases[] = {{"its normal end", makeAFolderAndEnd, 0, 1},
                          {"SIGTERM", makeFoldersAndWait, SIGTERM, 2},
                          {"SIGKILL, as a run's time-out ends it", makeFoldersAndWait, SIGKILL, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folders = foldersOfAChild(c.program, c.end);
        ASSERT_EQ(folders.size(), c.folders);
        for (const fs::path& folder : folders) {
            SCOPED_TRACE(folder.string());
            EXPECT_TRUE(SupportTest::eventually([&] { return !fs::exists(fs::symlink_status(folder)); }));
            std::error_code ignored; // where it stayed, this test leaves nothing either
            fs::permissions(folder / "inner", fs::perms::owner_all, ignored);
            fs::remove_all(folder, ignored);
        }
    }
}

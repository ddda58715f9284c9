#pragma once

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace SupportTest {

/// A program a test starts as a child whose pid it keeps, to stop, continue and reap it itself.
/// Everything the child needs is made here, in the test: a child forked from a process with
/// other threads hangs for good on a lock one of them held at the fork (the sanitizer's
/// allocator's among them) the moment it allocates, as building arguments, setenv and freopen
/// do. posix_spawn runs nothing of this process's in the child.
struct ProgramStart {
    explicit ProgramStart(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {},
                          std::filesystem::path output = {}, std::filesystem::path errors = {})
        : arguments(std::move(arguments)), environment(std::move(environment)), output(std::move(output)),
          errors(std::move(errors)) {}

    /// The program (looked up in PATH when it holds no '/') and its arguments.
    std::vector<std::string> arguments;
    /// Variables added to this process's environment for the child, replacing any of that name.
    std::map<std::string, std::string> environment;
    /// Files the child's standard output and standard error go to, made or emptied; empty: this
    /// process's own.
    std::filesystem::path output, errors;

    /// Starts it; its pid, or -1 when it could not be started.
    pid_t spawn() const {
        std::vector<std::string> variables;
        for (const auto& [name, value] : environment)
            variables.push_back(name + "=" + value);
        for (char** entry = environ; *entry; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            const std::string name(*entry, equals ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry));
            if (!environment.contains(name)) variables.emplace_back(*entry);
        }
        const auto pointers = [](std::vector<std::string>& strings) {
            std::vector<char*> list;
            for (auto& text : strings)
                list.push_back(text.data());
            list.push_back(nullptr);
            return list;
        };
        std::vector<std::string> argumentCopies = arguments;
        const auto argv = pointers(argumentCopies);
        const auto envp = pointers(variables);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.empty())
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        pid_t child = -1;
        const int failed = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return failed == 0 ? child : -1;
    }
};

} // namespace SupportTest

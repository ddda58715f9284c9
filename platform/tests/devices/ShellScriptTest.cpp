/*
 * Checks the helpers that quote a word for a shell, wrap a command so that it reports its final
 * directory, and split that report from the captured output. wrap() adds an exit trap that prints
 * a marked trailer, and parse() takes the directory from it and returns the rest as output.
 * Quoting and wrapping are run through real shells with awkward names; the exact command text and
 * the parser's edge cases are compared as plain strings.
 */
#include "platform/devices/ShellScript.hpp"

#include "platform/devices/ProcessRunner.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace KeloAPIKit {
// Must stay in the namespace of ShellScript, where googletest finds it by argument-dependent
// lookup. PrintToString escapes control characters, so a stray line feed or carriage return is
// visible in a failure message.
void PrintTo(const ShellScript::Parsed& parsed, std::ostream* out) {
    *out << ::testing::PrintToString(parsed.output) << " in " << ::testing::PrintToString(parsed.cwd);
}
} // namespace KeloAPIKit

namespace ShellScriptTests {

using KeloAPIKit::ProcessRunner;
using KeloAPIKit::ShellScript;
using namespace std::chrono_literals;

constexpr auto generous = std::chrono::milliseconds(60000);
// Both are tried because /bin/sh is not bash on every system.
const char* const realShells[] = {"/bin/sh", "/bin/bash"};

/// Names a hostile caller or an unlucky user might give a file.
const std::string hostileNames[] = {
    "plain",       "a b",    "it's",         "''",        "'\\''",    "\"quoted\"", "$(touch pwned)",
    "`touch pwned`", "$HOME", "-rf",          "--",        "-n",       "line\nbreak", "tab\there",
    "back\\slash", "*",      "semi;colon",   "amp&&er",   "pipe|d",   "ünïcödé ✓",  "trailing newline\n",
    "!bang",       "~",      "#hash",        "{a,b}",     "x\r",
};

TEST(ShellScript, QuotedNamesReachTheProgramUnchangedThroughRealShells) {
    SupportTest::ScratchFolder folder;
    for (const char* shell : realShells)
        for (const std::string& name : hostileNames) {
            SCOPED_TRACE(std::string(shell) + " " + name);
            // printf '%s' adds no line feed of its own, so the output must equal the name to the
            // last byte. The run starts in the scratch folder, where a "touch pwned" that got
            // executed would leave its file for the check after the loops.
            const auto outcome = ProcessRunner::run(shell, {"-c", "printf '%s' " + ShellScript::quote(name)},
                                                    folder.path().string(), generous, false);
            EXPECT_EQ(outcome.output, name);
            EXPECT_EQ(outcome.status, 0);
        }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "pwned"));
    // The quote is closed, an escaped apostrophe follows, and the quote opens again.
    EXPECT_EQ(ShellScript::quote("it's"), "'it'\\''s'");
}

TEST(ShellScript, WrappedCommandsStartInAndReportTheirDirectoryThroughRealShells) {
    SupportTest::ScratchFolder folder;
    for (const char* shell : realShells)
        for (const std::string& name : hostileNames) {
            // The trailer parse drops every carriage return, so such a name cannot come back.
            if (name.find('\r') != std::string::npos) continue;
            // A directory name may hold anything but "/" and NUL; the trailer parse trims
            // white space at both ends of the path, so the names are kept inside.
            const auto dir = folder.path() / ("[" + name + "]");
            std::filesystem::create_directories(dir / "sub");
            SCOPED_TRACE(std::string(shell) + " " + dir.string());
            struct Case {
                const char* command;
                std::string output;
                int status;
                std::filesystem::path cwd;
            };
            // The trap reads $PWD when the shell exits, so the "cd sub" shows in the reported
            // directory, and `exit 3` still prints the trailer and keeps its status. In the last
            // case the command prints a trailer of its own, which must stay in the output because
            // the real one follows it.
            const Case cases[] = {
                {"printf here", "here", 0, dir},
                {"cd sub && echo moved", "moved", 0, dir / "sub"},
                {"echo leaving; exit 3", "leaving", 3, dir},
                {"printf '__KELO_CWD__/fake__KELO_END__\\n'", "__KELO_CWD__/fake__KELO_END__", 0, dir},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(c.command);
                const auto outcome = ProcessRunner::run(shell, {"-c", ShellScript::wrap(c.command, dir.string())},
                                                        std::nullopt, generous, false);
                EXPECT_EQ(outcome.status, c.status);
                EXPECT_EQ(ShellScript::parse(outcome.output, "/fallback"),
                          (ShellScript::Parsed{c.output, c.cwd.string()}));
            }
        }
}

TEST(ShellScript, WrapsWithTheTrailerTrapAndASilentCd) {
    // Inside the double quotes the shell turns each \\n into \n, which printf prints as a line
    // feed. The leading one puts the trailer on its own line even after output without a line
    // break, such as that of `printf here`.
    const std::string trap = R"(trap 'printf "\\n__KELO_CWD__%s__KELO_END__\\n" "$PWD"' EXIT; { )";
    EXPECT_EQ(trap.size(), 64u);
    // The line feed before the closing brace ends the command, so a trailing shell comment cannot
    // swallow the brace. A missing and an empty directory both leave out the cd.
    EXPECT_EQ(ShellScript::wrap("ls", std::nullopt), trap + "ls\n }");
    EXPECT_EQ(ShellScript::wrap("ls", ""), trap + "ls\n }");
    EXPECT_EQ(ShellScript::wrap("ls", "/tmp/a b"), "cd '/tmp/a b' 2>/dev/null; " + trap + "ls\n }");
    EXPECT_EQ(ShellScript::wrap("ls", "/tmp/it's"), "cd '/tmp/it'\\''s' 2>/dev/null; " + trap + "ls\n }");
    // A directory that cannot be entered leaves the command where the shell started.
    const auto outcome = ProcessRunner::run("/bin/sh", {"-c", ShellScript::wrap("pwd", "/tessaly/no-such-dir")}, "/",
                                            generous, true);
    EXPECT_EQ(ShellScript::parse(outcome.output, "/fallback"), (ShellScript::Parsed{"/", "/"}));
}

TEST(ShellScript, ParsesTheTrailer) {
    struct Case {
        const char* name;
        std::string captured;
        ShellScript::Parsed parsed;
    };
    // Text from the last opening marker on is cut even when the end marker is missing or the
    // directory is relative; the fallback then serves as the directory. Carriage returns vanish
    // everywhere, so "b\rc" becomes "bc". Output loses line breaks at its ends but keeps its
    // spaces, while the directory loses both.
    const Case cases[] = {
        {"trailer", "hello\n\n__KELO_CWD__/var/log__KELO_END__\n", {"hello", "/var/log"}},
        {"no trailer", "\n\nhello\n", {"hello", "/fallback"}},
        {"no end marker", "hello\n__KELO_CWD__/var/log", {"hello", "/fallback"}},
        {"relative directory", "hello\n__KELO_CWD__var/log__KELO_END__\n", {"hello", "/fallback"}},
        {"blanks around the directory", "x\n__KELO_CWD__ /a b \n__KELO_END__", {"x", "/a b"}},
        {"carriage returns", "a\r\nb\rc\r\n__KELO_CWD__/d\r__KELO_END__\r\n", {"a\nbc", "/d"}},
        {"the last trailer counts", "__KELO_CWD__/x__KELO_END__\nout\n__KELO_CWD__/y__KELO_END__",
         {"__KELO_CWD__/x__KELO_END__\nout", "/y"}},
        {"only line breaks are trimmed", " \n out \n\n__KELO_CWD__/__KELO_END__", {" \n out ", "/"}},
        {"empty", "", {"", "/fallback"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShellScript::parse(c.captured, "/fallback"), c.parsed);
    }
}

} // namespace ShellScriptTests

/*
 * Runs commands through the device shells, on this machine, over ssh and through the orbelle tool,
 * and checks the result each gives: output, exit code, directory afterwards, time-out and
 * transport notes. Every run is a process of its own, so a `cd` lasts only because the directory
 * in one result is handed to the next run. Argument vectors are also compared without starting
 * anything. Scripts in scratch folders take the place of the tool and, in one test, of ssh; a real
 * server is used when one is installed.
 */
#include "platform/devices/DeviceShell.hpp"
#include "platform/devices/LocalShell.hpp"
#include "platform/devices/OrbelleCLIShell.hpp"
#include "platform/devices/SSHShell.hpp"

#include "platform/testing/SSHPeer.hpp"
#include "platform/testing/ScriptedShell.hpp"
#include "platform/testing/ScopedEnvironment.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace DeviceShellTests {

using namespace KeloAPIKit;
using namespace std::chrono_literals;

// For runs that are not meant to time out: long enough that a slow machine does not turn a good
// result into a timed-out one.
constexpr auto generous = std::chrono::milliseconds(60000);

void writeExecutable(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the script is
    // complete before it is made executable and run.
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    // A file that is missing or empty copies nothing, and the function returns "" for both.
    bytes << file.rdbuf();
    return bytes.str();
}

/// The workspace tool's stand-in: records its arguments (one per line, in `log`), says a word
/// on standard error, and runs the command as a tool that splits it at blanks would.
std::string standInTool(const std::filesystem::path& log) {
    // The host is reported first, while $2 still holds it; the loop then shifts until $2 is the
    // command. Left unquoted, $2 is split at blanks, but quotes and ${IFS} inside it are not
    // interpreted again, and set -f keeps patterns from matching files. With exec, the exit code
    // is that of the command itself.
    return "#!/bin/sh\nfor word in \"$@\"; do printf '%s\\n' \"$word\"; done > '" + log.string() +
           "'\necho \"relayed to $2\" >&2\nwhile [ \"$1\" != --command ]; do shift; done\nset -f\nexec $2\n";
}

TEST(LocalShell, RunsInTheLoginShellAndCarriesTheDirectory) {
    SupportTest::ScratchFolder folder;
    // The apostrophe and the blanks break any script that inserts the directory without quoting
    // it.
    const std::filesystem::path dir = folder.path() / "it's a dir";
    std::filesystem::create_directories(dir / "sub");
    for (const char* path : {"/bin/sh", "/bin/bash"}) {
        SCOPED_TRACE(path);
        const LocalShell shell(path);
        const ShellResult moved = shell.run("cd sub && echo moved >&2", dir.string(), generous);
        // The word was written to standard error yet arrives as output: the local shell merges
        // both streams and leaves the transport notes empty. The final line break is removed.
        EXPECT_EQ(moved, (ShellResult{"moved", 0, (dir / "sub").string(), false, ""}));
        // The command ends its shell with exit 4, and the directory must be reported all the same.
        const ShellResult next = shell.run("pwd; exit 4", moved.cwd, generous);
        EXPECT_EQ(next, (ShellResult{(dir / "sub").string(), 4, (dir / "sub").string(), false, ""}));
    }
}

TEST(LocalShell, StartsAtHomeWithoutAnExistingDirectory) {
    SupportTest::ScratchFolder home;
    KeloAPIKitTest::ScopedEnvironment variable({{"HOME", home.path().string()}});
    const LocalShell shell("/bin/sh");
    // No directory, an empty one and one that does not exist all lead to the home directory
    // instead of failing the run.
    for (const std::optional<std::string>& cwd :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("/tessaly/nope")}) {
        EXPECT_EQ(shell.run("true", cwd, generous).cwd, home.path().string());
    }
    EXPECT_EQ(shell.home(), home.path().string());
}

TEST(LocalShell, ReportsTimeOutsStartFailuresAndTruncation) {
    const LocalShell shell("/bin/sh");
    // The limit leaves a loaded, sanitized machine time to start the shell and echo: what is
    // tried is that the output before the limit is kept, not how fast a shell starts.
    const ShellResult slow = shell.run("echo started; exec sleep 300", "/", 3s);
    EXPECT_TRUE(slow.timedOut);
    // Both a time-out and a shell that cannot start give -1, so timedOut is what separates them;
    // the start failure below leaves it false.
    EXPECT_EQ(slow.exitCode, -1);
    EXPECT_EQ(slow.output, "started");
    // The run is cut off before it could report a directory, so the one passed in comes back.
    EXPECT_EQ(slow.cwd, "/");

    EXPECT_EQ(LocalShell("/tessaly/no-shell").run("true", "/", generous), (ShellResult{"", -1, "/", false, ""}));

    const ShellResult large = shell.run("head -c 70000 /dev/zero | tr '\\\\0' x", "/", generous);
    EXPECT_TRUE(large.truncated);
    EXPECT_FALSE(shell.run("echo small", "/", generous).truncated);
    // The flag tells the caller something, but two results with the same text are the same.
    ShellResult flagged = large;
    flagged.truncated = false;
    EXPECT_EQ(flagged, large);
}

TEST(DeviceShell, HomeNeedsSuccessAndAnAbsolutePath) {
    struct Case {
        const char* name;
        ShellResult answer;
        std::optional<std::string> home;
    };
    // Blanks around the answer are trimmed before the path is judged: " /home/u\n" gives
    // "/home/u". A usable path does not help when the exit code is not zero or the run timed out.
    const Case cases[] = {
        {"absolute", {" /home/u\n", 0, "/", false, ""}, "/home/u"},
        {"nothing printed", {"", 0, "/", false, ""}, std::nullopt},
        {"relative", {"home/u", 0, "/", false, ""}, std::nullopt},
        {"failed", {"/home/u", 1, "/", false, ""}, std::nullopt},
        {"timed out", {"/home/u", -1, "/", true, ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeloAPIKitTest::ScriptedShell(c.answer).home(), c.home);
    }
}

TEST(SSHShell, BuildsItsArgumentVector) {
    const std::string script = ShellScript::wrap("ls", std::nullopt);
    // These options come before everything else. BatchMode keeps ssh from asking for a password,
    // which nobody could answer here and which would hold up the run until its limit.
    const std::vector<std::string> options{"-o", "BatchMode=yes", "-o", "ConnectTimeout=8", "-o",
                                           "ServerAliveInterval=30"};
    const auto with = [&](std::vector<std::string> words) {
        std::vector<std::string> all = options;
        all.insert(all.end(), words.begin(), words.end());
        return all;
    };
    // ssh joins the words after the destination with blanks and the remote login shell parses them
    // again. The script is therefore quoted once more, or `sh -c` would receive only its first
    // word. Port 22 is the default and adds no -p, unlike 2222 below.
    EXPECT_EQ(SSHShell("box", "me", 22, std::nullopt, "/usr/bin/ssh").arguments(script),
              with({"me@box", "sh", "-c", ShellScript::quote(script)}));
    EXPECT_EQ(SSHShell("box", "", 2222, std::nullopt, "/usr/bin/ssh").arguments(script),
              with({"-p", "2222", "@box", "sh", "-c", ShellScript::quote(script)}));
    EXPECT_EQ(SSHShell("10.0.0.5", "me", 22, std::nullopt, "ssh").host(), "10.0.0.5");
    // A display name, when given, is what host() reports; the connection itself still uses the
    // address.
    EXPECT_EQ(SSHShell("10.0.0.5", "me", 22, "studio", "ssh").host(), "studio");
}

TEST(SSHShell, RefusesADestinationSshWouldTakeForAnOption) {
    // Were the destination passed on, ssh would run the proxy command on this machine.
    SupportTest::ScratchFolder folder;
    const auto ran = folder.path() / "ran";
    const auto proof = folder.path() / "pwned";
    // Leaves a mark and then passes everything on to the real ssh. The file `ran` shows whether
    // the program was started at all, `proof` whether the option took effect.
    writeExecutable(folder.path() / "ssh", "#!/bin/sh\ntouch '" + ran.string() + "'\nexec /usr/bin/ssh \"$@\"\n");
    const std::string proxy = "-oProxyCommand=touch " + proof.string();
    // The option is tried once as the user and once as the host with an empty user. Both must be
    // refused before a process starts, so neither file may exist afterwards.
    for (const SSHShell& shell : {SSHShell("box", proxy, 22, std::nullopt, (folder.path() / "ssh").string()),
                                  SSHShell(proxy, "", 22, "box", (folder.path() / "ssh").string())}) {
        EXPECT_EQ(shell.run("true", "/srv", generous),
                  (ShellResult{"", -1, "/srv", false, "invalid ssh destination"}));
    }
    EXPECT_FALSE(std::filesystem::exists(ran));
    EXPECT_FALSE(std::filesystem::exists(proof));
}

TEST(SSHShell, RunsCommandsOnARealServer) {
    if (!KeloAPIKitTest::SSHPeer::available()) GTEST_SKIP() << "no sshd or ssh client installed";
    KeloAPIKitTest::SSHPeer peer;
    // Stops here if the server is not up, since otherwise every result below would fail for a
    // reason that has nothing to do with the shell.
    ASSERT_EQ(peer.listening(), "Server listening on 127.0.0.1 port " + std::to_string(peer.port()) + ".");
    SupportTest::ScratchFolder folder;
    const std::filesystem::path dir = folder.path() / "it's \"here\" -n";
    std::filesystem::create_directories(dir / "sub");

    const SSHShell shell("127.0.0.1", peer.user(), peer.port(), "studio", peer.sshPath());
    // Printing $0 as "sh" shows that the script reached `sh -c` as one argument, and it\'s must
    // come through both the login shell and that inner one.
    const ShellResult moved = shell.run("cd sub && printf '%s\\n' \"$0\" it\\'s", dir.string(), generous);
    EXPECT_EQ(moved, (ShellResult{"sh\nit's", 0, (dir / "sub").string(), false, ""}));
    // Over ssh, standard error arrives in the transport notes and not in the output, unlike in the
    // local shell.
    EXPECT_EQ(shell.run("echo complaint >&2; exit 5", moved.cwd, generous),
              (ShellResult{"", 5, (dir / "sub").string(), false, "complaint"}));
    // The server's login sets HOME from the account, whatever this process's HOME says.
    EXPECT_EQ(shell.home(), std::string(::getpwuid(::getuid())->pw_dir));

    // A server that refuses the user: ssh's own words arrive as the notes.
    const SSHShell stranger("127.0.0.1", "tessaly-nobody", peer.port(), std::nullopt, peer.sshPath());
    const ShellResult refused = stranger.run("true", std::nullopt, generous);
    // ssh exits with 255 for its own failures, and that code is passed on unchanged. Since no
    // directory was given and none was learned, the result says "/".
    EXPECT_EQ(refused.exitCode, 255);
    EXPECT_NE(refused.transportNotes.find("Permission denied"), std::string::npos) << refused.transportNotes;
    EXPECT_EQ(refused.cwd, "/");
}

TEST(OrbelleCLIShell, BuildsItsArgumentsAndOneWordCommand) {
    const OrbelleCLIShell plain("studio-mac", "", std::nullopt, "/x/orbelle");
    const std::string script = ShellScript::wrap("ls", "/srv");
    // An empty address counts as none, so --addr is left out here and appears only for the second
    // shell.
    EXPECT_EQ(plain.arguments(script),
              (std::vector<std::string>{"shell", "studio-mac", "--command", OrbelleCLIShell::oneWordCommand(script)}));
    EXPECT_EQ(plain.host(), "studio-mac");
    const OrbelleCLIShell addressed("studio-mac", "10.0.0.5", "Studio", "/x/orbelle");
    EXPECT_EQ(addressed.arguments(script), (std::vector<std::string>{"shell", "studio-mac", "--addr", "10.0.0.5",
                                                                     "--command", OrbelleCLIShell::oneWordCommand(script)}));
    EXPECT_EQ(addressed.host(), "Studio");

    // The script travels as base64, so "ls" becomes bHM=, and ${IFS} stands wherever a blank would
    // be. A tool that splits at blanks thus sees three words: sh, -c and the rest. The inner shell
    // then expands ${IFS}, decodes the text and evaluates it.
    EXPECT_EQ(OrbelleCLIShell::oneWordCommand("ls"), R"x(sh -c eval${IFS}"$(echo${IFS}bHM=|base64${IFS}-d)")x");
    EXPECT_EQ(OrbelleCLIShell::oneWordCommand("ls -la"), R"x(sh -c eval${IFS}"$(echo${IFS}bHMgLWxh|base64${IFS}-d)")x");
    const std::string command = OrbelleCLIShell::oneWordCommand(script);
    // The two blanks are those after sh and after -c. The third word starts at index 6, and no
    // blank may follow from there on, however long the script is.
    EXPECT_EQ(std::count(command.begin(), command.end(), ' '), 2);
    EXPECT_EQ(command.find(' ', 6), std::string::npos);
}

TEST(OrbelleCLIShell, RunsThroughTheToolAndSaysWhenItIsMissing) {
    SupportTest::ScratchFolder folder;
    const auto log = folder.path() / "arguments";
    const auto tool = folder.path() / "orbelle";
    writeExecutable(tool, standInTool(log));
    const std::filesystem::path dir = folder.path() / "a 'b' ü";
    std::filesystem::create_directories(dir);

    const OrbelleCLIShell shell("studio-mac", "10.0.0.5", std::nullopt, tool.string());
    EXPECT_TRUE(shell.isAvailable());
    // The double blank and the quoted apostrophe would be lost if the tool split this command
    // directly, so getting them back proves that the one-word form works.
    const std::string command = "printf '%s\\n' \"two  blanks\" 'it'\\''s'; exit 2";
    EXPECT_EQ(shell.run(command, dir.string(), generous),
              (ShellResult{"two  blanks\nit's", 2, dir.string(), false, "relayed to studio-mac"}));
    EXPECT_EQ(readFile(log), "shell\nstudio-mac\n--addr\n10.0.0.5\n--command\n" +
                                 OrbelleCLIShell::oneWordCommand(ShellScript::wrap(command, dir.string())) + "\n");

    // A path to nothing, a folder, and a plain file that may not be executed. The last is the
    // argument log, which exists only because the run above wrote it.
    for (const std::string& missing : {(folder.path() / "none").string(), folder.path().string(), log.string()}) {
        const OrbelleCLIShell absent("studio-mac", std::nullopt, std::nullopt, missing);
        EXPECT_FALSE(absent.isAvailable());
        EXPECT_EQ(absent.run("true", std::nullopt, generous),
                  (ShellResult{"", -1, "/", false, "the orbelle CLI is not installed (" + missing + ")"}));
    }
}

TEST(OrbelleCLIShell, LocatesTheToolFromTheEnvironmentThenTheFixedPlaces) {
    SupportTest::ScratchFolder home;
    // The search looks below HOME, so it is pointed at an empty folder to keep a tool in the real
    // home from being found.
    KeloAPIKitTest::ScopedEnvironment variable({{"HOME", home.path().string()}});
    const auto named = home.path() / "elsewhere" / "orbelle";
    const auto inBin = home.path() / "bin" / "orbelle";
    const auto inCargo = home.path() / ".cargo" / "bin" / "orbelle";
    writeExecutable(named, "#!/bin/sh\n");
    EXPECT_EQ(OrbelleCLIShell::locateCLI({{"ORBELLE_CLI", named.string()}}), named.string());

    // A tool in these system places cannot be hidden from the search, so finding nothing is only
    // expected when none is installed. The later checks have no such condition: the places below
    // HOME must win over these.
    const bool systemTool = std::filesystem::exists("/opt/homebrew/bin/orbelle") ||
                            std::filesystem::exists("/usr/local/bin/orbelle") ||
                            std::filesystem::exists("/usr/bin/orbelle");
    if (!systemTool) {
        EXPECT_EQ(OrbelleCLIShell::locateCLI({}), std::nullopt);
    }
    writeExecutable(inCargo, "#!/bin/sh\n");
    EXPECT_EQ(OrbelleCLIShell::locateCLI({}), inCargo.string());
    // Both home places now hold a tool, and bin is preferred to .cargo/bin.
    writeExecutable(inBin, "#!/bin/sh\n");
    // A variable naming something that is not an executable file is passed over.
    std::filesystem::permissions(named, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(OrbelleCLIShell::locateCLI({{"ORBELLE_CLI", named.string()}}), inBin.string());
    // An empty variable is treated as if it were not set.
    EXPECT_EQ(OrbelleCLIShell::locateCLI({{"ORBELLE_CLI", ""}}), inBin.string());

    // The constructor below gets no path and searches by itself, so the variable is first taken
    // out of this process's environment, where a value set on the machine would win.
    KeloAPIKitTest::ScopedEnvironment tool({{"ORBELLE_CLI", std::nullopt}});
    EXPECT_EQ(OrbelleCLIShell("studio-mac").executable(), inBin.string());
}

} // namespace DeviceShellTests

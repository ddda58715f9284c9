/*
 * Checks the file source that lists and reads a device's files by running shell commands and
 * parsing what they print. The command text and the line parser are tested alone first, with fixed
 * strings. The source then runs over a local shell, a scripted shell with canned results, and a
 * real SSH server when one is installed. For real folders, plantTree() makes awkward names and
 * findRows() asks GNU find for the expected rows, which rowsOf() makes comparable with a listing.
 */
#include "platform/devices/ShellFileSource.hpp"

#include "platform/devices/LocalShell.hpp"
#include "platform/devices/ProcessRunner.hpp"
#include "platform/devices/SSHShell.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/testing/SSHPeer.hpp"
#include "platform/testing/ScriptedShell.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

namespace ShellFileSourceTests {

using namespace KeloAPIKit;
using namespace std::chrono_literals;

constexpr auto generous = std::chrono::milliseconds(60000);

// Runs `body` and returns the description of the KeloError it throws, for the caller to compare. A
// wrong kind is recorded without losing the text. If nothing is thrown the test fails here, and
// the empty string is only there to return something.
std::string fabricText(const std::function<void()>& body) {
    try {
        body();
    } catch (const KeloError& error) {
        EXPECT_EQ(error.kind(), KeloError::Kind::fabric);
        return error.description();
    }
    ADD_FAILURE() << "no KeloError";
    return "";
}

using Row = std::tuple<std::string, bool, std::optional<std::int64_t>>;

/// Name, kind and size of each direct entry as GNU find sees them, sorted.
std::set<Row> findRows(const std::filesystem::path& dir) {
    // The doubled backslashes leave \t and \n for find itself to expand. `-mindepth 1` keeps the
    // folder itself out of the rows, and %y reports a symbolic link as a link, so one that points
    // to a directory is not counted as a directory.
    const auto outcome = ProcessRunner::run("/usr/bin/find", {dir.string(), "-mindepth", "1", "-maxdepth", "1",
                                                               "-printf", "%y\\t%s\\t%f\\n"},
                                            std::nullopt, generous, false);
    std::set<Row> rows;
    std::string_view text = outcome.output;
    while (!text.empty()) {
        // Relies on the format ending each row with a line feed, which is why a planted name must
        // not hold one.
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const auto tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        const bool directory = line.substr(0, tab1) == "d";
        // The name is all that follows the second tab, so tabs inside it survive:
        // "f\t12\ttab\there.wav" gives the name "tab\there.wav" and the size 12. Directories carry
        // no size, as in the source's own entries.
        rows.emplace(std::string(line.substr(tab2 + 1)), directory,
                     directory ? std::nullopt
                               : std::optional<std::int64_t>(std::stoll(std::string(line.substr(tab1 + 1, tab2)))));
    }
    return rows;
}

// Keeps only what find can confirm and drops path and modification time. A set makes the order
// irrelevant, but it would also hide a duplicate, so the entry count is checked separately.
std::set<Row> rowsOf(const DeviceListing& listing) {
    std::set<Row> rows;
    for (const DeviceFileEntry& entry : listing.entries)
        rows.emplace(entry.name, entry.isDirectory, entry.size);
    return rows;
}

/// A folder holding names a listing must survive (no line feed: the listing is read by lines).
void plantTree(const std::filesystem::path& dir) {
    for (const char* name : {"sub dir", ".hidden", "-n", "it's"})
        std::filesystem::create_directories(dir / name);
    // Each file holds its own name as content, so its size follows from the name and a read can be
    // checked against it.
    for (const char* name : {"plain.txt", "tab\there.wav", "ünï ✓.txt", "\"quoted\"", "--", ".dot"})
        std::ofstream(dir / name) << name;
    // GNU stat calls a file without bytes "regular empty file" rather than "regular file", so the
    // kind text differs here.
    std::ofstream(dir / "empty");
    std::filesystem::create_directory_symlink(dir / "sub dir", dir / "link");
}

// `cd --` keeps a path with a leading dash from being taken as an option, and listing "." makes
// find hand stat names that start with "./", which protects an entry called "-n" in the same way.
// LC_ALL=C keeps the kind words in English for the parser.
TEST(ShellFileSource, WritesTheListingCommandForEachFlavour) {
    EXPECT_EQ(ShellFileSource::listScript("/srv/my dir", Device::Flavor::linux),
              "cd -- '/srv/my dir' && LC_ALL=C find . -mindepth 1 -maxdepth 1 -exec "
              "stat --printf '%F\\t%s\\t%Y\\t%n\\n' {} +");
    const std::string bsd = "stat -t %s -f '%HT\t%z\t%m\t%N'";
    // The BSD format holds real tab characters where the GNU one holds backslash-t for stat to
    // expand. Each tab counts as one character here; written as two characters, the three would
    // make the length 31.
    EXPECT_EQ(bsd.size(), 28u);
    for (auto flavor : {Device::Flavor::mac, Device::Flavor::other})
        EXPECT_EQ(ShellFileSource::listScript("/it's", flavor),
                  "cd -- '/it'\\''s' && LC_ALL=C find . -mindepth 1 -maxdepth 1 -exec " + bsd + " {} +");
}

TEST(ShellFileSource, ParsesListingLines) {
    using std::chrono::seconds;
    using Time = std::chrono::system_clock::time_point;
    // Eight lines give five entries. The line with two fields, the blank line and the one whose
    // name is empty after "./" are skipped. A size or time that is not wholly a number, such as
    // "12KB" or "abc", only leaves that field empty. A directory's 4096 is dropped, and "1.5"
    // seconds become 1500 milliseconds.
    const std::string text = "directory\t4096\t60\t./src\n"
                             "Regular File\t12\t60\t./a\tb.txt\n"
                             "regular file\t3\n"
                             "\n"
                             "directory\t1\t2\t./\n"
                             "regular empty file\t12KB\tabc\t./odd\n"
                             "Symbolic Link\t+7\t1.5\t./link\n"
                             "fifo\t-1\t-60\tnoprefix\n";
    const std::vector<DeviceFileEntry> expected{
        {"src", "/home/u/src", true, std::nullopt, Time(seconds(60))},
        {"a\tb.txt", "/home/u/a\tb.txt", false, 12, Time(seconds(60))},
        {"odd", "/home/u/odd", false, std::nullopt, std::nullopt},
        {"link", "/home/u/link", false, 7, Time(std::chrono::milliseconds(1500))},
        {"noprefix", "/home/u/noprefix", false, -1, Time(seconds(-60))},
    };
    EXPECT_EQ(ShellFileSource::parseListing(text, "/home/u"), expected);
    // At the root the path is "/etc", without a doubled slash.
    EXPECT_EQ(ShellFileSource::parseListing("directory\t0\t0\t./etc\n", "/").at(0).path, "/etc");
    // The size exceeds a 64-bit signed integer, so it reads as absent and the entry stays.
    EXPECT_EQ(ShellFileSource::parseListing("file\t99999999999999999999\t0\t./big", "/").at(0).size, std::nullopt);
}

TEST(ShellFileSource, ALineDatedBeyondTheClockIsSkipped) {
    struct Case {
        const char* name;
        const char* seconds;
    };
    // With libstdc++ the system clock counts nanoseconds in 64 bits, which reaches about
    // 9223372036 seconds either side of 1970. A number outside that range drops its whole line,
    // unlike "abc", which only leaves the time empty. The second line of each text shows that
    // parsing goes on afterwards.
    const Case cases[] = {
        {"past the year 2262", "10000000000"},
        {"before the year 1677", "-10000000000"},
        {"far beyond", "1e300"},
        {"not finite", "inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("regular file\t1\t") + c.seconds + "\t./late\nregular file\t2\t60\t./kept\n";
        const auto entries = ShellFileSource::parseListing(text, "/d");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "kept");
    }
    // The last seconds the clock holds still read.
    const auto edge = ShellFileSource::parseListing("regular file\t1\t9223372036\t./edge\n", "/d");
    ASSERT_EQ(edge.size(), 1u);
    EXPECT_EQ(edge[0].modified, std::chrono::system_clock::time_point(std::chrono::seconds(9223372036)));
}

TEST(ShellFileSource, ListsARealFolderAsFindDoes) {
    SupportTest::ScratchFolder folder;
    // The name mixes a space with both kinds of quote, so the quoting of the cd is tried by a real
    // shell.
    const auto dir = folder.path() / "it's a \"dir\"";
    plantTree(dir);
    const ShellFileSource source(std::make_shared<LocalShell>("/bin/sh"), Device::Flavor::linux);
    const DeviceListing listing = source.list(dir.string());
    EXPECT_EQ(listing.path, dir.string());
    EXPECT_FALSE(listing.truncated);
    EXPECT_EQ(rowsOf(listing), findRows(dir));
    // Four folders, six named files, the empty file and the link make 12.
    EXPECT_EQ(listing.entries.size(), 12u);
    for (const DeviceFileEntry& entry : listing.entries) {
        EXPECT_EQ(entry.path, dir.string() + "/" + entry.name);
        EXPECT_TRUE(entry.modified.has_value()) << entry.name;
    }
    // An empty folder succeeds with no entries: find has nothing to hand to stat, and the exit
    // status stays zero.
    EXPECT_EQ(source.list(folder.path().string() + "/it's a \"dir\"/sub dir").entries.size(), 0u);
}

TEST(ShellFileSource, AListingThatCannotStartIsAFailureNotAnEmptyFolder) {
    // The failed cd complains into the merged output, exits non-zero and lists nothing.
    const ShellFileSource local(std::make_shared<LocalShell>("/bin/sh"), Device::Flavor::linux);
    const std::string complaint = fabricText([&] { local.list("/tessaly/no such dir"); });
    EXPECT_NE(complaint.find("/tessaly/no such dir"), std::string::npos) << complaint;

    struct Case {
        const char* name;
        ShellResult answer;
        std::optional<std::string> failure;
        std::size_t entries;
    };
    // One entry in the output is enough for a listing to succeed despite a non-zero status, so a
    // single unreadable item does not hide the rest. With no entries, the error text is the
    // command's output, else the shell's notes, else a message naming the path and host.
    const Case cases[] = {
        {"success, empty", {"", 0, "/", false, ""}, std::nullopt, 0},
        {"failure with an entry", {"directory\t0\t0\t./a\nfind: ./b: Permission denied", 1, "/", false, ""},
         std::nullopt, 1},
        {"failure with only a complaint", {"find: '.': Permission denied", 1, "/", false, ""},
         "find: '.': Permission denied", 0},
        {"failure with notes", {"", 255, "/", false, "ssh: connect refused"}, "ssh: connect refused", 0},
        {"silent failure", {"", -1, "/", true, ""}, "cannot list /srv on studio", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellFileSource source(std::make_shared<KeloAPIKitTest::ScriptedShell>(c.answer), Device::Flavor::linux);
        if (c.failure) {
            EXPECT_EQ(fabricText([&] { source.list("/srv"); }), *c.failure);
        } else {
            EXPECT_EQ(source.list("/srv").entries.size(), c.entries);
        }
    }
}

TEST(ShellFileSource, ReadsTheFirstBytesAndRefusesCutOutput) {
    SupportTest::ScratchFolder folder;
    const auto file = folder.path() / "it's big.txt";
    std::string bytes;
    // Grows the text to at least 70000 bytes, so it can be asked for more than the 65536 the
    // runner keeps.
    for (int i = 0; bytes.size() < 70000; ++i)
        bytes += "line " + std::to_string(i) + "\n";
    std::ofstream(file) << bytes;
    const ShellFileSource source(std::make_shared<LocalShell>("/bin/sh"), Device::Flavor::linux);
    EXPECT_EQ(source.read(file.string(), 12), "line 0\nline ");
    // Line breaks at the ends do not survive the trip through the shell's output.
    const std::string first = bytes.substr(0, 65000);
    EXPECT_EQ(source.read(file.string(), 65000), first.substr(0, first.find_last_not_of('\n') + 1));
    // Past the runner's window the output would be its notice and the last bytes.
    EXPECT_EQ(fabricText([&] { source.read(file.string(), 70000); }),
              "cannot read " + file.string() + " on " + LocalShell("/bin/sh").host());
    EXPECT_EQ(fabricText([&] { source.read(folder.path().string() + "/none", 10); }),
              "cannot read " + folder.path().string() + "/none on " + LocalShell("/bin/sh").host());

    // The test keeps its own pointer to the shell so it can read the recorded commands afterwards.
    // Counts of 0 and -5 are both raised to 1.
    auto shell = std::make_shared<KeloAPIKitTest::ScriptedShell>(ShellResult{"x", 0, "/", false, ""});
    const ShellFileSource scripted(shell, Device::Flavor::mac);
    scripted.read("/a b", 0);
    scripted.read("/a b", -5);
    EXPECT_EQ(shell->commands(), (std::vector<std::string>{"head -c 1 -- '/a b'", "head -c 1 -- '/a b'"}));
}

// An empty answer is a failure rather than an empty home, and the line feed after the path is
// trimmed.
TEST(ShellFileSource, HomeComesFromTheShell) {
    const ShellFileSource silent(std::make_shared<KeloAPIKitTest::ScriptedShell>(ShellResult{"", 0, "/", false, ""}),
                                 Device::Flavor::linux);
    EXPECT_EQ(fabricText([&] { silent.home(); }), "studio did not answer");
    const ShellFileSource answering(std::make_shared<KeloAPIKitTest::ScriptedShell>(ShellResult{"/home/u\n", 0, "/", false, ""}),
                                    Device::Flavor::linux);
    EXPECT_EQ(answering.home(), "/home/u");
}

TEST(ShellFileSource, ListsAndReadsOverARealSSHServer) {
    // A machine without sshd or an ssh client skips the test instead of failing it.
    if (!KeloAPIKitTest::SSHPeer::available()) GTEST_SKIP() << "no sshd or ssh client installed";
    KeloAPIKitTest::SSHPeer peer;
    ASSERT_FALSE(peer.listening().empty());
    SupportTest::ScratchFolder folder;
    const auto dir = folder.path() / "-n it's";
    plantTree(dir);
    // The source connects over loopback, but its failures name "studio", the display name given
    // here, as the last check shows.
    const ShellFileSource source(
        std::make_shared<SSHShell>("127.0.0.1", peer.user(), peer.port(), "studio", peer.sshPath()),
        Device::Flavor::linux);
    EXPECT_EQ(rowsOf(source.list(dir.string())), findRows(dir));
    EXPECT_EQ(source.read((dir / "tab\there.wav").string(), 100), "tab\there.wav");
    EXPECT_EQ(fabricText([&] { source.read((dir / "none").string(), 100); }),
              "cannot read " + (dir / "none").string() + " on studio");
}

} // namespace ShellFileSourceTests

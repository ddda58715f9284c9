#include "support/files/AtomicFile.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/testing/Eventually.hpp"
#include "support/testing/OtherUsersLock.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace AtomicFileTest {

namespace fs = std::filesystem;
using Support::removeInterruptedWrites;
using Support::writeFileAtomically;

mode_t permissionsOf(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
    return facts.st_mode & 07777;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

/// Sets the umask for one scope and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

TEST(AtomicFile, AFileKeepsTheModeOfTheOneItReplacesOrTakesTheUmasks) {
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<mode_t> existing; ///< the mode of the file written over; none: a new file
        std::optional<unsigned> mode;   ///< what the caller asks for
        mode_t expected;
    };
    const Case cases[] = {
        {"a new file under a group umask", 027, std::nullopt, std::nullopt, 0640},
        {"a new file under a private umask", 077, std::nullopt, std::nullopt, 0600},
        {"a new file under the usual umask", 022, std::nullopt, std::nullopt, 0644},
        {"a private file stays private", 022, 0600, std::nullopt, 0600},
        {"a shared file stays shared under a private umask", 077, 0664, std::nullopt, 0664},
        {"a token file is private whatever the umask", 0, std::nullopt, 0600u, 0600},
        {"a token written over a shared file", 022, 0644, 0600u, 0600},
        {"an asked-for mode beats a private umask", 077, std::nullopt, 0644u, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SupportTest::ScratchFolder folder;
        const fs::path file = folder / "doc.kelo";
        if (c.existing) {
            writeFileAtomically(file, "old", 0600);
            ASSERT_EQ(::chmod(file.c_str(), *c.existing), 0);
        }
        {
            ScopedUmask mask(c.umask);
            if (c.mode)
                writeFileAtomically(file, "new", *c.mode);
            else
                writeFileAtomically(file, "new");
        }
        EXPECT_EQ(permissionsOf(file), c.expected);
        EXPECT_EQ(Support::readWholeFile(file), "new");
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"doc.kelo"});
    }
}

TEST(AtomicFile, ALinkInThePlaceOfTheFileIsReplacedNotFollowed) {
    SupportTest::ScratchFolder folder;
    const fs::path elsewhere = folder.write("elsewhere.kelo", "theirs");
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);
    fs::create_symlink(elsewhere, folder / "doc.kelo");
    {
        ScopedUmask mask(022);
        writeFileAtomically(folder / "doc.kelo", "ours");
    }
    EXPECT_FALSE(fs::is_symlink(folder / "doc.kelo"));
    EXPECT_EQ(permissionsOf(folder / "doc.kelo"), 0644u);
    EXPECT_EQ(Support::readWholeFile(elsewhere), "theirs");
}

TEST(AtomicFile, OnlyOurOwnLeftoversAreRemoved) {
    SupportTest::ScratchFolder folder;
    const std::string partial = Support::TemporaryName::make("partial"),
                      staging = Support::TemporaryName::make("staging"),
                      replaced = Support::TemporaryName::make("replaced");
    folder.write(partial, "half a file");
    fs::create_directories(folder / staging / "Session");
    folder.write(staging + "/Session/Master.wav", "half a delivery");
    fs::create_directory(folder / replaced);
    // Prints the DAW exported under our hidden name, with the suffixes it adds.
    const std::string exported = Support::TemporaryName::make("export");
    folder.write(exported + ".wav", "a print without its receipt");
    folder.write(exported + " (Print Bus).wav", "a print without its receipt");
    const char* others[] = {
        ".notes.backup",           // a person's hidden files
        ".config.abcdef",
        ".spec-sheet.kelo.Ab3dE9", // six letters alone say nothing of who wrote it
        ".tessaly-partial-notes",
        ".tessaly-export-notes.wav",
        "spec-sheet.kelo",
    };
    for (const char* name : others)
        folder.write(name, "the user's");
    folder.write("target", "kept");
    const std::string link = Support::TemporaryName::make("partial");
    fs::create_symlink(folder / "target", folder / link);
    // A write under way holds its temporary.
    const std::string held = Support::TemporaryName::make("partial");
    const int fd = ::open((folder / held).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    EXPECT_EQ(removeInterruptedWrites(folder.path()), 3u);
    std::set<std::string> expected(std::begin(others), std::end(others));
    // No folder goes by its name: a staging folder is taken back by its delivery's own record.
    expected.insert({"target", link, held, staging, replaced});
    EXPECT_EQ(namesIn(folder.path()), expected);
    EXPECT_EQ(Support::readWholeFile(folder / "target"), "kept");
    ::close(fd);
    EXPECT_EQ(removeInterruptedWrites(folder.path()), 1u);

    EXPECT_EQ(removeInterruptedWrites(folder / "missing"), 0u);
}

// Each kind of temporary is made in one shape; a person's entry that merely looks like one (the
// other shape, a suffix or text added, an export without an audio suffix, a kind never made)
// is left with all in it.
TEST(AtomicFile, ASweepTakesEachKindInTheShapeItIsMadeAndNoLookAlike) {
    enum class Made { file, folder };
    struct Case {
        const char* name;
        std::string entry;
        Made made;
        bool swept;
    };
    const std::string partial = Support::TemporaryName::make("partial"),
                      staging = Support::TemporaryName::make("staging"),
                      replaced = Support::TemporaryName::make("replaced"),
                      exported = Support::TemporaryName::make("export");
    const Case cases[] = {
        {"a partial write", partial, Made::file, true},
        // A folder goes by no name: a delivery's own record takes back what it staged.
        {"a staging folder", staging, Made::folder, false},
        {"a folder moved aside", replaced, Made::folder, false},
        {"an export", exported + ".wav", Made::file, true},
        {"an export of one source", exported + " (Print Bus).wav", Made::file, true},
        {"an export with its suffix in capitals", exported + ".AIFF", Made::file, true},
        {"a folder under a partial write's name", partial, Made::folder, false},
        {"a file under a staging folder's name", staging, Made::file, false},
        {"a file under a moved-aside folder's name", replaced, Made::file, false},
        {"an export without an audio suffix", exported, Made::file, false},
        {"a folder under an export's name", exported + ".wav", Made::folder, false},
        {"a person's folder named like an export", exported + " notes", Made::folder, false},
        {"a person's file named like an export with text", exported + " notes.wav", Made::file, false},
        {"a partial write with a suffix added", partial + ".wav", Made::file, false},
        {"a staging folder with text added", staging + " copy", Made::folder, false},
        {"a kind never made", Support::TemporaryName::make("backup"), Made::file, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SupportTest::ScratchFolder folder;
        const fs::path entry = folder / c.entry;
        if (c.made == Made::folder) {
            fs::create_directory(entry);
            folder.write(c.entry + "/notes.txt", "theirs");
        } else {
            folder.write(c.entry, "theirs");
        }
        EXPECT_EQ(removeInterruptedWrites(folder.path()), c.swept ? 1u : 0u);
        EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !c.swept);
        if (!c.swept) {
            EXPECT_EQ(Support::readWholeFile(c.made == Made::folder ? entry / "notes.txt" : entry), "theirs");
        }
    }
}

namespace {

/// A child of the test writing `bytes` to `path` with writeFileAtomically, run under strace,
/// which does `what` ("delay_enter=…", "signal=SIGKILL") on entering the first of `calls`.
class TracedWrite {
public:
    TracedWrite(const fs::path& path, std::string bytes, const std::string& calls, const std::string& what) {
        int go[2];
        if (::access("/usr/bin/strace", X_OK) != 0 || ::pipe(go) != 0) return;
        writer_ = ::fork();
        if (writer_ == 0) {
            ::close(go[1]);
            ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
            char ignored;
            if (::read(go[0], &ignored, 1) != 1) ::_exit(3);
            try {
                writeFileAtomically(path, bytes);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(go[0]);
        const std::string pid = std::to_string(writer_);
        tracer_ = ::fork();
        if (tracer_ == 0) {
            const std::string trace = "trace=" + calls, inject = "inject=" + calls + ":" + what + ":when=1";
            ::execl("/usr/bin/strace", "strace", "-qq", "-o", "/dev/null", "-e", trace.c_str(), "-e",
                    inject.c_str(), "-p", pid.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Let the writer go once strace holds it.
        traced_ = SupportTest::eventually([&] {
            std::ifstream status("/proc/" + pid + "/status");
            std::string line;
            while (std::getline(status, line))
                if (line.starts_with("TracerPid:")) return std::stoi(line.substr(10)) != 0;
            return false;
        });
        (void)!::write(go[1], "g", 1);
        ::close(go[1]);
    }
    ~TracedWrite() {
        letGo();
        if (writer_ > 0 && !ended_) {
            ::kill(writer_, SIGKILL);
            ::waitpid(writer_, nullptr, 0);
        }
    }
    TracedWrite(const TracedWrite&) = delete;
    TracedWrite& operator=(const TracedWrite&) = delete;

    bool traced() const { return traced_; }
    /// The system call the writer stands in, by number; -1 when it runs or has ended.
    long inCall() const {
        std::ifstream call("/proc/" + std::to_string(writer_) + "/syscall");
        long number = -1;
        return call >> number ? number : -1;
    }
    /// Ends strace, which lets the writer go on.
    void letGo() {
        if (tracer_ <= 0) return;
        ::kill(tracer_, SIGKILL);
        ::waitpid(tracer_, nullptr, 0);
        tracer_ = -1;
    }
    /// The writer's wait status once it has ended.
    int status() {
        int status = -1;
        SupportTest::eventually([&] { return ::waitpid(writer_, &status, WNOHANG) == writer_; });
        ended_ = true;
        return status;
    }

private:
    pid_t writer_ = -1, tracer_ = -1;
    bool traced_ = false, ended_ = false;
};

std::vector<fs::path> temporariesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (Support::TemporaryName::isOurs(entry.path().filename().string(), "partial")) found.push_back(entry.path());
    return found;
}

} // namespace

// A writer stopped as it enters its rename still holds its temporary: a sweep then leaves it,
// and the rename, once let go, puts the whole file in place.
TEST(AtomicFile, TheWriterHoldsItsTemporaryUntilItsRenameIsDone) {
    SupportTest::ScratchFolder folder;
    const fs::path file = folder / "r1.json";
    // Held on entering its rename for longer than any test takes, until strace lets go.
    TracedWrite write(file, "the whole run", "rename,renameat,renameat2", "delay_enter=600000000");
    if (!write.traced()) GTEST_SKIP() << "strace cannot trace a child here";
    ASSERT_TRUE(SupportTest::eventually([&] {
        const long call = write.inCall();
        return call == SYS_rename || call == SYS_renameat || call == SYS_renameat2;
    }));
    const auto temporaries = temporariesIn(folder.path());
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_EQ(removeInterruptedWrites(folder.path()), 0u);
    EXPECT_TRUE(fs::exists(temporaries.front()));
    write.letGo();
    const int status = write.status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Support::readWholeFile(file), "the whole run");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"r1.json"});
}

// A leftover is the owner's alone, so another user who can read the folder cannot open it to
// hold a lock that would keep the sweep from it for good. One left shared, as older versions
// left theirs, shows the lock the other user could otherwise take.
TEST(AtomicFile, NoOtherUserCanHoldALeftoverFromTheSweep) {
    SupportTest::ScratchFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    {
        // Killed as it syncs the file it wrote: every byte is in the temporary.
        TracedWrite write(folder / "shared.kelo", "a shared document", "fsync", "signal=SIGKILL");
        if (!write.traced()) GTEST_SKIP() << "strace cannot trace a child here";
        const int status = write.status();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    const auto killed = temporariesIn(folder.path());
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_EQ(permissionsOf(killed.front()), 0600u);
    const std::string staging = Support::TemporaryName::make("staging");
    ASSERT_EQ(::mkdir((folder / staging).c_str(), 0700), 0);
    const fs::path older = folder / Support::TemporaryName::make("partial");
    folder.write(older.filename().string(), "an older version's");
    ASSERT_EQ(::chmod(older.c_str(), 0644), 0);

    const SupportTest::OtherUsersLock onKilled(killed.front()), onStaging(folder / staging), onOlder(older);
    if (!onKilled.available()) GTEST_SKIP() << "only root can act as another user";
    EXPECT_FALSE(onKilled.held());
    EXPECT_FALSE(onStaging.held());
    EXPECT_TRUE(onOlder.held());
    // The staging folder stays too: no folder goes by its name.
    EXPECT_EQ(removeInterruptedWrites(folder.path()), 1u);
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{older.filename().string(), staging}));
}

} // namespace AtomicFileTest

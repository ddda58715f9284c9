#include "support/files/AtomicFile.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/testing/Eventually.hpp"
#include "support/testing/ProgramStart.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace AtomicFileTest {

namespace fs = std::filesystem;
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

namespace {

/// One fault strace puts into the writer: `what` ("delay_enter=…", "signal=SIGKILL",
/// "error=EOPNOTSUPP") on entering the first of `calls` (such as "fsync" or "rename,renameat").
struct Injection {
    std::string calls, what;
};

/// A child of the test writing `bytes` to `path` with writeFileAtomically, run under strace,
/// which makes each of `injections` happen.
class TracedWrite {
public:
    TracedWrite(const fs::path& path, std::string bytes, const std::string& calls, const std::string& what)
        : TracedWrite(path, std::move(bytes), std::vector<Injection>{{calls, what}}) {}
    TracedWrite(const fs::path& path, std::string bytes, const std::vector<Injection>& injections) {
        int go[2];
        if (::access("/usr/bin/strace", X_OK) != 0 || ::pipe(go) != 0) return;
        writer_ = ::fork();
        if (writer_ == 0) {
            ::close(go[1]);
            ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
            char ignored;
            if (::read(go[0], &ignored, 1) != 1) ::_exit(3);
            // strace holds the writer from its attach on, but sees its calls only once it has set
            // itself up, which a busy machine may delay past the go: the writer waits until a call
            // of its own comes back with strace's answer.
            while (::syscall(SYS_getpgid, 0) != readyAnswer)
                ::usleep(1000);
            try {
                writeFileAtomically(path, bytes);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(go[0]);
        const std::string pid = std::to_string(writer_);
        std::vector<std::string> arguments{"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e",
                                           "inject=getpgid:retval=" + std::to_string(readyAnswer)};
        std::string traced = "getpgid";
        for (const Injection& injection : injections) {
            traced += (traced.empty() ? "" : ",") + injection.calls;
            arguments.insert(arguments.end(), {"-e", "inject=" + injection.calls + ":" + injection.what + ":when=1"});
        }
        arguments.insert(arguments.end(), {"-e", "trace=" + traced, "-p", pid});
        tracer_ = SupportTest::ProgramStart{arguments}.spawn();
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
    /// What strace makes the writer's getpgid answer once it traces its calls: no process group's.
    static constexpr long readyAnswer = 0x7ffffff0;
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

const Injection killedAtSync{"fsync", "signal=SIGKILL"}, killedAtLink{"linkat", "signal=SIGKILL"},
    killedAtRename{"rename,renameat,renameat2", "signal=SIGKILL"},
    // The drive makes no file without a name, as exFAT and many FUSE drives do not.
    noUnnamedFiles{"openat", "error=EOPNOTSUPP"};

// A write killed at any call leaves the folder as it was, the file it replaces whole, and no
// file of ours under any name; only the moment between the link under a temporary name and the
// rename over an existing file leaves the whole new file under that name. Where the drive
// makes no file without a name, a killed write leaves its named temporary, whole as far as it
// got and the owner's alone: nothing removes it by its name.
TEST(AtomicFile, AKilledWriteLeavesNothingButWhereItHadToUseAName) {
    struct Case {
        const char* name;
        bool replacing;
        std::vector<Injection> injections;
        bool leavesTemporary;
        mode_t leftMode = 0600; ///< the temporary's: the owner's alone until the file is whole
    };
    const Case cases[] = {
        {"a new file, killed as it syncs", false, {killedAtSync}, false},
        {"a new file, killed as it links", false, {killedAtLink}, false},
        {"a replacing write, killed as it syncs", true, {killedAtSync}, false},
        {"a replacing write, killed as it links", true, {killedAtLink}, false},
        {"a replacing write, killed as it renames", true, {killedAtRename}, true, 0644},
        {"a new file on a drive without unnamed files, killed as it syncs", false, {noUnnamedFiles, killedAtSync},
         true},
        {"a replacing write on a drive without unnamed files, killed as it renames", true,
         {noUnnamedFiles, killedAtRename}, true, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SupportTest::ScratchFolder folder;
        const fs::path file = folder / "run.json";
        if (c.replacing) writeFileAtomically(file, "the old run", 0644);
        {
            TracedWrite write(file, "the whole new run", c.injections);
            if (!write.traced()) GTEST_SKIP() << "strace cannot trace a child here";
            const int status = write.status();
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        }
        std::set<std::string> expected;
        if (c.replacing) expected.insert("run.json");
        const auto temporaries = temporariesIn(folder.path());
        ASSERT_EQ(temporaries.size(), c.leavesTemporary ? 1u : 0u);
        for (const fs::path& temporary : temporaries) {
            expected.insert(temporary.filename().string());
            EXPECT_EQ(permissionsOf(temporary), c.leftMode);
            EXPECT_EQ(Support::readWholeFile(temporary), "the whole new run");
        }
        EXPECT_EQ(namesIn(folder.path()), expected);
        if (c.replacing) {
            EXPECT_EQ(Support::readWholeFile(file), "the old run");
        }
    }
}

// Where the drive makes no file without a name, the write goes through a named temporary and
// still ends with the whole file under its name and nothing else.
TEST(AtomicFile, ADriveWithoutUnnamedFilesIsWrittenThroughANamedTemporary) {
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing" : "a new file");
        SupportTest::ScratchFolder folder;
        const fs::path file = folder / "run.json";
        if (replacing) writeFileAtomically(file, "the old run");
        TracedWrite write(file, "the whole new run", {noUnnamedFiles, {"rename,renameat,renameat2", "delay_enter=1"}});
        if (!write.traced()) GTEST_SKIP() << "strace cannot trace a child here";
        const int status = write.status();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Support::readWholeFile(file), "the whole new run");
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"run.json"});
    }
}

// A person's files under the names of our temporaries, however they came by them, are theirs:
// writes beside them, new and replacing, leave them as they are.
TEST(AtomicFile, FilesUnderTheNamesOfOurTemporariesAreLeftAlone) {
    SupportTest::ScratchFolder folder;
    const std::string exported = Support::TemporaryName::make("export");
    const std::string theirs[] = {Support::TemporaryName::make("partial"), exported + ".wav",
                                  exported + " (Print Bus).wav"};
    for (const std::string& name : theirs)
        folder.write(name, "the engineer's master");
    for (int write = 0; write < 3; ++write)
        writeFileAtomically(folder / "run.json", "run " + std::to_string(write));
    std::set<std::string> expected(std::begin(theirs), std::end(theirs));
    expected.insert("run.json");
    EXPECT_EQ(namesIn(folder.path()), expected);
    for (const std::string& name : theirs)
        EXPECT_EQ(Support::readWholeFile(folder / name), "the engineer's master");
}

} // namespace AtomicFileTest

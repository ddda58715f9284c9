#include "Tessaly/app/launch/InstanceChannel.hpp"

#include "Tessaly/app/shell/AppError.hpp"
#include "Tessaly/app/testing/ShortFolder.hpp"
#include "platform/testing/ScopedEnvironment.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using TessalyApp::AppError;
using TessalyApp::InstanceChannel;
using TessalyApp::LaunchRequest;

/// Runs `work` on another thread while this one serves the channel's socket, and returns what
/// it returned.
template <class Work> auto whileServing(Work work) {
    auto result = std::async(std::launch::async, work);
    const bool done = SupportTest::eventually([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return result.wait_for(0s) == std::future_status::ready;
    });
    EXPECT_TRUE(done);
    return result.get();
}

/// The user nobody, whom a test running as root plays as the other user on the machine.
constexpr uid_t nobody = 65534;

/// The folder the app falls back on without $XDG_RUNTIME_DIR, under `base` as $TMPDIR.
std::filesystem::path fallbackFolder(const std::filesystem::path& base) {
    return base / ("tessaly-" + std::to_string(::geteuid()));
}

/// Where the app keeps it instead, with `base` / "state" as $XDG_STATE_HOME.
std::filesystem::path stateFolder(const std::filesystem::path& base) {
    return base / "state" / "Tessaly" / "instance";
}

std::string refusal(const std::filesystem::path& folder, const std::string& why) {
    return "cannot use the temporary folder '" + folder.string() + "': " + why +
           " (the instance socket needs a folder of this user's own)";
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat facts {};
    ::lstat(path.c_str(), &facts);
    return facts.st_mode & 07777;
}

sockaddr_un addressOf(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    return address;
}

/// Sends `bytes` over a new connection to `socket` without closing its own side, and returns
/// what came back once the instance closed the connection; nullopt when it was still open
/// after the generous deadline.
std::optional<std::string> exchange(const std::filesystem::path& socket, const std::string& bytes) {
    const auto address = addressOf(socket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "not connected";
    }
    for (std::size_t sent = 0; sent < bytes.size();) {
        const auto wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) break; // closed by the instance before it had everything
        sent += static_cast<std::size_t>(wrote);
    }
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + SupportTest::generousDeadline;
    while (std::chrono::steady_clock::now() < until) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        char buffer[64];
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(fd);
            return answer;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return std::nullopt;
}

const LaunchRequest printTwo{.kind = LaunchRequest::Kind::print, .versions = "master,instrumental"};
const LaunchRequest buildURL{.kind = LaunchRequest::Kind::url, .url = "tessaly://build?path=/tmp/Song%207"};

TEST(InstanceChannel, LaterStartsHandTheirRequestsToTheFirstWhichRunsEachOnceInOrder) {
    TessalyTest::ShortFolder folder;
    InstanceChannel first(folder.path());
    ASSERT_EQ(first.claimOrForward({}, 5s), InstanceChannel::Role::primary);
    first.listen();
    first.enqueue({}); // its own command line

    for (const auto& request : {buildURL, printTwo}) {
        const auto role = whileServing([&] {
            InstanceChannel later(folder.path());
            return later.claimOrForward(request, 20s);
        });
        EXPECT_EQ(role, InstanceChannel::Role::forwarded);
    }

    // Nothing runs before the model exists; then everything, once, in arrival order.
    std::vector<LaunchRequest> received;
    first.setReceiver([&](const LaunchRequest& request) { received.push_back(request); });
    EXPECT_EQ(received, (std::vector<LaunchRequest>{{}, buildURL, printTwo}));

    whileServing([&] { return InstanceChannel::forward(first.socketPath(), printTwo, 20s); });
    EXPECT_EQ(received.size(), 4u);
    EXPECT_EQ(received.back(), printTwo);
}

TEST(InstanceChannel, TheFirstStartAfterADeadInstanceTakesOverItsSocket) {
    TessalyTest::ShortFolder folder;
    // A socket file that nothing listens on, as a killed instance leaves it.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path = (folder.path() / "tessaly.socket").string();
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_FALSE(InstanceChannel::forward(folder.path() / "tessaly.socket", printTwo, 1s));

    InstanceChannel next(folder.path());
    ASSERT_EQ(next.claimOrForward(printTwo, 5s), InstanceChannel::Role::primary);
    next.listen();
    std::vector<LaunchRequest> received;
    next.setReceiver([&](const LaunchRequest& request) { received.push_back(request); });
    EXPECT_TRUE(whileServing([&] { return InstanceChannel::forward(next.socketPath(), buildURL, 20s); }));
    EXPECT_EQ(received, std::vector<LaunchRequest>{buildURL});
}

TEST(InstanceChannel, AnInstanceThatTakesTheRequestButNeverConfirmsIsAFailureNotARetry) {
    TessalyTest::ShortFolder folder;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(QString::fromStdString((folder.path() / "silent.socket").string())));
    try {
        whileServing(
            [&] { return InstanceChannel::forward(folder.path() / "silent.socket", printTwo, 300ms); });
        ADD_FAILURE() << "no failure";
    } catch (const AppError& error) {
        EXPECT_EQ(error.kind(), AppError::Kind::handOff);
        EXPECT_EQ(error.description(), "the running Tessaly did not confirm the request");
    }
}

TEST(InstanceChannel, AStartWhoseConnectionIsClosedUnansweredTriesAgainWithinItsDeadline) {
    struct Case {
        const char* name;
        int unread; ///< connections the stand-in instance closes without reading or answering
        std::chrono::milliseconds deadline;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"the first goes unread, as when the instance makes room", 1, 20s, std::nullopt},
        {"every one goes unread until the deadline", 1 << 30, 300ms, "the running Tessaly did not confirm the request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TessalyTest::ShortFolder folder;
        QLockFile held(QString::fromStdString((folder.path() / "tessaly.lock").string()));
        ASSERT_TRUE(held.tryLock(0));
        const auto address = addressOf(folder.path() / "tessaly.socket");
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 8), 0);

        auto start = std::async(std::launch::async, [&] {
            InstanceChannel later(folder.path());
            return later.claimOrForward(printTwo, c.deadline);
        });
        int closed = 0;
        std::string line;
        const bool ended = SupportTest::eventually([&] {
            pollfd entry{listener, POLLIN, 0};
            if (::poll(&entry, 1, 10) > 0) {
                const int fd = ::accept(listener, nullptr, nullptr);
                if (closed < c.unread) {
                    ++closed;
                } else {
                    char byte = 0;
                    while (::recv(fd, &byte, 1, 0) == 1 && byte != '\n')
                        line.push_back(byte);
                    ::send(fd, "ok\n", 3, MSG_NOSIGNAL);
                }
                ::close(fd);
            }
            return start.wait_for(0s) == std::future_status::ready;
        });
        ::close(listener);
        ASSERT_TRUE(ended);
        if (c.failure) {
            try {
                start.get();
                ADD_FAILURE() << "no failure";
            } catch (const AppError& error) {
                EXPECT_EQ(error.description(), *c.failure);
            }
            EXPECT_GE(closed, 2) << "tried again before the deadline";
        } else {
            EXPECT_EQ(start.get(), InstanceChannel::Role::forwarded);
            EXPECT_EQ(closed, 1);
            EXPECT_EQ(line, printTwo.encode());
        }
    }
}

TEST(InstanceChannel, AStartWhoseInstanceTakesNoConnectionGivesUpAtItsDeadline) {
    // A stand-in instance that holds the lock and listens but never takes a connection, with
    // its backlog full: a start's connect waits for room that never comes.
    TessalyTest::ShortFolder folder;
    QLockFile held(QString::fromStdString((folder.path() / "tessaly.lock").string()));
    ASSERT_TRUE(held.tryLock(0));
    const auto socket = folder.path() / "tessaly.socket";
    const auto address = addressOf(socket);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }

    struct Case {
        const char* name;
        std::function<std::string()> start;
        std::string outcome;
    };
    const Case cases[] = {
        {"a start",
         [&] {
             InstanceChannel later(folder.path());
             later.claimOrForward(printTwo, 300ms);
             return std::string("handed over");
         },
         "another Tessaly is starting but does not answer on " + socket.string()},
        {"a start that only hands over",
         [&] { return std::string(InstanceChannel::forward(socket, printTwo, 300ms) ? "handed over" : "none"); },
         "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = std::async(std::launch::async, [&] {
            try {
                return c.start();
            } catch (const AppError& error) {
                return error.description();
            }
        });
        const bool ended = start.wait_for(SupportTest::generousDeadline) == std::future_status::ready;
        if (!ended) ::close(listener); // a connect waiting without end fails once nothing listens
        ASSERT_TRUE(ended) << "the start waited past its deadline";
        EXPECT_EQ(start.get(), c.outcome);
    }
    ::close(listener);
    for (const int fd : queued)
        ::close(fd);
}

/// The running instance: it holds the lock in a folder of its own, listens and keeps every
/// request it receives.
struct Running : ::testing::Test {
    TessalyTest::ShortFolder folder;
    InstanceChannel first{folder.path()};
    std::vector<LaunchRequest> received;

    void SetUp() override {
        ASSERT_EQ(first.claimOrForward({}, 5s), InstanceChannel::Role::primary);
        first.listen();
        first.setReceiver([this](const LaunchRequest& request) { received.push_back(request); });
    }
};

TEST_F(Running, AGarbledRequestIsNotConfirmedAndNotRun) {

    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(first.socketPath().string()));
    ASSERT_TRUE(SupportTest::eventually([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return socket.state() == QLocalSocket::ConnectedState;
    }));
    socket.write("{\"kind\":\"mute\"}\n");
    EXPECT_TRUE(SupportTest::eventually([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return socket.state() == QLocalSocket::UnconnectedState;
    }));
    EXPECT_EQ(socket.readAll(), QByteArray());
    EXPECT_TRUE(received.empty());
}

TEST_F(Running, AStartElsewhereWithBytesThatAreNotUTF8HandsOverAFolderItCanFind) {

    const auto mixes = folder.path() / "Mixes";
    std::filesystem::create_directory(mixes);
    Support::ChildProcess::Options options;
    options.environment = folder.asHome({});
    options.workingFolder = mixes;
    const auto result = whileServing([&] {
        return Support::ChildProcess::run({TESSALY_PROGRAM, "intent", "build-session", "--folder", "Song\xff 7"},
                                          options, 60s);
    });
    EXPECT_TRUE(result.exit.succeeded()) << result.exit.description() << "\n" << result.errors;
    EXPECT_EQ(received, (std::vector<LaunchRequest>{
                            {.kind = LaunchRequest::Kind::buildSession, .folder = (mixes / "Song\uFFFD 7").string()}}));
}

/// A URL request whose line is `length` bytes without its newline.
LaunchRequest requestOfLength(std::size_t length) {
    LaunchRequest request{.kind = LaunchRequest::Kind::url, .url = "tessaly://build?path=/"};
    request.url += std::string(length - request.encode().size(), 'a');
    return request;
}

TEST_F(Running, ALineLongerThanTheCapIsDroppedWithItsConnection) {
    const auto longest = requestOfLength(InstanceChannel::maxLineLength);
    const auto tooLong = requestOfLength(InstanceChannel::maxLineLength + 1);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<LaunchRequest> run;
    };
    const Case cases[] = {
        {"a line as long as the cap", longest.encode() + "\n", {longest}},
        {"a line one byte longer", tooLong.encode() + "\n", {}},
        {"bytes without an end of line", std::string(InstanceChannel::maxLineLength * 4, 'a'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        const auto answer = whileServing([&] { return exchange(first.socketPath(), c.bytes); });
        EXPECT_EQ(answer, c.run.empty() ? "" : "ok\n") << "nullopt: the instance kept the connection open";
        EXPECT_EQ(received, c.run);
    }

    // The sending side knows the cap and says why instead of waiting for an answer.
    try {
        InstanceChannel::forward(first.socketPath(), tooLong, 20s);
        ADD_FAILURE() << "no failure";
    } catch (const AppError& error) {
        EXPECT_EQ(error.description(),
                  "the request is too long to hand over to the running Tessaly (65537 bytes; at most 65536)");
    }
}

TEST_F(Running, AConnectionFromAnotherUserIsDroppedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user (uid 65534) to try it";
    // The folder and the socket opened to every user, as a careless hand might leave them:
    // the instance itself still tells its user's connections from others'.
    ::chmod(folder.path().c_str(), 0711);
    ::chmod(first.socketPath().c_str(), 0777);
    const auto address = addressOf(first.socketPath());
    const auto line = buildURL.encode() + "\n";

    const pid_t child = ::fork();
    if (child == 0) {
        // System calls only: the parent has other threads, whose locks the child inherits.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        // The instance may drop the connection before the line is out: that is the refusal too,
        // and must neither raise SIGPIPE here nor count as a line not sent.
        const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        if (sent != static_cast<ssize_t>(line.size()) && !(sent < 0 && (errno == EPIPE || errno == ECONNRESET)))
            ::_exit(4);
        char answer[8];
        ::_exit(::read(fd, answer, sizeof answer) > 0 ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    EXPECT_TRUE(SupportTest::eventually([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return ::waitpid(child, &status, WNOHANG) == child;
    }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered; 2: no other user; 3: not connected; 4: not sent";
    EXPECT_TRUE(received.empty());

    // The instance's own user still gets through.
    EXPECT_TRUE(whileServing([&] { return InstanceChannel::forward(first.socketPath(), printTwo, 20s); }));
    EXPECT_EQ(received, std::vector<LaunchRequest>{printTwo});
}

/// A connection of this process to `socket`, made and left open by the test.
struct Client {
    int fd = -1;
    explicit Client(const std::filesystem::path& socket) {
        const auto address = addressOf(socket);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(const std::string& bytes) const { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    /// What the instance sent before closing its side; nullopt while its side is open.
    std::optional<std::string> answer() const {
        while (!closed_) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 0) <= 0) return std::nullopt;
            char buffer[64];
            const auto read = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (read <= 0)
                closed_ = true;
            else
                got_.append(buffer, static_cast<std::size_t>(read));
        }
        return got_;
    }

private:
    mutable std::string got_;
    mutable bool closed_ = false;
};

/// Turns the event loop until `condition` holds or the generous deadline passes.
template <class Condition> bool serveUntil(Condition condition) {
    return SupportTest::eventually([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    });
}

/// An instance listening in a folder of its own with `limits`, keeping what it receives.
struct Limited {
    TessalyTest::ShortFolder folder;
    InstanceChannel first;
    std::vector<LaunchRequest> received;

    explicit Limited(InstanceChannel::Limits limits) : first(folder.path(), limits) {
        EXPECT_EQ(first.claimOrForward({}, 5s), InstanceChannel::Role::primary);
        first.listen();
        first.setReceiver([this](const LaunchRequest& request) { received.push_back(request); });
    }
};

TEST(InstanceChannelLimits, AConnectionThatKeepsSilentIsDroppedUnanswered) {
    Limited instance({.silence = 100ms, .connections = 32, .retry = 10ms});
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"nothing sent", ""}, {"half a line", R"({"kind":"url","url":"tessaly://del)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = whileServing([&] { return exchange(instance.first.socketPath(), c.bytes); });
        EXPECT_EQ(answer, "") << "nullopt: the instance kept the connection open";
    }
    EXPECT_TRUE(instance.received.empty());
    EXPECT_EQ(instance.first.waiting(), 0u);
}

TEST(InstanceChannelLimits, AtMostTheCapWaitAtOnceAndTheLongestWaitingMakesRoom) {
    Limited instance({.silence = 1h, .connections = 3, .retry = 10ms});
    // Taken in the order they connected: the backlog is first come, first served.
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(std::make_unique<Client>(instance.first.socketPath()));
        ASSERT_GE(idle.back()->fd, 0);
    }
    ASSERT_TRUE(serveUntil([&] { return idle[6]->answer().has_value(); }));
    EXPECT_EQ(instance.first.waiting(), 3u);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(idle[i]->answer(), i < 7 ? std::optional<std::string>("") : std::nullopt);
    }
    // A start still gets through, and only the longest-waiting idle connection gave way.
    EXPECT_TRUE(
        whileServing([&] { return InstanceChannel::forward(instance.first.socketPath(), printTwo, 20s); }));
    EXPECT_EQ(instance.received, std::vector<LaunchRequest>{printTwo});
    EXPECT_EQ(idle[7]->answer(), "");
    EXPECT_EQ(idle[8]->answer(), std::nullopt);
}

TEST(InstanceChannelLimits, AStartThatSentItsLineGetsThroughAFloodOfConnectionsRightAfterIt) {
    struct Case {
        const char* name;
        std::string floodSends;
    };
    const Case cases[] = {{"silent connections", ""},
                          {"connections sending half a line", R"({"kind":"url","url":"tessaly://del)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Limited instance({.silence = 1h, .connections = 32, .retry = 10ms});
        const Client start(instance.first.socketPath());
        ASSERT_GE(start.fd, 0);
        start.send(printTwo.encode() + "\n");
        // Half again the cap, all in the socket's backlog behind the start.
        std::vector<std::unique_ptr<Client>> flood;
        for (int i = 0; i < 48; ++i) {
            flood.push_back(std::make_unique<Client>(instance.first.socketPath()));
            ASSERT_GE(flood.back()->fd, 0);
            flood.back()->send(c.floodSends);
        }
        ASSERT_TRUE(serveUntil([&] { return start.answer().has_value(); }));
        EXPECT_EQ(start.answer(), "ok\n");
        EXPECT_EQ(instance.received, std::vector<LaunchRequest>{printTwo});
        EXPECT_TRUE(serveUntil([&] { return instance.first.waiting() == 32u; }));
    }
}

TEST(InstanceChannelLimits, TheConnectionSilentLongestMakesRoomNotTheOldest) {
    Limited instance({.silence = 1h, .connections = 3, .retry = 10ms});
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(std::make_unique<Client>(instance.first.socketPath()));
    ASSERT_TRUE(serveUntil([&] { return instance.first.waiting() == 3u; }));
    // The oldest is halfway through its line when another connects: the next oldest has been
    // silent longest, and goes.
    const LaunchRequest deliver{.kind = LaunchRequest::Kind::url, .url = "tessaly://deliver"};
    const std::string line = deliver.encode() + "\n";
    idle[0]->send(line.substr(0, 10));
    const Client next(instance.first.socketPath());
    ASSERT_GE(next.fd, 0);
    ASSERT_TRUE(serveUntil([&] { return idle[1]->answer().has_value(); }));
    EXPECT_EQ(idle[1]->answer(), "");
    EXPECT_EQ(idle[0]->answer(), std::nullopt);
    EXPECT_EQ(idle[2]->answer(), std::nullopt);
    idle[0]->send(line.substr(10));
    ASSERT_TRUE(serveUntil([&] { return idle[0]->answer().has_value(); }));
    EXPECT_EQ(idle[0]->answer(), "ok\n");
    EXPECT_EQ(instance.received, std::vector<LaunchRequest>{deliver});
}

/// Counts the timeouts of a timer on this thread that fires at every turn of the event loop
/// and so stands in for drawing.
struct LoopTurns {
    QTimer timer;
    std::size_t count = 0;
    explicit LoopTurns(std::chrono::milliseconds interval) {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++count; });
        timer.start(interval);
    }
};

TEST(InstanceChannelLimits, BeyondTheIntakeOfAWindowConnectionsWaitInTheBacklog) {
    Limited instance({.silence = 1h, .connections = 32, .retry = 10ms, .intake = 3, .window = 1h});
    std::vector<std::unique_ptr<Client>> starts;
    std::vector<LaunchRequest> sent;
    for (int i = 0; i < 5; ++i) {
        sent.push_back({.kind = LaunchRequest::Kind::url, .url = "tessaly://deliver?n=" + std::to_string(i)});
        starts.push_back(std::make_unique<Client>(instance.first.socketPath()));
        ASSERT_GE(starts.back()->fd, 0);
        starts.back()->send(sent.back().encode() + "\n");
    }
    ASSERT_TRUE(serveUntil([&] { return starts[2]->answer().has_value(); }));
    // Many more turns of the loop take none of the rest.
    const LoopTurns turns(0ms);
    ASSERT_TRUE(serveUntil([&] { return turns.count >= 100; }));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(starts[i]->answer(), i < 3 ? std::optional<std::string>("ok\n") : std::nullopt);
    }
    EXPECT_EQ(instance.received, std::vector<LaunchRequest>(sent.begin(), sent.begin() + 3));
}

/// Connections of this user to `socket`, opened on threads of the flood's own as fast as the
/// instance takes them until the flood is destroyed: of each four, one sends a line of garbage,
/// one more bytes than a line without its end, one drips half a request a byte at a time and
/// one keeps silent. Each thread holds its last `held` open.
class Flood {
public:
    Flood(const std::filesystem::path& socket, int threads, std::size_t held) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, socket, held](std::stop_token stop) { run(socket, held, stop); });
    }
    /// The connections made so far.
    std::size_t opened() const { return opened_; }

private:
    void run(const std::filesystem::path& socket, std::size_t held, std::stop_token stop) {
        const auto address = addressOf(socket);
        const std::string garbage = "\x01\xff{\"kind\":42}\n";
        const std::string endless(InstanceChannel::maxLineLength + 2, 'x');
        const std::string drip = R"({"kind":"url","url":"tessaly://deliver?)";
        struct Open {
            int fd;
            bool drips;
            std::size_t dripped;
        };
        std::deque<Open> open;
        const auto send = [](int fd, const char* bytes, std::size_t size) {
            ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        };
        for (std::size_t made = 0; !stop.stop_requested();) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                ++opened_;
                const auto kind = made++ % 4;
                if (kind == 0) send(fd, garbage.data(), garbage.size());
                if (kind == 1) send(fd, endless.data(), endless.size());
                open.push_back({fd, kind == 2, 0});
            } else {
                ::close(fd);
                // The backlog is full: the instance has not taken the last ones yet.
                std::this_thread::sleep_for(1ms);
            }
            for (Open& each : open)
                if (each.drips) send(each.fd, &drip[each.dripped++ % drip.size()], 1);
            while (open.size() > held) {
                ::close(open.front().fd);
                open.pop_front();
            }
        }
        for (const Open& each : open)
            ::close(each.fd);
    }

    std::atomic<std::size_t> opened_{0};
    std::vector<std::jthread> threads_; ///< last, so they stop before what they use goes
};

TEST(InstanceChannelLimits, ALinkGetsThroughAFloodOfConnectionsWhileTheLoopKeepsTurning) {
    Limited instance(InstanceChannel::defaultLimits());
    const Flood flood(instance.first.socketPath(), 3, 64);
    // Many times the connections the instance holds at once, and more than it takes in a second.
    ASSERT_TRUE(serveUntil([&] { return flood.opened() >= 600; }));

    // A second start of the program hands a link over, within its own deadline of 20 s.
    const LaunchRequest link{.kind = LaunchRequest::Kind::url, .url = "tessaly://deliver"};
    Support::ChildProcess::Options options;
    options.environment = instance.folder.asHome({});
    auto start = std::async(std::launch::async, [&] {
        return Support::ChildProcess::run({TESSALY_PROGRAM, link.url}, options, 60s);
    });
    const LoopTurns ticks(10ms);
    // Past the start's own deadline: how it ends is what counts.
    ASSERT_TRUE(SupportTest::eventually(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return start.wait_for(0s) == std::future_status::ready;
        },
        90s));
    const auto during = flood.opened();
    const auto result = start.get();
    EXPECT_TRUE(result.exit.succeeded()) << result.exit.description() << "\n" << result.errors;
    EXPECT_EQ(result.output, "tessaly: handed to the running Tessaly, which shows the outcome in its window\n");
    EXPECT_EQ(instance.received, std::vector<LaunchRequest>{link});

    // The loop keeps turning through the flood: a timer of ten milliseconds fires again and
    // again while the instance takes more of the flood's connections.
    const auto before = ticks.count;
    EXPECT_TRUE(serveUntil([&] { return ticks.count >= before + 50 && flood.opened() > during; }))
        << ticks.count - before << " ticks, " << flood.opened() - during << " more connections";
    EXPECT_LE(instance.first.waiting(), InstanceChannel::defaultLimits().connections);
}

/// Lowers this process's descriptor limit to the lowest free descriptor, so that no new one
/// can be made, and restores it when it ends.
class OutOfDescriptors {
public:
    OutOfDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowest);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowest);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OutOfDescriptors() { restore(); }
    void restore() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    OutOfDescriptors(const OutOfDescriptors&) = delete;
    OutOfDescriptors& operator=(const OutOfDescriptors&) = delete;

private:
    rlimit saved_{};
};

TEST(InstanceChannelLimits, RunningOutOfDescriptorsNeverEndsTheListener) {
    struct Case {
        const char* name;
        int idle;              ///< connections waiting silently when the descriptors run out
        bool answeredWhileOut; ///< the start gets through before a descriptor is free again
    };
    const Case cases[] = {
        {"no connection waits: taking connections pauses until a descriptor is free", 0, false},
        {"idle connections wait: the longest-waiting gives its descriptor up", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Limited instance({.silence = 1h, .connections = 32, .retry = 10ms});
        std::vector<std::unique_ptr<Client>> idle;
        for (int i = 0; i < c.idle; ++i)
            idle.push_back(std::make_unique<Client>(instance.first.socketPath()));
        ASSERT_TRUE(serveUntil([&] { return instance.first.waiting() == static_cast<std::size_t>(c.idle); }));
        // The start has connected and sent its line; the instance has not taken it yet.
        const Client start(instance.first.socketPath());
        ASSERT_GE(start.fd, 0);
        start.send(printTwo.encode() + "\n");

        OutOfDescriptors out;
        // Long enough for many tries of taking the connection, and for an ended listener to show.
        const bool answered = SupportTest::eventually(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                return start.answer().has_value();
            },
            c.answeredWhileOut ? SupportTest::generousDeadline : std::chrono::seconds(1));
        EXPECT_EQ(answered, c.answeredWhileOut);
        // A pause of the instance, not an end: it keeps trying and its socket stays.
        EXPECT_TRUE(std::filesystem::exists(instance.first.socketPath()));
        out.restore();
        ASSERT_TRUE(serveUntil([&] { return start.answer().has_value(); }));
        EXPECT_EQ(start.answer(), "ok\n");
        EXPECT_EQ(instance.received, std::vector<LaunchRequest>{printTwo});
        EXPECT_TRUE(whileServing(
            [&] { return InstanceChannel::forward(instance.first.socketPath(), buildURL, 20s); }));
        EXPECT_EQ(instance.received, (std::vector<LaunchRequest>{printTwo, buildURL}));
    }
}

TEST(InstanceChannelFolder, IsMadePrivateOrRefusedWhenOtherUsersCouldReachOrReplaceIt) {
    {
        // Whatever waits in the temporary folder, left by an earlier version or made by
        // another user, the folder is one of the user's state.
        TessalyTest::ShortFolder base;
        ::mkdir(fallbackFolder(base.path()).c_str(), 0700);
        ::chmod(fallbackFolder(base.path()).c_str(), 0777);
        KeloAPIKitTest::ScopedEnvironment environment({{"XDG_RUNTIME_DIR", std::nullopt},
                                                       {"TMPDIR", base.path().string()},
                                                       {"XDG_STATE_HOME", (base.path() / "state").string()}});
        EXPECT_EQ(InstanceChannel::defaultFolder(), stateFolder(base.path()));
        EXPECT_EQ(modeOf(stateFolder(base.path())), 0700u);
        EXPECT_EQ(modeOf(base.path() / "state" / "Tessaly"), 0700u);
    }

    struct Case {
        const char* name;
        /// Makes the folder in `base` and returns it with the environment that names it.
        std::function<std::filesystem::path(const std::filesystem::path& base,
                                            std::map<std::string, std::optional<std::string>>& environment)>
            plant;
        const char* refusal;
    };
    const auto stateRefusal = [](const std::filesystem::path& base, const std::string& why) {
        return "cannot use the folder '" + stateFolder(base).string() + "': " + why +
               " (the instance socket needs a folder of this user's own)";
    };
    const Case cases[] = {
        {"the state's instance folder open to every user",
         [](const auto& base, auto&) {
             std::filesystem::create_directories(stateFolder(base));
             ::chmod(stateFolder(base).c_str(), 0777);
             return stateFolder(base);
         },
         "other users may open it"},
        {"a level of the state folder a link to a private folder",
         [](const auto& base, auto&) {
             ::mkdir((base / "state").c_str(), 0700);
             ::mkdir((base / "elsewhere").c_str(), 0700);
             std::filesystem::create_directory_symlink(base / "elsewhere", base / "state" / "Tessaly");
             return stateFolder(base);
         },
         "'{}/state/Tessaly' is a link or no folder"},
        {"a runtime folder open to every user",
         [](const auto& base, auto& environment) {
             ::mkdir((base / "runtime").c_str(), 0700);
             ::chmod((base / "runtime").c_str(), 0777);
             environment["XDG_RUNTIME_DIR"] = (base / "runtime").string();
             return base / "runtime";
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TessalyTest::ShortFolder base;
        std::map<std::string, std::optional<std::string>> variables{
            {"XDG_RUNTIME_DIR", std::nullopt},
            {"TMPDIR", base.path().string()},
            {"XDG_STATE_HOME", (base.path() / "state").string()}};
        const auto folder = c.plant(base.path(), variables);
        KeloAPIKitTest::ScopedEnvironment environment(variables);
        try {
            InstanceChannel::defaultFolder();
            ADD_FAILURE() << "accepted";
        } catch (const AppError& error) {
            EXPECT_EQ(error.kind(), AppError::Kind::handOff);
            std::string why = c.refusal ? c.refusal : "";
            if (const auto at = why.find("{}"); at != std::string::npos) why.replace(at, 2, base.path().string());
            EXPECT_EQ(error.description(),
                      c.refusal ? stateRefusal(base.path(), why) : refusal(folder, "other users may open it"));
        }
    }
}

TEST(InstanceChannelFolder, AFolderAnotherUserMadeInTheTemporaryFolderStopsNoStart) {
    // Another user made "tessaly-<uid>" in the temporary folder first, open to all, and listens
    // there holding a lock that names one of this user's live processes: this test process.
    TessalyTest::ShortFolder base;
    const auto planted = fallbackFolder(base.path());
    ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
    InstanceChannel impostor(planted);
    ASSERT_EQ(impostor.claimOrForward({}, 5s), InstanceChannel::Role::primary);
    impostor.listen();
    std::vector<LaunchRequest> stolen;
    impostor.setReceiver([&](const LaunchRequest& request) { stolen.push_back(request); });
    if (::chown(planted.c_str(), nobody, nobody) != 0)
        GTEST_SKIP() << "cannot give a folder to another user (uid 65534) here: " << std::strerror(errno);
    ::chmod(planted.c_str(), 0777);

    // The user's own instance, where a start without a runtime folder looks for it.
    KeloAPIKitTest::ScopedEnvironment environment({{"XDG_RUNTIME_DIR", std::nullopt},
                                                   {"TMPDIR", base.path().string()},
                                                   {"XDG_STATE_HOME", (base.path() / "state").string()}});
    InstanceChannel own(InstanceChannel::defaultFolder());
    ASSERT_EQ(own.claimOrForward({}, 5s), InstanceChannel::Role::primary);
    own.listen();
    std::vector<LaunchRequest> received;
    own.setReceiver([&](const LaunchRequest& request) { received.push_back(request); });

    Support::ChildProcess::Options options;
    options.environment = {{"TMPDIR", base.path().string()}, {"XDG_STATE_HOME", (base.path() / "state").string()}};
    const auto result = whileServing([&] {
        return Support::ChildProcess::run({TESSALY_PROGRAM, "tessaly://build?path=/home/victim/Song"}, options,
                                          60s);
    });
    EXPECT_EQ(result.exit.status, 0) << result.exit.description() << ": " << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(received, (std::vector<LaunchRequest>{
                            {.kind = LaunchRequest::Kind::url, .url = "tessaly://build?path=/home/victim/Song"}}));
    EXPECT_TRUE(stolen.empty());
}

TEST(InstanceChannelFolder, OneWhoseSocketPathIsLongerThanAnAddressHoldsServesAlike) {
    // A deep home's state folder: its socket's path does not fit a local socket's address.
    TessalyTest::ShortFolder base;
    const auto folder = base.path() / std::string(120, 'd');
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    InstanceChannel first(folder);
    ASSERT_EQ(first.claimOrForward({}, 5s), InstanceChannel::Role::primary);
    ASSERT_NO_THROW(first.listen());
    std::vector<LaunchRequest> received;
    first.setReceiver([&](const LaunchRequest& request) { received.push_back(request); });
    EXPECT_TRUE(whileServing([&] {
        InstanceChannel later(folder);
        return later.claimOrForward(printTwo, 20s) == InstanceChannel::Role::forwarded;
    }));
    EXPECT_EQ(received, std::vector<LaunchRequest>{printTwo});
    EXPECT_TRUE(std::filesystem::is_socket(first.socketPath()));
}

} // namespace

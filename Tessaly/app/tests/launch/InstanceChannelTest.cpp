#include "Tessaly/app/launch/InstanceChannel.hpp"

#include "Tessaly/app/shell/AppError.hpp"
#include "Tessaly/app/testing/ShortFolder.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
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

} // namespace

#include "Tessaly/app/launch/InstanceChannel.hpp"

#include "Tessaly/app/shell/AppError.hpp"

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace TessalyApp {

namespace {

constexpr char ack[] = "ok\n";
constexpr auto retryPause = std::chrono::milliseconds(50);

/// Closes a descriptor when the scope ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

/// Waits until `fd` is ready for `events` or `until` passes; false on time-out.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point until) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

} // namespace

InstanceChannel::InstanceChannel(std::filesystem::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

InstanceChannel::~InstanceChannel() {
    if (server_) server_->close();
}

std::filesystem::path InstanceChannel::defaultFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
    auto folder = std::filesystem::temp_directory_path() / ("tessaly-" + std::to_string(::getuid()));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

InstanceChannel::Role InstanceChannel::claimOrForward(const LaunchRequest& request,
                                                      std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    lock_ = std::make_unique<QLockFile>(QString::fromStdString((folder_ / "tessaly.lock").string()));
    // A lock whose holder died is taken over at once; a live holder keeps it however old.
    lock_->setStaleLockTime(0);
    for (;;) {
        if (lock_->tryLock(0)) return Role::primary;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (forward(socketPath(), request, std::max(left, std::chrono::milliseconds(0)))) {
            lock_.reset();
            return Role::forwarded;
        }
        if (std::chrono::steady_clock::now() >= until)
            throw AppError(AppError::Kind::handOff,
                           "another Tessaly is starting but does not answer on " + socketPath().string());
        std::this_thread::sleep_for(retryPause);
    }
}

bool InstanceChannel::forward(const std::filesystem::path& socket, const LaunchRequest& request,
                              std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = socket.string();
    if (path.size() >= sizeof address.sun_path)
        throw AppError(AppError::Kind::handOff, "the socket path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Descriptor fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (fd.fd < 0 || ::connect(fd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;

    const auto line = request.encode() + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        const auto wrote = ::send(fd.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        // Nothing of a cut-off line is run: the instance reads whole lines only.
        if (wrote <= 0) return false;
        sent += static_cast<std::size_t>(wrote);
    }
    std::string answer;
    while (answer.size() < std::strlen(ack)) {
        if (!waitFor(fd.fd, POLLIN, until)) break;
        char buffer[8];
        const auto got = ::recv(fd.fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    if (answer != ack)
        throw AppError(AppError::Kind::handOff, "the running Tessaly did not confirm the request");
    return true;
}

void InstanceChannel::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const auto name = QString::fromStdString(socketPath().string());
    QLocalServer::removeServer(name); // a dead instance's socket; the lock says none runs
    if (!server_->listen(name))
        throw AppError(AppError::Kind::handOff, "cannot listen on " + socketPath().string() + ": " +
                                                    server_->errorString().toStdString());
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) return;
            const auto line = socket->readLine().trimmed().toStdString();
            try {
                enqueue(LaunchRequest::decode(line));
                socket->write(ack);
                socket->flush();
            } catch (const AppError&) {
                // Unanswered: the sender reports that the request did not arrive.
            }
            socket->disconnectFromServer();
        });
    }
}

void InstanceChannel::enqueue(LaunchRequest request) {
    queue_.push_back(std::move(request));
    deliver();
}

void InstanceChannel::setReceiver(std::function<void(const LaunchRequest&)> receiver) {
    receiver_ = std::move(receiver);
    deliver();
}

void InstanceChannel::deliver() {
    // A receiver that opens a nested event loop may let another request arrive meanwhile:
    // the outer loop hands it on, in order.
    if (!receiver_ || delivering_) return;
    delivering_ = true;
    while (!queue_.empty()) {
        auto request = std::move(queue_.front());
        queue_.pop_front();
        receiver_(request);
    }
    delivering_ = false;
}

} // namespace TessalyApp

#include "Tessaly/app/launch/InstanceChannel.hpp"

#include "Tessaly/app/shell/AppError.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/files/StateFolder.hpp"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TessalyApp {

namespace {

constexpr char ack[] = "ok\n";
constexpr auto retryPause = std::chrono::milliseconds(50);
/// Connections the kernel keeps for the instance while it cannot take them yet.
constexpr int backlog = 64;
/// Connections taken in one turn of the event loop at most.
constexpr std::size_t takenPerTurn = 8;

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

/// The address of the socket at `path`. A path longer than an address holds (a deep home's
/// state folder) is reached through a descriptor of its folder, "/proc/self/fd/<n>/<name>",
/// kept open while the address is in use. Throws AppError (handOff) when neither fits or the
/// folder cannot be opened.
class SocketAddress {
public:
    explicit SocketAddress(const std::filesystem::path& path) {
        address_.sun_family = AF_UNIX;
        std::string reach = path.string();
        if (reach.size() >= sizeof address_.sun_path) {
            folder_.fd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder_.fd < 0)
                throw AppError(AppError::Kind::handOff, "cannot open the socket's folder " +
                                                            path.parent_path().string() + ": " +
                                                            std::strerror(errno));
            reach = "/proc/self/fd/" + std::to_string(folder_.fd) + "/" + path.filename().string();
        }
        if (reach.size() >= sizeof address_.sun_path)
            throw AppError(AppError::Kind::handOff, "the socket path is too long: " + path.string());
        std::memcpy(address_.sun_path, reach.c_str(), reach.size() + 1);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t size() const { return sizeof address_; }

private:
    sockaddr_un address_{};
    Descriptor folder_{-1};
};

enum class Handed { delivered, nobodyListens, closedUnanswered };

/// Sends `line` to the instance at `socket` and waits until `until` for its answer. Throws
/// AppError (handOff) when the instance keeps the connection without acknowledging the line.
Handed handOver(const std::filesystem::path& socket, const std::string& line,
                std::chrono::steady_clock::time_point until) {
    const SocketAddress address(socket);
    Descriptor fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (fd.fd < 0) return Handed::nobodyListens;
    // Connecting waits while the instance's backlog is full, and sending while its buffer is:
    // neither past the deadline (a try at the deadline still connects where there is room).
    const auto left = std::max(std::chrono::ceil<std::chrono::microseconds>(until - std::chrono::steady_clock::now()),
                               std::chrono::microseconds(1000));
    const timeval limit{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
    if (::setsockopt(fd.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        ::connect(fd.fd, address.get(), address.size()) != 0)
        return Handed::nobodyListens;

    for (std::size_t sent = 0; sent < line.size();) {
        const auto wrote = ::send(fd.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        // Nothing of a cut-off line is run: the instance reads whole lines only.
        if (wrote <= 0) return Handed::closedUnanswered;
        sent += static_cast<std::size_t>(wrote);
    }
    std::string answer;
    bool closed = false;
    while (answer.size() < std::strlen(ack)) {
        if (!waitFor(fd.fd, POLLIN, until)) break;
        char buffer[8];
        const auto got = ::recv(fd.fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            closed = true; // an end, or a reset: the instance let the connection go unread
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    // The instance answers every request it queues, at once: closed without a byte of answer,
    // it has not queued this one (it made room for other connections, or could not read it),
    // so sending it again still runs it once. An open connection without an answer may yet
    // run it, and is never sent again.
    if (closed && answer.empty()) return Handed::closedUnanswered;
    if (answer != ack) throw AppError(AppError::Kind::handOff, "the running Tessaly did not confirm the request");
    return Handed::delivered;
}

/// The line that carries `request`; throws AppError (handOff) when the instance would not read it.
std::string lineOf(const LaunchRequest& request) {
    auto line = request.encode() + "\n";
    if (line.size() > InstanceChannel::maxLineLength + 1)
        throw AppError(AppError::Kind::handOff, "the request is too long to hand over to the running Tessaly (" +
                                                    std::to_string(line.size() - 1) + " bytes; at most " +
                                                    std::to_string(InstanceChannel::maxLineLength) + ")");
    return line;
}

/// Whether the process at the other end of a connected local socket runs as this user. The
/// kernel records the peer's credentials when it connects, so they cannot be forged.
bool fromThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

} // namespace

InstanceChannel::Limits InstanceChannel::defaultLimits() {
    return {std::chrono::seconds(5), 32, std::chrono::milliseconds(200), 256, std::chrono::seconds(1)};
}

InstanceChannel::InstanceChannel(std::filesystem::path folder, QObject* parent)
    : InstanceChannel(std::move(folder), defaultLimits(), parent) {}

InstanceChannel::InstanceChannel(std::filesystem::path folder, Limits limits, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), limits_(limits), resume_(new QTimer(this)),
      expiry_(new QTimer(this)) {
    resume_->setSingleShot(true);
    connect(resume_, &QTimer::timeout, this, [this] {
        incoming_->setEnabled(true);
        accept();
    });
    // Never early: a connection is dropped no sooner than its time is up.
    expiry_->setSingleShot(true);
    expiry_->setTimerType(Qt::PreciseTimer);
    connect(expiry_, &QTimer::timeout, this, &InstanceChannel::expire);
}

InstanceChannel::~InstanceChannel() {
    for (const Waiting& connection : waiting_)
        ::close(connection.fd);
    if (listener_ < 0) return;
    delete incoming_;
    ::close(listener_);
    // Later starts then find no socket and take the lock, instead of waiting on a dead one.
    ::unlink(socketPath().c_str());
}

std::filesystem::path InstanceChannel::defaultFolder() {
    // Whoever may write in this folder could listen in the instance's place, receive every
    // link handed to it and make each start believe it was delivered.
    try {
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
            Support::ensurePrivateFolder(runtime);
            return runtime;
        }
        // Not the shared temporary folder, where another user could make "tessaly-<uid>"
        // first and so stop every start: a folder of the user's state, made and checked level
        // by level as the ledger's is.
        const auto folder =
            Support::StateFolder::ofUser(Support::StateFolder::appName) / "instance";
        folder.open();
        return folder.path();
    } catch (const Support::SupportError& error) {
        throw AppError(AppError::Kind::handOff,
                       error.description() + " (the instance socket needs a folder of this user's own)");
    }
}

InstanceChannel::Role InstanceChannel::claimOrForward(const LaunchRequest& request,
                                                      std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::optional<std::string> line; // only a request to hand over must fit the instance's line
    lock_ = std::make_unique<QLockFile>(QString::fromStdString((folder_ / "tessaly.lock").string()));
    // A lock whose holder died is taken over at once; a live holder keeps it however old.
    lock_->setStaleLockTime(0);
    for (;;) {
        if (lock_->tryLock(0)) return Role::primary;
        if (!line) line = lineOf(request);
        const Handed handed = handOver(socketPath(), *line, until);
        if (handed == Handed::delivered) {
            lock_.reset();
            return Role::forwarded;
        }
        if (std::chrono::steady_clock::now() >= until) {
            if (handed == Handed::closedUnanswered)
                throw AppError(AppError::Kind::handOff, "the running Tessaly did not confirm the request");
            throw AppError(AppError::Kind::handOff,
                           "another Tessaly is starting but does not answer on " + socketPath().string());
        }
        std::this_thread::sleep_for(retryPause);
    }
}

bool InstanceChannel::forward(const std::filesystem::path& socket, const LaunchRequest& request,
                              std::chrono::milliseconds timeout) {
    return handOver(socket, lineOf(request), std::chrono::steady_clock::now() + timeout) == Handed::delivered;
}

void InstanceChannel::listen() {
    const auto path = socketPath().string();
    const SocketAddress address(socketPath());
    const auto failed = [&](const char* what) {
        const std::string why = std::strerror(errno);
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        return AppError(AppError::Kind::handOff, "cannot listen on " + path + ": " + what + ": " + why);
    };
    // The socket is ours, not a QLocalServer's: that one closes its socket for good the first
    // time a connection cannot be taken for want of a descriptor.
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) throw failed("socket");
    ::unlink(path.c_str()); // a dead instance's socket; the lock says none runs
    if (::bind(listener_, address.get(), address.size()) != 0) throw failed("bind");
    // The folder is the user's own already; the socket's mode keeps others out besides.
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) throw failed("chmod");
    if (::listen(listener_, backlog) != 0) throw failed("listen");
    incoming_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(incoming_, &QSocketNotifier::activated, this, &InstanceChannel::accept);
}

void InstanceChannel::accept() {
    const auto now = std::chrono::steady_clock::now();
    if (now >= windowEnd_) {
        windowEnd_ = now + limits_.window;
        takenInWindow_ = 0;
    }
    // A few connections a turn: the loop draws, fires timers and reads the lines of the
    // connections already taken between them, however many more are queued.
    for (std::size_t taken = 0; taken < takenPerTurn;) {
        if (takenInWindow_ >= std::max<std::size_t>(limits_.intake, 1)) {
            pause(windowEnd_ - now);
            return;
        }
        const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            ++taken;
            ++takenInWindow_;
            take(descriptor);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        // Out of descriptors (or memory): the connection silent longest gives its own up; with
        // none waiting, the new ones stay in the backlog until a pause has passed.
        if (!waiting_.empty()) {
            drop(silentLongest());
            continue;
        }
        pause(limits_.retry);
        return;
    }
}

void InstanceChannel::pause(std::chrono::steady_clock::duration length) {
    incoming_->setEnabled(false);
    resume_->start(
        std::max(std::chrono::ceil<std::chrono::milliseconds>(length), std::chrono::milliseconds(1)));
}

void InstanceChannel::take(int descriptor) {
    // The socket file's mode keeps other users out only as long as nobody loosens it.
    if (!fromThisUser(descriptor)) {
        ::close(descriptor);
        return;
    }
    makeRoom();
    auto* readable = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    waiting_.push_back(
        {descriptor, readable, {}, std::chrono::steady_clock::now() + limits_.silence, ++hearings_});
    connect(readable, &QSocketNotifier::activated, this, [this, readable] { receive(readable); });
    if (!expiry_->isActive()) expiry_->start(limits_.silence);
    // A start sends its line as soon as it connects, mostly before it is taken.
    receive(readable);
}

void InstanceChannel::makeRoom() {
    const auto cap = std::max<std::size_t>(limits_.connections, 1);
    if (waiting_.size() < cap) return;
    // A start sends its line as soon as it connects, but a flood of connections right after it
    // is taken before the event loop reads anything: what has come is read first, so a start
    // that spoke is answered, not dropped.
    std::vector<const QSocketNotifier*> each;
    for (const Waiting& connection : waiting_)
        each.push_back(connection.readable);
    for (const QSocketNotifier* readable : each)
        receive(readable);
    while (waiting_.size() >= cap)
        drop(silentLongest());
}

InstanceChannel::Connections::iterator InstanceChannel::find(const QSocketNotifier* readable) {
    return std::find_if(waiting_.begin(), waiting_.end(),
                        [readable](const Waiting& each) { return each.readable == readable; });
}

InstanceChannel::Connections::iterator InstanceChannel::silentLongest() {
    return std::min_element(waiting_.begin(), waiting_.end(),
                            [](const Waiting& a, const Waiting& b) { return a.heard < b.heard; });
}

int InstanceChannel::release(Connections::iterator connection) {
    const int fd = connection->fd;
    connection->readable->setEnabled(false);
    connection->readable->deleteLater(); // it may be what called us
    waiting_.erase(connection);
    return fd;
}

void InstanceChannel::drop(Connections::iterator connection) {
    ::close(release(connection));
}

void InstanceChannel::receive(const QSocketNotifier* readable) {
    const auto connection = find(readable);
    if (connection == waiting_.end()) return;
    std::string& line = connection->line;
    // Never more than a line and its newline is read: the work for a connection is bounded by
    // its bytes, however it drips them, and each byte is looked at once.
    for (;;) {
        char buffer[4096];
        const std::size_t room = maxLineLength + 1 - line.size();
        const auto got = ::recv(connection->fd, buffer, std::min(sizeof buffer, room), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            drop(connection); // gone, or reset, before its line was whole
            return;
        }
        const auto seen = line.size();
        line.append(buffer, static_cast<std::size_t>(got));
        connection->heard = ++hearings_;
        if (const auto end = line.find('\n', seen); end != std::string::npos) {
            answer(connection, end);
            return;
        }
        if (line.size() > maxLineLength) {
            drop(connection);
            return;
        }
    }
}

void InstanceChannel::answer(Connections::iterator connection, std::size_t lineEnd) {
    const auto line =
        QByteArray(connection->line.data(), static_cast<qsizetype>(lineEnd)).trimmed().toStdString();
    // Answered: no longer waiting, whatever becomes of the answer.
    const int fd = release(connection);
    try {
        queue_.push_back(LaunchRequest::decode(line));
        // A fresh connection's buffer holds the answer whole; a sender gone meanwhile misses it.
        ::send(fd, ack, std::strlen(ack), MSG_NOSIGNAL | MSG_DONTWAIT);
    } catch (const AppError&) {
        // Unanswered: the sender reports that the request did not arrive.
    }
    ::close(fd);
    // Answered before it runs, so a receiver that takes its time keeps no start waiting.
    deliver();
}

void InstanceChannel::expire() {
    const auto now = std::chrono::steady_clock::now();
    while (!waiting_.empty() && waiting_.front().deadline <= now)
        drop(waiting_.begin());
    if (!waiting_.empty())
        expiry_->start(std::chrono::ceil<std::chrono::milliseconds>(waiting_.front().deadline - now));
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

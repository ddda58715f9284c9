#pragma once

#include "Tessaly/app/launch/LaunchRequest.hpp"

#include <QLockFile>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace TessalyApp {

/// One running Tessaly per user. The first start holds a lock file and listens on a local
/// socket in `folder` (defaultFolder()); a later start sends its request over the socket,
/// waits for the acknowledgement and exits. The instance takes requests only from
/// processes of its own user, one line of at most `maxLineLength` bytes each. A request is acknowledged once
/// it is queued, so a forwarded URL is run once: the sender never retries after the answer, and the instance
/// never answers before it has the request. Requests wait in the queue until a receiver is set, which the
/// program does once its model exists.
///
/// No client can take the socket from later starts, nor the main thread from drawing: a
/// connection whose line has not come within `Limits::silence` of being taken is dropped, however
/// slowly it keeps sending, and so is one that sends more than a line; at most
/// `Limits::connections` wait at once (a new one drops the one silent longest, after every line
/// already sent has been read, so a flood of connections pushes out no start that has spoken);
/// at most `Limits::intake` are taken per `Limits::window` and a few per turn of the event loop,
/// the rest waiting in the socket's backlog; one timer keeps every deadline; and running out of
/// descriptors only pauses taking connections until one is free again.
///
/// Main thread only, except `forward`, which needs no event loop or QApplication.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, forwarded };

    /// How long and how many connections wait for their line, and how many are taken.
    struct Limits {
        std::chrono::milliseconds silence;
        std::size_t connections;
        /// The pause before trying again to take a connection when no descriptor was free.
        std::chrono::milliseconds retry;
        /// Connections taken per window at most; later ones wait in the socket's backlog.
        std::size_t intake = 256;
        std::chrono::milliseconds window = std::chrono::seconds(1);
    };
    /// Five seconds, 32 connections, a pause of 200 ms, 256 connections a second.
    static Limits defaultLimits();

    explicit InstanceChannel(std::filesystem::path folder, QObject* parent = nullptr);
    InstanceChannel(std::filesystem::path folder, Limits limits, QObject* parent = nullptr);
    ~InstanceChannel() override;

    /// The longest request line an instance reads, without its newline; a longer line is
    /// dropped with its connection. Far above any link or folder a request carries.
    static constexpr std::size_t maxLineLength = 64 * 1024;

    /// The user's folder for the socket and the lock: $XDG_RUNTIME_DIR, which must be a folder
    /// (not a link) of this user's that no other user may open; else "instance" in the user's
    /// state folder, the ledger's, made level by level where missing and checked as the
    /// ledger's is (Support::StateFolder). Throws AppError (handOff) when it is not the user's
    /// own.
    static std::filesystem::path defaultFolder();

    /// Takes the lock when no instance holds it, or else forwards `request` to the instance that
    /// does, trying until `deadline` passes (a starting instance may not listen yet, a dead
    /// one's lock goes stale, and a busy one may leave the connection in its backlog or close
    /// it unanswered); no try waits past the deadline. The primary
    /// still has to call listen() once a QApplication exists.
    /// Throws AppError (handOff) when neither worked in time.
    Role claimOrForward(const LaunchRequest& request, std::chrono::milliseconds deadline);

    /// Listens on the socket (readable and writable by this user only), replacing one a dead
    /// instance left. Needs the lock. Throws AppError (handOff) when the socket cannot be made.
    void listen();

    /// The connections waiting for their line now.
    std::size_t waiting() const { return waiting_.size(); }

    /// Queues a request as if it had arrived (the primary's own command line).
    void enqueue(LaunchRequest request);

    /// Hands every queued request, then each later one, to `receiver`, in arrival order.
    void setReceiver(std::function<void(const LaunchRequest&)> receiver);

    /// Sends `request` to the instance listening at `socket` and waits for its answer. Returns
    /// false when nothing was delivered: nothing listens there, the instance took no connection
    /// within `timeout`, or it closed the connection without a byte of answer (it queues a
    /// request only where it answers it).
    /// Throws AppError (handOff) when the instance kept the connection but did not acknowledge
    /// within `timeout` (it may run the request later), or when the request's line is longer
    /// than the instance reads.
    static bool forward(const std::filesystem::path& socket, const LaunchRequest& request,
                        std::chrono::milliseconds timeout);

    std::filesystem::path socketPath() const { return folder_ / "tessaly.socket"; }

private:
    /// A connection waiting for its line: what has come of it, when it is dropped unanswered,
    /// and when it was last heard from (the count of connections taken and reads seen by then,
    /// an order that needs no clock). Known by its notifier, whose address no other connection
    /// takes while it waits.
    struct Waiting {
        int fd;
        QSocketNotifier* readable;
        std::string line;
        std::chrono::steady_clock::time_point deadline;
        std::uint64_t heard;
    };
    using Connections = std::deque<Waiting>;

    void accept();
    void take(int descriptor);
    /// Stops taking connections for `pause`; they wait in the socket's backlog meanwhile.
    void pause(std::chrono::steady_clock::duration pause);
    /// Makes room for one more connection: reads every line already sent, then drops the
    /// connection silent longest while none is free.
    void makeRoom();
    Connections::iterator find(const QSocketNotifier* readable);
    /// The waiting connection heard from longest ago; there must be one.
    Connections::iterator silentLongest();
    /// Stops waiting for the connection and returns its descriptor, still open.
    int release(Connections::iterator connection);
    /// Closes the connection unanswered.
    void drop(Connections::iterator connection);
    /// Reads what has come on the connection and answers it once its line is whole.
    void receive(const QSocketNotifier* readable);
    void answer(Connections::iterator connection, std::size_t lineEnd);
    /// Drops every connection past its deadline and sets the timer for the next one.
    void expire();
    void deliver();

    std::filesystem::path folder_;
    Limits limits_;
    std::unique_ptr<QLockFile> lock_;
    int listener_ = -1;
    QSocketNotifier* incoming_ = nullptr;
    QTimer* resume_ = nullptr;
    Connections waiting_; ///< in the order they were taken, which is the order of their deadlines
    QTimer* expiry_ = nullptr; ///< set for the first deadline, or earlier
    std::uint64_t hearings_ = 0;
    std::chrono::steady_clock::time_point windowEnd_;
    std::size_t takenInWindow_ = 0;
    std::deque<LaunchRequest> queue_;
    std::function<void(const LaunchRequest&)> receiver_;
    bool delivering_ = false;
};

} // namespace TessalyApp

#pragma once

#include "PTSLKit/vocabulary/session/PTSLBitDepth.hpp"
#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/client/PTSLError.hpp"
#include "PTSLKit/coding/PTSLJSON.hpp"
#include "PTSLKit/envelope/PTSLResponse.hpp"
#include "PTSLKit/vocabulary/session/PTSLSampleRate.hpp"
#include "PTSLKit/vocabulary/session/PTSLSessionAudioFormat.hpp"
#include "PTSLKit/transport/PTSLTransport.hpp"
#include "PTSLKit/client/PTSLVersion.hpp"

#include <atomic>
#include <chrono>
#include <utility>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace PTSLKit {

struct PTSLTrack;

/// The one connection to Pro Tools' scripting interface: registers, gates the scripting
/// version, runs commands over its transport and waits for their background tasks.
///
/// Thread rule: every operation may be called from any thread. The fields sit behind a mutex
/// that is never held while the transport works or a poll wait runs, so two commands (or a
/// command and a disconnect) may interleave on the one transport; `sessionId` and
/// `headerVersion` are read afresh for each request and `pollInterval` before each wait.
///
/// Errors: every failure is a PTSLError, except (a) an encoding failure of a request body and
/// (b) cancellation of a task wait, which throws std::system_error with
/// std::errc::operation_canceled; both come out unchanged.
class PTSLClient {
public:
    /// What the system needs to know about the open session. Compares by value.
    struct SessionFacts {
        std::string name{}; ///< "" when Pro Tools sent none
        std::optional<std::string> path{};
        std::optional<PTSLSampleRate> sampleRate{};
        std::optional<PTSLBitDepth> bitDepth{};
        std::optional<PTSLSessionAudioFormat> audioFormat{};
        std::optional<std::string> startTime{}; ///< Pro Tools' text, not parsed
        std::optional<std::string> length{};    ///< Pro Tools' text, not parsed

        bool operator==(const SessionFacts&) const = default;
    };

    /// Task-status requests sent for one command before the client gives up on the task.
    static constexpr int maximumTaskPolls = 7201;

    /// How long a background task may go without its status or progress changing, and any
    /// request (a command or a task's status) without an answer, before the client takes the DAW
    /// for one that stopped answering: longer than any step of a real bounce, far shorter than
    /// the poll limit.
    static constexpr std::chrono::seconds defaultAnswerLimit{120};

    /// An answer limit written in seconds, as a setting or a command line gives it ("120",
    /// "0.5"): from 0.001 to 86400, read the same in every locale; nullopt for anything else.
    static std::optional<std::chrono::nanoseconds> answerLimitFrom(std::string_view seconds);

    /// Where the client reads the time from when it judges a task's progress.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// Sends nothing. An absent `minimumVersion` switches the version gate off.
    explicit PTSLClient(std::shared_ptr<PTSLTransport> transport,
                        std::optional<PTSLVersion> minimumVersion = PTSLVersion::minimumForTessaly());

    /// Releasing the client releases the transport without closing it.
    /// A request the DAW left unanswered is no longer waited for: the watch hears it is back.
    ~PTSLClient();
    PTSLClient(const PTSLClient&) = delete;
    PTSLClient& operator=(const PTSLClient&) = delete;

    const std::shared_ptr<PTSLTransport>& transport() const noexcept { return transport_; }
    /// The registration's session id; "" before connect and after disconnect.
    std::string sessionId() const;
    /// The server's version once connect has read it.
    std::optional<PTSLVersion> serverVersion() const;
    std::optional<PTSLVersion> minimumVersion() const;
    void setMinimumVersion(std::optional<PTSLVersion> version);
    /// Header version sent with every request; 5 unless changed.
    std::int64_t headerVersion() const;
    void setHeaderVersion(std::int64_t version);
    /// Wait between task-status polls; 0.5 s unless changed.
    std::chrono::nanoseconds pollInterval() const;
    void setPollInterval(std::chrono::nanoseconds interval);
    /// See defaultAnswerLimit; read before each request and each task wait.
    std::chrono::nanoseconds answerLimit() const;
    void setAnswerLimit(std::chrono::nanoseconds limit);
    /// Replaces the steady clock by which a task's progress is judged (a test's fake clock). The
    /// limit on a status request's answer always runs on the steady clock.
    void setClock(Clock clock);
    /// Where a request stands for the request watch: `out` as it goes out; `answered` once the
    /// DAW's side said something (a reply, an error, a refused or dropped connection); or
    /// `unanswered` once it is no longer waited for without a word from the DAW (the caller
    /// stopped the wait, or the client went away while the DAW had left it unanswered).
    enum class RequestStage { out, answered, unanswered };
    /// Told of each request (a command or a task's status) as it goes out and once it is back,
    /// with a number no other request of this client has: how an application shows a DAW that is
    /// slow to answer. The first request left unanswered for the limit counts as out until the
    /// DAW answers a request again (see lastRequestUnanswered). Called on the sending thread,
    /// outside the client's lock, so it must return promptly. None unless set.
    using RequestWatch = std::function<void(std::uint64_t request, RequestStage stage)>;
    void setRequestWatch(RequestWatch watch);
    /// True once a request (a command or a task's status) went unanswered for the answer limit: the
    /// client then counts the DAW as stopped, and every later request fails at once with the
    /// PTSLError of that first unanswered one, its words unchanged, instead of waiting out the
    /// limit again. The next answer to a request makes it false again; while it is true only
    /// `probe` (the connection's watch) sends anything.
    bool lastRequestUnanswered() const;
    /// True once a session id or the server's version is known.
    bool isConnected() const;

    /// Registers as `companyName`/`applicationName`, reads the server's version and gates it
    /// against the minimum. Returns the server's version. A client that fails the gate keeps
    /// its session id and version. Throws PTSLError (versionTooOld, decode, or what execute
    /// throws) or the body encoder's error.
    PTSLVersion connect(const std::string& companyName, const std::string& applicationName,
                        std::stop_token stop = {});

    /// Closes the transport, then forgets the session id and the server's version.
    void disconnect() noexcept;

    /// Sends `command` with `bodyJSON` ("" for a command without a body) and, when Pro Tools
    /// runs it as a background task, polls the task until it ends (at most
    /// `maximumTaskPolls` polls, `pollInterval` apart). A task whose status and progress stay
    /// the same for `answerLimit` (waiting for the user's input aside), or a request (the command
    /// or a status request) unanswered for as long, fails with PTSLError stoppedAnswering. Returns the first reply,
    /// never a poll's, once the command finished with completed or completedWithBadResponse; its
    /// error JSON is not looked at. Sends the command twice only when the server refused the
    /// first for an unknown session id (the DAW restarted) and registering again under
    /// connect's names succeeded; a second refusal fails. While the DAW counts as stopped (see
    /// lastRequestUnanswered) it sends nothing and throws the first unanswered request's error.
    PTSLResponse execute(PTSLCommand command, const std::string& bodyJSON, std::stop_token stop = {});

    /// Sends a typed request record and decodes the first reply's body as its response record.
    /// Throws the encoder's error unchanged, what execute throws, or PTSLError decode.
    template <class Request>
    typename Request::Response send(const Request& request, std::stop_token stop = {}) {
        std::string body = PTSLJSON::encode(request);
        PTSLResponse reply = execute(Request::command, body, stop);
        return decodeReply<typename Request::Response>(Request::command, reply.bodyJSON);
    }

    /// The connection's watch: `send`, also while the client counts the DAW as stopped (see
    /// lastRequestUnanswered), so that its answer lets the other requests through again.
    template <class Request>
    typename Request::Response probe(const Request& request, std::stop_token stop = {}) {
        std::string body = PTSLJSON::encode(request);
        PTSLResponse reply = execute(Request::command, body, stop, true);
        return decodeReply<typename Request::Response>(Request::command, reply.bodyJSON);
    }

    /// Reads the open session's facts with seven getters. Only the session name's getter can
    /// fail the call; every failure of the other six leaves its field absent.
    SessionFacts sessionFacts(std::stop_token stop = {});

    /// Every track of the session in Pro Tools' order, from one unpaged request.
    std::vector<PTSLTrack> trackList(std::stop_token stop = {});

    /// Mutes (`enabled` true) or un-mutes the named tracks; sends nothing for an empty list.
    void setMute(const std::vector<std::string>& trackNames, bool enabled, std::stop_token stop = {});

private:
    /// Gives up a request that goes unanswered for the limit; see the source.
    class AnswerWatch;

    template <class Response> static Response decodeReply(PTSLCommand command, const std::string& body) {
        try {
            return PTSLJSON::decode<Response>(body);
        } catch (...) {
            throw PTSLError::decode(command, std::current_exception(), body);
        }
    }

    /// One body-less getter, its reply read as `Response`.
    template <class Response> Response query(PTSLCommand command, std::stop_token stop) {
        return decodeReply<Response>(command, execute(command, {}, stop).bodyJSON);
    }

    /// Registers under connect's names and takes the new session id; false before a connect.
    bool registerAgain(std::stop_token stop);
    /// execute; `probing` sends the command also while the DAW counts as stopped.
    PTSLResponse execute(PTSLCommand command, const std::string& bodyJSON, std::stop_token stop, bool probing);
    /// One request, its transport failures as PTSLError; `probing` as for execute.
    PTSLResponse sendOnce(PTSLCommand command, const std::string& bodyJSON, std::stop_token stop, bool probing);
    /// Sends one request given up by `watch` (see the source), unless the DAW counts as stopped
    /// and `probing` is false: then the first unanswered request's error, at once.
    PTSLResponse sendWatched(const PTSLRequest& request, PTSLCommand command, AnswerWatch& watch,
                             const std::stop_token& stop, const std::string& unanswered, bool keepOwnErrors,
                             bool probing);
    PTSLRequest makeRequest(PTSLCommand command, const std::string& taskId,
                            const std::string& bodyJSON) const;
    void waitForTask(PTSLCommand command, const std::string& taskId, std::stop_token stop);
    /// Tells the request watch of the next request, under its number.
    std::function<void(RequestStage)> toldOfNextRequest();

    const std::shared_ptr<PTSLTransport> transport_;
    mutable std::mutex mutex_;
    std::string sessionId_{};
    std::optional<std::pair<std::string, std::string>> registeredAs_{}; ///< company, application
    std::optional<PTSLVersion> serverVersion_{};
    std::optional<PTSLVersion> minimumVersion_;
    std::int64_t headerVersion_ = 5;
    std::chrono::nanoseconds pollInterval_ = std::chrono::milliseconds(500);
    std::chrono::nanoseconds answerLimit_ = defaultAnswerLimit;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    /// The error of the first request left unanswered since the last answer; see lastRequestUnanswered().
    std::optional<PTSLError> stoppedBy_{};
    /// Tells the request watch that the request of `stoppedBy_` is back: until the DAW answers
    /// again it stays out, so that an application goes on showing the wait.
    std::function<void(RequestStage)> stalledRequest_{};
    RequestWatch requestWatch_{};
    std::atomic<std::uint64_t> requestsSent_ = 0; ///< numbers the requests for the watch
};

} // namespace PTSLKit

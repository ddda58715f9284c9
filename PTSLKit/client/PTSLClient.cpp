#include "PTSLKit/client/PTSLClient.hpp"

#include "PTSLKit/vocabulary/connection/GetPTSLVersion.hpp"
#include "PTSLKit/vocabulary/common/GetTaskStatus.hpp"
#include "PTSLKit/vocabulary/tracks/GetTrackList.hpp"
#include "PTSLKit/envelope/PTSLResponseError.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrack.hpp"
#include "PTSLKit/vocabulary/connection/RegisterConnection.hpp"
#include "PTSLKit/vocabulary/session/SessionAudioFormatResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionBitDepthResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionLengthResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionNameResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionPathResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionSampleRateResponse.hpp"
#include "PTSLKit/vocabulary/session/SessionStartTimeResponse.hpp"
#include "PTSLKit/vocabulary/tracks/SetTrackMuteState.hpp"
#include "support/concurrency/CancellableSleep.hpp"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <locale>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace PTSLKit {
namespace {

bool finished(PTSLTaskStatus status) {
    return status == PTSLTaskStatus::completed || status == PTSLTaskStatus::completedWithBadResponse;
}

bool failed(PTSLTaskStatus status) {
    return status == PTSLTaskStatus::failed || status == PTSLTaskStatus::failedWithBadErrorResponse;
}

std::vector<PTSLCommandError> errorList(const std::string& errorJSON) {
    try {
        return PTSLResponseError::decode(errorJSON).errors;
    } catch (const std::exception&) {
        // The server's error text is still the best reason the user can get.
        return {PTSLCommandError{.commandErrorMessage =
                                     errorJSON.empty() ? "failed without a reason" : errorJSON}};
    }
}

/// What a poll says of its task: its status and how far it has come.
struct TaskState {
    PTSLTaskStatus status{};
    std::int64_t progress = 0;
    bool operator==(const TaskState&) const = default;
};

// A poll's body may carry a fresher status than its header; a body that does not read is
// no error, the header then speaks.
TaskState pollState(const PTSLResponse& reply) {
    TaskState state{reply.header.status, reply.header.progress};
    try {
        const TaskStatusResponse body = PTSLJSON::decode<TaskStatusResponse>(reply.bodyJSON);
        if (body.status) state.status = *body.status;
        if (body.progress) state.progress = *body.progress;
    } catch (const std::exception&) {
    }
    return state;
}

/// "120 s", "0.25 s": a limit as the user reads it.
std::string seconds(std::chrono::nanoseconds duration) {
    const double value = std::chrono::duration<double>(duration).count();
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value << " s";
    return text.str();
}

/// Whether the server refused the request for its session id: the DAW restarted (or dropped
/// the registration) since this client registered.
bool refusesTheSession(const std::vector<PTSLCommandError>& errors) {
    for (const PTSLCommandError& error : errors) {
        if (error.commandErrorType == PTSLCommandErrorType::sdkSessionIdParseError) return true;
        std::string message = error.commandErrorMessage;
        for (char& c : message)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (message.find("unknown session id") != std::string::npos) return true;
    }
    return false;
}

template <class Getter> void swallowFailure(Getter&& getter) {
    try {
        getter();
    } catch (...) {
        // Facts beyond the name are a bonus: a session without a path or a dropped
        // connection must not cost the caller the facts already read.
    }
}

} // namespace

/// Ends a request that goes unanswered for the limit. The transport's own call limit is an hour;
/// a DAW that is still there answers a request within moments (a long command runs as a task
/// whose polls it answers at once). One thread watches a whole wait, armed while a request is out.
class PTSLClient::AnswerWatch {
public:
    AnswerWatch(std::stop_token caller, std::chrono::nanoseconds limit)
        : forward_(std::move(caller), [this] { source_.request_stop(); }), limit_(limit),
          thread_([this](std::stop_token done) { watch(done); }) {}

    /// The token to send the request with: stopped by the caller or when the limit passes.
    std::stop_token token() const { return source_.get_token(); }
    void arm() {
        {
            std::scoped_lock lock(mutex_);
            since_ = std::chrono::steady_clock::now();
            armed_ = true;
        }
        changed_.notify_all();
    }
    void disarm() {
        {
            std::scoped_lock lock(mutex_);
            armed_ = false;
        }
        changed_.notify_all();
    }
    bool expired() const { return expired_; }
    std::chrono::nanoseconds limit() const { return limit_; }

private:
    void watch(std::stop_token done) {
        std::unique_lock lock(mutex_);
        while (!done.stop_requested()) {
            if (!armed_) {
                changed_.wait(lock, done, [this] { return armed_; });
                continue;
            }
            const auto since = since_;
            if (changed_.wait_until(lock, done, since + limit_, [&] { return !armed_ || since_ != since; }))
                continue;
            if (done.stop_requested()) return;
            expired_ = true;
            source_.request_stop();
            return;
        }
    }

    std::stop_source source_;
    std::stop_callback<std::function<void()>> forward_;
    const std::chrono::nanoseconds limit_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool armed_ = false;
    std::chrono::steady_clock::time_point since_{};
    std::atomic<bool> expired_ = false;
    std::jthread thread_; // last: it starts once everything it uses is there, and ends first
};

PTSLClient::PTSLClient(std::shared_ptr<PTSLTransport> transport, std::optional<PTSLVersion> minimumVersion)
    : transport_(std::move(transport)), minimumVersion_(minimumVersion) {}

std::optional<std::chrono::nanoseconds> PTSLClient::answerLimitFrom(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!(value >= 0.001 && value <= 86400)) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

std::string PTSLClient::sessionId() const {
    std::scoped_lock lock(mutex_);
    return sessionId_;
}

std::optional<PTSLVersion> PTSLClient::serverVersion() const {
    std::scoped_lock lock(mutex_);
    return serverVersion_;
}

std::optional<PTSLVersion> PTSLClient::minimumVersion() const {
    std::scoped_lock lock(mutex_);
    return minimumVersion_;
}

void PTSLClient::setMinimumVersion(std::optional<PTSLVersion> version) {
    std::scoped_lock lock(mutex_);
    minimumVersion_ = version;
}

std::int64_t PTSLClient::headerVersion() const {
    std::scoped_lock lock(mutex_);
    return headerVersion_;
}

void PTSLClient::setHeaderVersion(std::int64_t version) {
    std::scoped_lock lock(mutex_);
    headerVersion_ = version;
}

std::chrono::nanoseconds PTSLClient::pollInterval() const {
    std::scoped_lock lock(mutex_);
    return pollInterval_;
}

void PTSLClient::setPollInterval(std::chrono::nanoseconds interval) {
    std::scoped_lock lock(mutex_);
    pollInterval_ = interval;
}

std::chrono::nanoseconds PTSLClient::answerLimit() const {
    std::scoped_lock lock(mutex_);
    return answerLimit_;
}

void PTSLClient::setAnswerLimit(std::chrono::nanoseconds limit) {
    std::scoped_lock lock(mutex_);
    answerLimit_ = limit;
}

void PTSLClient::setClock(Clock clock) {
    std::scoped_lock lock(mutex_);
    clock_ = std::move(clock);
}

PTSLClient::~PTSLClient() {
    try {
        if (stalledRequest_) stalledRequest_(RequestStage::unanswered);
    } catch (...) {
        // The watch only shows the wait; a client going away never fails for it.
    }
}

void PTSLClient::setRequestWatch(RequestWatch watch) {
    std::scoped_lock lock(mutex_);
    requestWatch_ = std::move(watch);
}

std::function<void(PTSLClient::RequestStage)> PTSLClient::toldOfNextRequest() {
    RequestWatch watch;
    {
        std::scoped_lock lock(mutex_);
        watch = requestWatch_;
    }
    return [watch = std::move(watch), number = ++requestsSent_](RequestStage stage) {
        if (watch) watch(number, stage);
    };
}

bool PTSLClient::lastRequestUnanswered() const {
    std::scoped_lock lock(mutex_);
    return stoppedBy_.has_value();
}

/// Any other failure than the limit becomes PTSLError's transport case; a PTSLError of the
/// transport's own passes unchanged when `keepOwnErrors` (a poll's is wrapped, since it speaks of
/// GetTaskStatus). The unanswered request's error says what had no answer (`unanswered`) and names
/// `command`, unless `stop` was requested. The request watch hears of a request as it goes out
/// and once it is back, answered or not; of a request failed at once, nothing.
PTSLResponse PTSLClient::sendWatched(const PTSLRequest& request, PTSLCommand command, AnswerWatch& watch,
                                     const std::stop_token& stop, const std::string& unanswered,
                                     bool keepOwnErrors, bool probing) {
    // A DAW that left one request unanswered answers no other: each would wait out the limit
    // again, and a print would then take one limit per un-mute and read after the stall.
    if (!probing) {
        std::scoped_lock lock(mutex_);
        if (stoppedBy_) throw *stoppedBy_;
    }
    const std::function<void(RequestStage)> told = toldOfNextRequest();
    told(RequestStage::out);
    watch.arm();
    std::optional<PTSLResponse> reply;
    std::exception_ptr failure;
    try {
        reply = transport_->send(request, watch.token());
    } catch (...) {
        failure = std::current_exception();
    }
    watch.disarm();
    if (reply) {
        told(RequestStage::answered);
        std::function<void(RequestStage)> stalled;
        {
            std::scoped_lock lock(mutex_);
            stoppedBy_.reset();
            stalled = std::exchange(stalledRequest_, {});
        }
        if (stalled) stalled(RequestStage::answered);
        return std::move(*reply);
    }
    try {
        std::rethrow_exception(failure);
    } catch (const PTSLError&) {
        // Stopped by the caller, the DAW had said nothing.
        told(stop.stop_requested() ? RequestStage::unanswered : RequestStage::answered);
        if (keepOwnErrors) throw;
        throw PTSLError::transport(std::current_exception());
    } catch (...) {
        if (watch.expired() && !stop.stop_requested()) {
            PTSLError error =
                PTSLError::stoppedAnswering(command, unanswered + " had no answer within " + seconds(watch.limit()));
            bool first = false;
            {
                std::scoped_lock lock(mutex_);
                // The first words stay: they name the request the DAW stopped at, which stays
                // out for the watch while the DAW says nothing.
                if (!stoppedBy_) {
                    stoppedBy_ = error;
                    stalledRequest_ = told;
                    first = true;
                }
            }
            if (!first) told(RequestStage::unanswered);
            throw error;
        }
        told(stop.stop_requested() ? RequestStage::unanswered : RequestStage::answered);
        throw PTSLError::transport(std::current_exception());
    }
}

bool PTSLClient::isConnected() const {
    std::scoped_lock lock(mutex_);
    return !sessionId_.empty() || serverVersion_.has_value();
}

PTSLVersion PTSLClient::connect(const std::string& companyName, const std::string& applicationName,
                                std::stop_token stop) {
    {
        std::scoped_lock lock(mutex_);
        registeredAs_ = {companyName, applicationName};
    }
    registerAgain(stop);
    const PTSLVersionResponse answer = send(GetPTSLVersion{}, stop);
    const PTSLVersion server = PTSLVersion::from(answer);
    std::optional<PTSLVersion> minimum;
    {
        std::scoped_lock lock(mutex_);
        serverVersion_ = server;
        minimum = minimumVersion_;
    }
    if (minimum && server < *minimum) throw PTSLError::versionTooOld(server, *minimum);
    return server;
}

void PTSLClient::disconnect() noexcept {
    transport_->close();
    std::scoped_lock lock(mutex_);
    sessionId_.clear();
    registeredAs_.reset();
    serverVersion_.reset();
}

PTSLRequest PTSLClient::makeRequest(PTSLCommand command, const std::string& taskId,
                                    const std::string& bodyJSON) const {
    std::scoped_lock lock(mutex_);
    return PTSLRequest{.header = {.taskId = taskId,
                                  .command = command,
                                  .version = headerVersion_,
                                  .sessionId = sessionId_,
                                  .versionMinor = 0,
                                  .versionRevision = 0,
                                  .versionedHeaderJSON = {}},
                       .bodyJSON = bodyJSON};
}

bool PTSLClient::registerAgain(std::stop_token stop) {
    std::optional<std::pair<std::string, std::string>> names;
    {
        std::scoped_lock lock(mutex_);
        names = registeredAs_;
    }
    if (!names) return false;
    const RegisterConnectionResponse registration =
        send(RegisterConnection{.companyName = names->first, .applicationName = names->second}, stop);
    std::scoped_lock lock(mutex_);
    sessionId_ = registration.sessionId.value_or("");
    return true;
}

PTSLResponse PTSLClient::sendOnce(PTSLCommand command, const std::string& bodyJSON, std::stop_token stop,
                                  bool probing) {
    const PTSLRequest request = makeRequest(command, {}, bodyJSON);
    // Every request is given up after the limit, not only a task's polls: a DAW that stops at
    // a build, a mute or the export itself would otherwise hold the caller for the transport's hour.
    AnswerWatch watch(stop, answerLimit());
    return sendWatched(request, command, watch, stop, "the request", true, probing);
}

PTSLResponse PTSLClient::execute(PTSLCommand command, const std::string& bodyJSON, std::stop_token stop) {
    return execute(command, bodyJSON, stop, false);
}

PTSLResponse PTSLClient::execute(PTSLCommand command, const std::string& bodyJSON, std::stop_token stop,
                                 bool probing) {
    PTSLResponse first = sendOnce(command, bodyJSON, stop, probing);
    // A DAW that restarted knows the session id no more: register once more and send the
    // command once more (the refused one never ran), instead of failing every later command.
    if (failed(first.header.status) && command != PTSLCommand::registerConnection &&
        refusesTheSession(errorList(first.errorJSON)) && registerAgain(stop))
        first = sendOnce(command, bodyJSON, stop, probing);
    const PTSLTaskStatus status = first.header.status;
    if (finished(status)) return first;
    if (failed(status)) throw PTSLError::command(command, errorList(first.errorJSON));
    if (first.header.taskId.empty()) throw PTSLError::badResponse(command, status, first.bodyJSON);
    waitForTask(command, first.header.taskId, stop);
    return first;
}

void PTSLClient::waitForTask(PTSLCommand command, const std::string& taskId, std::stop_token stop) {
    Clock clock;
    std::chrono::nanoseconds limit{};
    {
        std::scoped_lock lock(mutex_);
        clock = clock_;
        limit = answerLimit_;
    }
    AnswerWatch watch(stop, limit);
    std::optional<TaskState> last;
    auto lastChange = clock();
    for (int poll = 1;; ++poll) {
        if (!Support::sleepFor(pollInterval(), stop))
            throw std::system_error(std::make_error_code(std::errc::operation_canceled));
        PTSLRequest request;
        try {
            request = makeRequest(PTSLCommand::getTaskStatus, taskId,
                                  PTSLJSON::encode(GetTaskStatus{.taskId = taskId}));
        } catch (...) {
            throw PTSLError::transport(std::current_exception());
        }
        const PTSLResponse reply = sendWatched(request, command, watch, stop, "a task status request", false, false);
        const TaskState state = pollState(reply);
        if (finished(state.status)) return;
        if (failed(state.status)) throw PTSLError::command(command, errorList(reply.errorJSON));
        const auto now = clock();
        // A DAW that waits for the engineer is answering; only the poll limit ends that wait.
        if (state != last || state.status == PTSLTaskStatus::waitingForUserInput) {
            last = state;
            lastChange = now;
        } else if (now - lastChange >= limit) {
            throw PTSLError::stoppedAnswering(command,
                                              "task " + taskId + " made no progress for " + seconds(limit));
        }
        if (poll == maximumTaskPolls)
            throw PTSLError::badResponse(command, state.status, "task " + taskId + " never finished");
    }
}

PTSLClient::SessionFacts PTSLClient::sessionFacts(std::stop_token stop) {
    SessionFacts facts;
    facts.name = query<SessionNameResponse>(PTSLCommand::getSessionName, stop).sessionName.value_or("");
    swallowFailure([&] {
        auto location = query<SessionPathResponse>(PTSLCommand::getSessionPath, stop).sessionPath;
        if (location) facts.path = location->path;
    });
    swallowFailure([&] {
        facts.sampleRate =
            query<SessionSampleRateResponse>(PTSLCommand::getSessionSampleRate, stop).sampleRate;
    });
    swallowFailure([&] {
        facts.bitDepth = query<SessionBitDepthResponse>(PTSLCommand::getSessionBitDepth, stop).currentSetting;
    });
    swallowFailure([&] {
        facts.audioFormat =
            query<SessionAudioFormatResponse>(PTSLCommand::getSessionAudioFormat, stop).currentSetting;
    });
    swallowFailure([&] {
        facts.startTime =
            query<SessionStartTimeResponse>(PTSLCommand::getSessionStartTime, stop).sessionStartTime;
    });
    swallowFailure([&] {
        facts.length = query<SessionLengthResponse>(PTSLCommand::getSessionLength, stop).sessionLength;
    });
    return facts;
}

std::vector<PTSLTrack> PTSLClient::trackList(std::stop_token stop) {
    const GetTrackList request{
        .pageLimit = 0,
        .trackFilterList = {PTSLTrackListInvertibleFilter{.filter = PTSLTrackListFilter::all,
                                                          .isInverted = false}},
        .isFilterListAdditive = false,
        .paginationRequest = PTSLPaginationRequest{.limit = 0, .offset = 0},
    };
    return send(request, stop).trackList;
}

void PTSLClient::setMute(const std::vector<std::string>& trackNames, bool enabled, std::stop_token stop) {
    if (trackNames.empty()) return;
    send(SetTrackMuteState{.trackNames = trackNames, .enabled = enabled}, stop);
}

} // namespace PTSLKit

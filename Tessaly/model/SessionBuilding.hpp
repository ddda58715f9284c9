#pragma once

#include "PTSLKit/client/PTSLClient.hpp"
#include "PTSLKit/transport/PTSLEndpoint.hpp"
#include "PTSLKit/transport/PTSLTransport.hpp"
#include "Tessaly/model/AppModel.hpp"
#include "core/session/SessionBuild.hpp"
#include "support/concurrency/Subscription.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TessalyModel {

/// The model's journey from a DAW session and a stems folder to a built session: the DAW
/// connection and its refreshes, the stem scans and their plans, the build, and the palette's
/// mutes and solos. AppModel's operations of the same names forward here and document what
/// each does. Main thread, like the model; work that comes back reaches this object only
/// through the model, so it is dropped once the model is released.
class SessionBuilding {
public:
    /// Follows `ptsl` from now on to keep `mixedSession` true to the session's tracks.
    explicit SessionBuilding(AppModel& model);

    SessionBuilding(const SessionBuilding&) = delete;
    SessionBuilding& operator=(const SessionBuilding&) = delete;

    std::shared_ptr<PTSLKit::PTSLTransport> makeTransport() const;
    std::string ptslAddress() const;
    PTSLKit::PTSLEndpoint networkEndpoint() const;
    void connectPTSL(AppModel::Done done);
    void refreshPTSL(AppModel::Done done);
    /// Looks at the DAW every AppModel::connectionPollInterval from now on, as AppModel
    /// documents.
    void watchConnection();
    std::vector<std::string> matchTracks(const std::vector<std::string>& typedNames) const;
    void toggleTracks(std::vector<std::string> typedNames, bool on, bool solo);
    void scanStems(const std::filesystem::path& folder, AppModel::Done done);
    /// Scans the settings' default stems folder as AppModel::make documents: quietly, taken only
    /// when it holds stems and no scan started after it.
    void scanDefaultStems(const std::filesystem::path& folder);
    void replan();
    void buildSession(bool importBeside = false);
    void answerBuild(bool importBeside);

    /// The DAW client of the latest connect; none before the first.
    const std::shared_ptr<PTSLKit::PTSLClient>& client() const { return client_; }

    /// What this launch's builds made in `session`, with what the store kept of earlier
    /// builds into it; none when this launch built nothing there (the store may still keep
    /// one).
    std::optional<TessalyCore::SessionBuild> builtIn(const PTSLKit::PTSLClient::SessionFacts& session) const;

    /// `mixedSession` as the client is told it: the songs and their stems folders by name
    /// alone, no advice meant for the engineer; none when `mixedSession` is none.
    const std::optional<std::string>& mixedSessionForClient() const { return mixedForClient_; }
    /// How many songs' built tracks the session of `ptsl` holds (their stems folders), when two
    /// or more; none when it holds one or none is known.
    std::optional<std::int64_t> songsInSession() const { return songs_; }

private:
    /// The session a build made tracks in, and the tracks it added to it.
    struct Built {
        std::string session;
        std::optional<std::string> path;
        std::vector<std::string> tracks;
    };

    /// A connect; a quiet one assigns `ptsl` only when what it read differs from it.
    void connect(AppModel::Done done, bool quietly);
    /// A scan; a quiet one changes nothing unless it found stems, and says nothing.
    void scan(const std::filesystem::path& folder, AppModel::Done done, bool quietly);
    /// Notes request `request` of the connect numbered `client` going out or coming back, and
    /// keeps `ptslWaiting` true to the requests out, renewing it every second while any is.
    void noteRequest(std::uint64_t client, std::uint64_t request, PTSLKit::PTSLClient::RequestStage stage);
    void showWaiting();
    /// One look at the DAW: a cheap call over the connection while connected, a quiet connect
    /// while not; then the next one is due.
    void pollConnection();
    /// Keeps what the build made: the tracks of `ptsl` now that `before` did not have.
    void noteBuilt(const std::vector<std::string>& before);
    /// Says once when the DAW's session is no longer the one a build made.
    void checkBuilt();
    /// Sets `mixedSession` from `state`, about to be `ptsl`, and what the builds made in its session.
    void checkMixed(const AppModel::PTSLState& state);

    /// Clears the build log (unless a build runs) and a failure toast: the stems or the session
    /// they were about are being replaced.
    void dropStaleContent();

    AppModel& model_;
    std::shared_ptr<PTSLKit::PTSLClient> client_;
    /// The session of the latest successful connect; another one's name or path is a new session.
    std::optional<PTSLKit::PTSLClient::SessionFacts> sessionSeen_;
    std::uint64_t scans_ = 0; ///< scans started; only the latest one's result is taken
    /// The latest build's session with what was made there, also when the store could not keep it.
    std::optional<TessalyCore::SessionBuild> built_;
    bool polling_ = false;    ///< a look at the DAW is under way
    std::uint64_t connects_ = 0; ///< tells the requests of one connect's client from another's
    /// The requests to the DAW out now, by connect and request number, and when each went out.
    std::map<std::pair<std::uint64_t, std::uint64_t>, Support::TimePoint> requestsOut_;
    /// Since when the DAW has said nothing, from a request that came back unanswered (a failed
    /// print's, a look cut off, a connection given up) until a request is answered: the wait
    /// runs on from there while later requests are out, rather than from each of them.
    std::optional<Support::TimePoint> silentSince_;
    bool waitTicking_ = false; ///< a renewal of `ptslWaiting` is due
    /// A refresh was passed over while the DAW left a request unanswered: the connection's watch
    /// refreshes once the DAW answers it again.
    bool refreshOwed_ = false;
    std::optional<Built> watched_; ///< what the latest build added, watched for going away
    std::optional<std::string> mixedForClient_; ///< see mixedSessionForClient()
    std::optional<std::int64_t> songs_;         ///< see songsInSession()
    Support::Subscription mixedWatch_; ///< see the constructor
};

} // namespace TessalyModel

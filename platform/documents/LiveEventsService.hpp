#pragma once

#include "platform/documents/EventsService.hpp"
#include "platform/foundation/HTTPRequest.hpp"
#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/foundation/LiveService.hpp"
#include "platform/foundation/SSEStream.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// EventsService over the platform's HTTP API through the back end's client and its stream on the back end's stream transport.
class LiveEventsService final : public LiveStreamingService<EventsService> {
public:
    using LiveStreamingService::LiveStreamingService;

    /// Failed connections tolerated before any frame arrived; then `unavailable` ends the stream.
    static constexpr int coldFailureLimit = 3;

    /// GET /api/events/stream on the stream transport with the stored bearer token (none when
    /// no pair is stored), refreshed once through the client's refresh gate after a 401, and
    /// the query rebuilt from `since` at every connection.
    Stream stream(std::string workspace, Since since, std::optional<std::string> device,
                  std::optional<std::string> platform) const override;

    /// What stream() runs: its reader's parts, so a caller may swap the sleeper.
    SSEStream<EventsFrame>::Parts streamParts(std::string workspace, Since since, std::optional<std::string> device,
                                              std::optional<std::string> platform) const;

    /// The query of one connection: workspace, then since (only when `since` gives one),
    /// device and platform (when given).
    static std::vector<QueryItem> streamQuery(const std::string& workspace, const Since& since,
                                              const std::optional<std::string>& device,
                                              const std::optional<std::string>& platform);

    /// The request of one connection, presenting `accessToken` when there is one. Throws
    /// KeloError (transport) when the environment gives no URL.
    static HTTPRequest makeStreamRequest(const KeloEnvironment& environment, const std::vector<QueryItem>& query,
                                         const std::optional<std::string>& accessToken);
};

} // namespace KeloAPIKit

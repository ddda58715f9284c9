/*
 * Sets up the server-sent event stream by handing an SSEStream the callbacks it runs on:
 * connecting, reading and refreshing the token, and decoding frames. Nothing is sent while the
 * parts are assembled; a request is made when the connect callback runs. That callback builds its
 * query and request through the two static functions, so a reconnect picks up the current cursor
 * and the token it is given.
 */
#include "platform/documents/LiveEventsService.hpp"

#include <utility>

namespace KeloAPIKit {

std::vector<QueryItem> LiveEventsService::streamQuery(const std::string& workspace, const Since& since,
                                                      const std::optional<std::string>& device,
                                                      const std::optional<std::string>& platform) {
    std::vector<QueryItem> query{{"workspace", workspace}};
    // The callable itself may be empty, and it may also return no cursor; either way "since" is
    // left out. A cursor of 0 is present and is sent.
    if (since)
        if (const auto cursor = since()) query.emplace_back("since", std::to_string(*cursor));
    if (device) query.emplace_back("device", *device);
    if (platform) query.emplace_back("platform", *platform);
    return query;
}

HTTPRequest LiveEventsService::makeStreamRequest(const KeloEnvironment& environment, const std::vector<QueryItem>& query,
                                                 const std::optional<std::string>& accessToken) {
    HTTPHeaders headers{{"Accept", "text/event-stream"}};
    // Without a token the header is left out altogether, never sent as a bare "Bearer ".
    if (accessToken) headers.emplace("Authorization", "Bearer " + *accessToken);
    // No time-out of its own: the stream transport's 60 s without a byte and seven days apply.
    return HTTPRequest{"GET", environment.url("/api/events/stream", query), std::move(headers), std::nullopt,
                       std::nullopt};
}

SSEStream<EventsFrame>::Parts LiveEventsService::streamParts(std::string workspace, Since since,
                                                             std::optional<std::string> device,
                                                             std::optional<std::string> platform) const {
    SSEStream<EventsFrame>::Parts parts;
    // The reader's thread may outlive this value: it holds the client and the transport itself.
    parts.connect = [client = client_, transport = transport_, workspace = std::move(workspace),
                     since = std::move(since), device = std::move(device), platform = std::move(platform)](
                        const std::optional<std::string>& accessToken, std::stop_token stop) {
        // Built inside the callback, so `since` is asked again at each connection. Building it
        // outside would repeat the first cursor and replay events already seen.
        const auto query = streamQuery(workspace, since, device, platform);
        HTTPStreamResponse answer = transport->stream(makeStreamRequest(client->environment(), query, accessToken), stop);
        return SSEConnection{answer.status, std::move(answer.lines)};
    };
    // Asks the client each time instead of capturing a token, which would go stale after a
    // refresh.
    parts.accessToken = [client = client_] { return client->accessToken(); };
    parts.refreshAccessToken = [client = client_](std::stop_token stop) { return client->refreshAccessToken(stop); };
    parts.coldFailureLimit = coldFailureLimit;
    // The last event a reader gets when the cold failure limit ends the stream.
    parts.giveUpEvent = EventsFrame{EventsUnavailable{}};
    parts.decode = [](const SSEFrame& frame) { return EventsFrame::parse(frame.event, frame.data); };
    return parts;
}

EventsService::Stream LiveEventsService::stream(std::string workspace, Since since, std::optional<std::string> device,
                                                std::optional<std::string> platform) const {
    // The parts are handed over whole; only the Stream from events() leaves this function.
    return SSEStream<EventsFrame>(streamParts(std::move(workspace), std::move(since), std::move(device),
                                              std::move(platform)))
        .events();
}

} // namespace KeloAPIKit

/*
 * Turns one event stream frame into a JSON object by visiting the variant inside it, with one
 * Writer overload for each kind of frame. The object keeps its keys in the order they are
 * inserted, so the order of the statements here is the order of the printed line.
 */
#include "tools/tessaly-kelo/FrameLine.hpp"

#include "platform/foundation/KeloWire.hpp"

namespace TessalyKelo {
namespace {

using namespace KeloAPIKit;
using Line = nlohmann::ordered_json;

// Starting from an explicit object makes an empty map print as {} and not as null. The keys come
// out sorted, as the map holds them.
Line counts(const std::map<std::string, std::int64_t>& byWorkspace) {
    Line object = Line::object();
    for (const auto& [workspace, count] : byWorkspace)
        object[workspace] = count;
    return object;
}

struct Writer {
    Line operator()(const EventsHello& hello) const {
        return {{"event", "hello"},
                {"seq", hello.seq},
                {"workspace", hello.workspace},
                {"unread_count", hello.unreadCount},
                {"by_workspace", counts(hello.byWorkspace)},
                {"server_time", hello.serverTime}};
    }
    Line operator()(const EventsChange& change) const {
        Line line{{"event", "change"}, {"seq", change.seq}, {"kind", change.kind}, {"entity", change.entity},
                  {"id", change.id}};
        if (change.actor) line["actor"] = *change.actor;
        // The hint is parsed back from its encoded text so that it nests as JSON instead of
        // appearing as a quoted string; text that is not JSON would throw here.
        line["hint"] = Line::parse(change.hint.encoded());
        return line;
    }
    Line operator()(const EventsNotification& notification) const {
        Line line{{"event", "notification"}, {"seq", notification.seq}, {"kind", notification.kind},
                  {"id", notification.id}};
        if (notification.notification) line["notification"] = KeloWire::encode(*notification.notification);
        line["unread_count"] = notification.unreadCount;
        line["by_workspace"] = counts(notification.byWorkspace);
        return line;
    }
    Line operator()(const EventsResync& resync) const {
        return {{"event", "resync"}, {"reason", resync.reason}, {"seq", resync.seq}};
    }
    Line operator()(const EventsUnavailable&) const { return {{"event", "unavailable"}}; }
};

} // namespace

nlohmann::ordered_json frameLine(const EventsFrame& frame) { return std::visit(Writer{}, frame.value); }

} // namespace TessalyKelo

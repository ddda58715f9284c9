/*
 * Turns device requests into calls on a shared DevicesService and wraps the results as JSON
 * replies. The handlers hold the service's shared pointer by value, so it lives as long as the
 * server keeps them. Path piece 1 is the device id, and body members of a type other than text are
 * looked up by a local helper and checked before the service is called.
 */
#include "tools/tessaly-platform/DeviceRoutes.hpp"

#include "platform/devices/Device.hpp"
#include "platform/foundation/JSONValueCoding.hpp"
#include "platform/foundation/KeloError.hpp"

namespace TessalyPlatform {
namespace {

using Json = nlohmann::json;

// A body that is not an object, a missing member and an explicit null all come back as null, so
// callers test one case. The result is a reference, good only while the call's body lives.
const Json& member(const Call& call, const char* key) {
    static const Json absent;
    if (!call.body().is_object()) return absent;
    const auto found = call.body().find(key);
    return found == call.body().end() ? absent : *found;
}

} // namespace

void addDeviceRoutes(httplib::Server& server, const Serve& serve,
                     std::shared_ptr<KeloAPIKit::DevicesService> devices) {
    using KeloAPIKit::DeviceRpcEnvelope;
    constexpr bool gated = true;

    server.Get("/api/devices", serve(gated, [devices](const Call&) {
                   return record(KeloAPIKit::DevicesEnvelope{devices->list({})});
               }));
    server.Post(R"(/api/devices/([^/]+)/rpc)", serve(gated, [devices](const Call& call) {
                    const Json& params = member(call, "params");
                    // Absent params become an empty object; other JSON goes through its text form,
                    // because the service takes a JSONValue and the body holds nlohmann values.
                    const auto paramsValue = params.is_null() ? KeloAPIKit::JSONValue::object({})
                                                              : KeloAPIKit::JSONValue::parse(params.dump());
                    try {
                        return record(DeviceRpcEnvelope{true,
                                                        devices->rpc(call.piece(1), call.text("capability"),
                                                                     call.text("method"), paramsValue, {}),
                                                        std::nullopt});
                    } catch (const KeloAPIKit::KeloError& error) {
                        // The device's own sentence travels in the envelope; anything else is the route's
                        // refusal.
                        if (error.kind() != KeloAPIKit::KeloErrorKind::fabric) throw;
                        return record(DeviceRpcEnvelope{false, std::nullopt, error.text()});
                    }
                }));
    server.Post(R"(/api/devices/([^/]+)/shell-cap)", serve(gated, [devices](const Call& call) {
                    const Json& ttl = member(call, "ttl_secs");
                    // A lifetime of 3600 passes and 3600.5 or "3600" is refused, while an absent
                    // or null one reaches the service as nullopt.
                    if (!ttl.is_null() && !ttl.is_number_integer()) throw BadRequest{};
                    const auto seconds =
                        ttl.is_null() ? std::nullopt : std::optional<std::int64_t>(ttl.get<std::int64_t>());
                    return record(devices->shellCapability(call.piece(1), call.text("sub"), seconds, {}));
                }));
    server.Post(R"(/api/devices/([^/]+)/tv)", serve(gated, [devices](const Call& call) {
                    const Json& enabled = member(call, "enabled");
                    // Null is not a boolean either, so leaving "enabled" out is refused and never
                    // read as false.
                    if (!enabled.is_boolean()) throw BadRequest{};
                    return record(devices->setTv(call.piece(1), enabled.get<bool>(), {}));
                }));
}

} // namespace TessalyPlatform

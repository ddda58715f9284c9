#pragma once

#include "platform/services/DevicesService.hpp"
#include "tools/tessaly-platform/ServedCall.hpp"

#include <memory>

namespace TessalyPlatform {

/// Adds the device list and the calls relayed to a device (RPC, shell capability, TV mode),
/// every one authorised. A device's own refusal of an RPC is answered 200 with
/// {"ok": false, "error": sentence}, as the relay reports it; the registry's refusals (an
/// unknown device, a capability it does not advertise) are refusals of the route.
void addDeviceRoutes(httplib::Server& server, const Serve& serve,
                     std::shared_ptr<KeloAPIKit::DevicesService> devices);

} // namespace TessalyPlatform

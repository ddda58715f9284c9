#pragma once

#include "platform/services/MessagesService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// MessagesService over the platform's HTTP API through the back end's client.
class LiveMessagesService final : public LiveService<MessagesService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit

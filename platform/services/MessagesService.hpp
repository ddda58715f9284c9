#pragma once

namespace KeloAPIKit {

/// The platform's service for conversations and messages, as the back end hands it out (live, in memory or
/// unavailable). Held as std::shared_ptr; any thread.
class MessagesService {
public:
    virtual ~MessagesService() = default;
};

} // namespace KeloAPIKit

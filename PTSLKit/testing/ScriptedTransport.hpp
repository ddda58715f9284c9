#pragma once

#include "PTSLKit/transport/PTSLTransport.hpp"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace PTSLKitTest {

/// A reply as the scripting server would send it.
inline PTSLKit::PTSLResponse reply(PTSLKit::PTSLTaskStatus status, std::string body = {},
                                   std::string errors = {}, std::string taskId = {}) {
    PTSLKit::PTSLResponse response;
    response.header.status = status;
    response.header.taskId = std::move(taskId);
    response.header.version = 2025;
    response.header.versionMinor = 10;
    response.bodyJSON = std::move(body);
    response.errorJSON = std::move(errors);
    return response;
}

inline PTSLKit::PTSLResponse completed(std::string body = {}) {
    return reply(PTSLKit::PTSLTaskStatus::completed, std::move(body));
}

/// What a DAW that says nothing does to a request: waits until `stop` (the answer limit or the
/// caller) ends the wait, then fails as a cancelled request does.
[[noreturn]] inline void answerNothing(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
    throw std::system_error(std::make_error_code(std::errc::operation_canceled));
}

/// An in-test server: `script` answers each request (or throws) given the request and its
/// position (0 for the first). Keeps every request and counts close calls.
class ScriptedTransport : public PTSLKit::PTSLTransport {
public:
    using Script = std::function<PTSLKit::PTSLResponse(const PTSLKit::PTSLRequest&, std::size_t)>;

    explicit ScriptedTransport(Script script) : script_(std::move(script)) {}

    /// Answers the requests in order from `replies`; the last one repeats.
    static std::shared_ptr<ScriptedTransport> replying(std::vector<PTSLKit::PTSLResponse> replies) {
        return std::make_shared<ScriptedTransport>([replies](const PTSLKit::PTSLRequest&, std::size_t index) {
            return replies.at(std::min(index, replies.size() - 1));
        });
    }

    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest& request, std::stop_token) override {
        std::size_t index;
        {
            std::scoped_lock lock(mutex_);
            index = sent_.size();
            sent_.push_back(request);
        }
        return script_(request, index);
    }

    void close() noexcept override {
        std::scoped_lock lock(mutex_);
        ++closeCount_;
    }

    std::vector<PTSLKit::PTSLRequest> sent() const {
        std::scoped_lock lock(mutex_);
        return sent_;
    }

    int closeCount() const {
        std::scoped_lock lock(mutex_);
        return closeCount_;
    }

private:
    Script script_;
    mutable std::mutex mutex_;
    std::vector<PTSLKit::PTSLRequest> sent_;
    int closeCount_ = 0;
};

} // namespace PTSLKitTest

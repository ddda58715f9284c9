#pragma once

#include "platform/foundation/HTTPTransport.hpp"
#include "platform/foundation/KeloError.hpp"

#include <functional>
#include <mutex>
#include <vector>

namespace KeloAPIKitTest {

/// A transport that answers from a function and remembers every request value it was given,
/// for checks of what a layer hands to its transport (time-outs, exact body bytes) that the
/// wire or the fake server does not show. Streams are not scripted. Any thread.
class ScriptedTransport final : public KeloAPIKit::HTTPTransport {
public:
    using Answer = std::function<KeloAPIKit::HTTPResponse(const KeloAPIKit::HTTPRequest&)>;
    explicit ScriptedTransport(Answer answer) : answer_(std::move(answer)) {}
    /// Records and passes every request on to `inner`, whose cookie jar it shows.
    explicit ScriptedTransport(std::shared_ptr<KeloAPIKit::HTTPTransport> inner)
        : answer_([inner](const KeloAPIKit::HTTPRequest& request) { return inner->send(request); }), inner_(inner) {}

    KeloAPIKit::HTTPResponse send(const KeloAPIKit::HTTPRequest& request, std::stop_token) override {
        {
            std::scoped_lock lock(mutex_);
            requests_.push_back(request);
        }
        return answer_(request);
    }
    KeloAPIKit::HTTPStreamResponse stream(const KeloAPIKit::HTTPRequest&, std::stop_token) override {
        throw KeloAPIKit::KeloError::invalidResponse();
    }
    std::shared_ptr<KeloAPIKit::HTTPCookieJar> cookieJar() const override {
        return inner_ ? inner_->cookieJar() : nullptr;
    }

    std::vector<KeloAPIKit::HTTPRequest> requests() const {
        std::scoped_lock lock(mutex_);
        return requests_;
    }

private:
    Answer answer_;
    std::shared_ptr<KeloAPIKit::HTTPTransport> inner_;
    mutable std::mutex mutex_;
    std::vector<KeloAPIKit::HTTPRequest> requests_;
};

} // namespace KeloAPIKitTest

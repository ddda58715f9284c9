#include "PTSLKit/PTSLRecordingTransport.hpp"

#include "PTSLKit/PTSLEnum.hpp"
#include "support/AtomicFile.hpp"

#include <utility>

namespace PTSLKit {
namespace {

PTSLExchange recordedExchange(const PTSLRequest& request, const PTSLResponse& response) {
    PTSLExchange exchange{
        .requestBodyJSON = request.bodyJSON,
        .status = response.header.status,
        .responseBodyJSON = response.bodyJSON,
        .responseErrorJSON = response.errorJSON,
        .version = response.header.version,
        .versionMinor = response.header.versionMinor,
        .versionRevision = response.header.versionRevision,
    };
    // Replay answers with the request's task id, which is "" for every command: without the
    // announced id a recorded background task could never be polled again.
    if (!response.header.taskId.empty()) exchange.taskId = response.header.taskId;
    return exchange;
}

} // namespace

PTSLRecordingTransport::PTSLRecordingTransport(std::shared_ptr<PTSLTransport> inner,
                                               std::filesystem::path directory)
    : inner_(std::move(inner)), directory_(std::move(directory)) {}

PTSLResponse PTSLRecordingTransport::send(const PTSLRequest& request, std::stop_token stop) {
    PTSLResponse response = inner_->send(request, stop);
    const std::string name = jsonName(request.header.command);
    {
        std::scoped_lock lock(mutex_);
        auto [entry, added] = recorded_.try_emplace(name, PTSLFixture{.command = name});
        entry->second.exchanges.push_back(recordedExchange(request, response));
        if (request.header.command == PTSLCommand::getTaskStatus) entry->second.sequence = true;
    }
    writeFixture(name);
    return response;
}

void PTSLRecordingTransport::writeFixture(const std::string& name) {
    // Take the fixture afresh under the write lock: a writer that waited here then writes
    // every exchange recorded so far, so a slower earlier write can never leave the file short.
    std::scoped_lock writeLock(writeMutex_);
    PTSLFixture fixture;
    {
        std::scoped_lock lock(mutex_);
        fixture = recorded_.at(name);
    }
    std::filesystem::create_directories(directory_);
    Support::writeFileAtomically(directory_ / (name + ".json"), fixture.fileText());
}

void PTSLRecordingTransport::close() noexcept {
    inner_->close();
}

std::map<std::string, PTSLFixture> PTSLRecordingTransport::recorded() const {
    std::scoped_lock lock(mutex_);
    return recorded_;
}

} // namespace PTSLKit

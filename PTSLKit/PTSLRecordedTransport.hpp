#pragma once

#include "PTSLKit/PTSLFixture.hpp"
#include "PTSLKit/PTSLTransport.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace PTSLKit {

/// Answers every request from recorded fixtures instead of Pro Tools, and keeps every request
/// it was sent. Thread rule: any thread; each send is chosen and counted in one locked step
/// (it does no input or output), so concurrent requests of a sequence fixture receive
/// consecutive exchanges in their order of arrival.
class PTSLRecordedTransport : public PTSLTransport {
public:
    /// Keys each fixture by its command; when a command comes twice the later fixture wins.
    explicit PTSLRecordedTransport(std::vector<PTSLFixture> fixtures);
    /// Reads every "*.json" file directly inside `directory` (hidden ones too, no subfolders;
    /// the extension is case-sensitive) as a fixture; a later file naming the same command
    /// replaces an earlier one. Throws the first error met: std::filesystem::filesystem_error
    /// for the listing, Support::SupportError for a file that cannot be read or is not a
    /// valid fixture (naming the file), so nothing is ever loaded partially.
    explicit PTSLRecordedTransport(const std::filesystem::path& directory);

    /// The recorded answer of the request's command (the request's task id, or the exchange's
    /// when it recorded one). Throws PTSLFixtureError when there is no fixture for the command
    /// or no exchange fits; the request is kept in `sent` either way. Never waits.
    PTSLResponse send(const PTSLRequest& request, std::stop_token stop) override;
    /// Does nothing; the transport stays usable.
    void close() noexcept override {}

    /// The fixtures' command names in ascending order.
    std::vector<std::string> commands() const;
    /// Every request received so far, in order of arrival.
    std::vector<PTSLRequest> sent() const;
    /// For each sequence fixture that has answered, how many requests it answered.
    std::map<std::string, std::int64_t> cursors() const;

private:
    const PTSLExchange& choose(const PTSLFixture& fixture, const PTSLRequest& request);

    mutable std::mutex mutex_;
    std::map<std::string, PTSLFixture> fixtures_;
    std::map<std::string, std::int64_t> cursors_;
    std::vector<PTSLRequest> sent_;
};

} // namespace PTSLKit

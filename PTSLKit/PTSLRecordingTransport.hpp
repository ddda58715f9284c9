#pragma once

#include "PTSLKit/PTSLFixture.hpp"
#include "PTSLKit/PTSLTransport.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace PTSLKit {

/// Forwards every request to an inner transport and records each completed exchange as a
/// fixture file ("<command name>.json") in `directory`, rewritten atomically after every
/// exchange, so that PTSLRecordedTransport can replay the folder later.
/// Thread rule: any thread; two requests may be in flight at once. Exchanges of one command
/// are kept in the order their replies arrive, and every file written holds all exchanges
/// recorded before it.
class PTSLRecordingTransport : public PTSLTransport {
public:
    /// Neither creates nor reads the folder.
    PTSLRecordingTransport(std::shared_ptr<PTSLTransport> inner, std::filesystem::path directory);

    /// Returns the inner transport's reply unchanged after recording it. Throws the inner
    /// transport's error (nothing is recorded then), or the error of creating the folder,
    /// encoding the fixture or writing its file: the exchange then stays recorded and the
    /// next write of that command's file includes it.
    PTSLResponse send(const PTSLRequest& request, std::stop_token stop) override;
    /// Closes the inner transport; the recorded fixtures and files stay as they are.
    void close() noexcept override;

    /// The fixtures recorded so far, keyed by command name.
    std::map<std::string, PTSLFixture> recorded() const;

private:
    void writeFixture(const std::string& name);

    const std::shared_ptr<PTSLTransport> inner_;
    const std::filesystem::path directory_;
    mutable std::mutex mutex_;
    std::map<std::string, PTSLFixture> recorded_;
    // Serialises file writes only; the state above stays readable while the disk works.
    std::mutex writeMutex_;
};

} // namespace PTSLKit

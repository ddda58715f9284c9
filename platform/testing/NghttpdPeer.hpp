#pragma once

#include "platform/testing/TestAuthority.hpp"
#include "support/process/ChildProcess.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace KeloAPIKitTest {

/// `nghttpd` (an HTTP/2 server over TLS) serving files on 127.0.0.1 with a certificate of a
/// test authority made for this run (python3-trustme), for checks that need HTTP/2 and TLS
/// and for benchmarks. Started by the constructor on a free port, ended by pid in the
/// destructor. Throws std::runtime_error when it cannot start.
class NghttpdPeer {
public:
    /// `files` maps paths below the document root ("api/small.json") to their contents.
    explicit NghttpdPeer(const std::map<std::string, std::string>& files);
    ~NghttpdPeer();
    NghttpdPeer(const NghttpdPeer&) = delete;
    NghttpdPeer& operator=(const NghttpdPeer&) = delete;

    /// "https://127.0.0.1:PORT".
    std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    /// The test authority's certificate, to trust in place of the system's.
    std::filesystem::path caFile() const { return authority_.caFile(); }

private:
    TestAuthority authority_;
    std::filesystem::path folder_;
    int port_ = 0;
    std::unique_ptr<Support::ChildProcess> server_;
};

} // namespace KeloAPIKitTest

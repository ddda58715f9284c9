#pragma once

#include <filesystem>

namespace KeloAPIKitTest {

/// A certificate authority made for this run (python3-trustme) and a certificate it issued for
/// 127.0.0.1 and localhost, in a temporary folder that goes with the object: the trust of TLS
/// peers on loopback. Throws std::runtime_error when the certificates cannot be made.
class TestAuthority {
public:
    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    /// The authority's certificate, to trust in place of the system's.
    std::filesystem::path caFile() const { return folder_ / "ca.pem"; }
    /// The server's certificate and its private key (PEM).
    std::filesystem::path certificateFile() const { return folder_ / "cert.pem"; }
    std::filesystem::path keyFile() const { return folder_ / "key.pem"; }

private:
    std::filesystem::path folder_;
};

} // namespace KeloAPIKitTest

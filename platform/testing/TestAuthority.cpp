/*
 * Runs a short Python program that writes a CA certificate, a server key and its certificate into
 * a folder of the object's own, which the destructor removes.
 */
#include "platform/testing/TestAuthority.hpp"

#include "support/process/ChildProcess.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace KeloAPIKitTest {
namespace {

using namespace std::chrono_literals;

// The file names written here must match those the header's accessors return.
constexpr const char* makeCertificates = R"(
import sys, trustme
folder = sys.argv[1]
ca = trustme.CA()
cert = ca.issue_cert("127.0.0.1", "localhost")
ca.cert_pem.write_to_path(folder + "/ca.pem")
cert.private_key_pem.write_to_path(folder + "/key.pem")
cert.cert_chain_pems[0].write_to_path(folder + "/cert.pem")
)";

} // namespace

TestAuthority::TestAuthority() {
    static std::atomic<int> made = 0;
    // The process id keeps concurrent test processes apart and the counter keeps objects within
    // one apart.
    folder_ = std::filesystem::temp_directory_path() /
              ("kelo-authority-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const auto certificates =
        Support::ChildProcess::run({"/usr/bin/python3", "-c", makeCertificates, folder_.string()}, 60s);
    if (!certificates.exit.succeeded()) throw std::runtime_error("trustme failed: " + certificates.errors);
}

TestAuthority::~TestAuthority() {
    // The error_code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace KeloAPIKitTest

/*
 * Starts the server program with various arguments and checks what its caller sees: exit status,
 * first error line, and answers over TLS. Bad arguments are run to completion as plain child
 * processes, while the runs that should serve go through PlatformProgram, which adds a free port.
 */
#include "tools/tessaly-platform/tests/PlatformProgram.hpp"

#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>
#include <regex>

using Support::ChildProcess;
using TessalyPlatformTest::PlatformProgram;

namespace {

// Bounds each child process run here, so a program that wrongly starts serving instead of refusing
// its arguments cannot hang the test.
constexpr auto deadline = std::chrono::seconds(20);

TEST(PlatformCommandLine, RefusesWhatItCannotServe) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* firstErrorLine;
    };
    // Status 2 marks arguments refused as written, status 1 a start that failed later. The last
    // case passes a valid port and both TLS options, so it gets past the argument checks and fails
    // on reading the files.
    const Case cases[] = {
        {"a port that is no number", {"--port", "http"}, 2, "tessaly-platform: 'http' is not a port"},
        {"a port out of range", {"--port", "70000"}, 2, "tessaly-platform: '70000' is not a port"},
        {"an option without its value", {"--port"}, 2, "tessaly-platform: --port needs a value"},
        {"a certificate without its key", {"--tls-cert", "cert.pem"}, 2,
         "tessaly-platform: --tls-cert and --tls-key go together"},
        {"an unknown option", {"--seed", "demo"}, 2, "tessaly-platform: unknown option '--seed'"},
        {"certificate files that are not there",
         {"--port", "0", "--tls-cert", "/nonexistent/cert.pem", "--tls-key", "/nonexistent/key.pem"}, 1,
         "tessaly-platform: cannot read the TLS certificate or key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), TESSALY_PLATFORM);
        const auto result = ChildProcess::run(arguments, deadline);
        EXPECT_EQ(result.exit.status, c.status);
        // Only the first line is compared, so further text may follow it. Without a line break,
        // find gives npos and substr takes the whole text.
        EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), c.firstErrorLine);
        EXPECT_EQ(result.output, "");
    }
}

TEST(PlatformCommandLine, EndsCleanlyOnInterrupt) {
    PlatformProgram program;
    EXPECT_EQ(program.stop(SIGINT), 0);
}

TEST(PlatformCommandLine, ServesHTTPSWithTheGivenCertificate) {
    SupportTest::ScratchFolder folder;
    const std::string cert = (folder.path() / "cert.pem").string();
    const std::string key = (folder.path() / "key.pem").string();
    // The certificate signs itself, so curl can take the same file as its authority. The
    // alternative name must hold the IP address, since curl checks it against the host in the URL,
    // and -nodes leaves the key without a passphrase.
    const auto made = ChildProcess::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                                         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                                         "-out", cert},
                                        deadline);
    ASSERT_EQ(made.exit.status, 0) << made.errors;

    PlatformProgram program({"--tls-cert", cert, "--tls-key", key});
    // Built by hand because baseURL() spells an http address.
    const std::string base = "https://127.0.0.1:" + std::to_string(program.port());
    // Giving -d makes curl send a POST, and --cacert keeps certificate checking on, so an answer
    // also proves that the handshake succeeded.
    const auto signIn = ChildProcess::run({"curl", "-s", "--cacert", cert, "-H", "Content-Type: application/json", "-d",
                                           R"({"email":"maren@halvorne.example","password":"kelo"})",
                                           base + "/api/auth/login-simple"},
                                          deadline);
    EXPECT_TRUE(std::regex_search(signIn.output, std::regex(R"(^\{"access_token":"mem-access-[0-9a-f]{64}",)")))
        << signIn.output << signIn.errors;

    const auto refused =
        ChildProcess::run({"curl", "-s", "-w", " %{http_code}", "--cacert", cert, base + "/api/me"}, deadline);
    EXPECT_EQ(refused.output, R"({"error":"unauthorized"} 401)");
}

} // namespace

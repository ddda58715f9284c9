// The real tessaly-daw program talking to HTTP/2 and gRPC clients that nobody here wrote.

#include "tools/tessaly-daw/tests/DAWProgram.hpp"

#include "support/files/AtomicFile.hpp"
#include "support/ids/UUID.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using TessalyDAWTest::DAWProgram;
using TessalyDAWTest::runCommand;
namespace fs = std::filesystem;

namespace {

const std::string script = std::string(TESSALY_SOURCE_DIR) + "/tools/tessaly-daw/tests/grpcio_call.py";

json grpcioCall(int port, const std::string& mode = {}) {
    int status = -1;
    const std::string output =
        runCommand("/usr/bin/python3 '" + script + "' " + std::to_string(port) + " " + mode, &status);
    EXPECT_EQ(status, 0) << output;
    return json::parse(output);
}

class TemporaryFolder {
public:
    TemporaryFolder() : path(fs::temp_directory_path() / ("tessaly-daw-program-" + Support::newUUID())) {
        fs::create_directories(path);
    }
    ~TemporaryFolder() { fs::remove_all(path); }
    const fs::path path;
};

} // namespace

TEST(DAWProgramTest, AnswersPythonGrpcioWithWellFormedReplies) {
    DAWProgram daw({});
    EXPECT_EQ(daw.firstLine(), "listening on 127.0.0.1:" + std::to_string(daw.port()));
    const json result = grpcioCall(daw.port());

    EXPECT_EQ(result.at("register").at("command"), 70);
    EXPECT_EQ(result.at("register").at("status"), 3);
    EXPECT_EQ(result.at("register").at("body").at("session_id").get<std::string>().size(), 36u);
    EXPECT_EQ(result.at("version").at("body"),
              (json{{"version", 2025}, {"version_minor", 10}, {"version_revision", 0}}));
    EXPECT_EQ(result.at("unregistered").at("status"), 4);
    EXPECT_EQ(result.at("unregistered").at("errors").at("errors")[0].at("command_error_type"),
              "PT_UnknownError");
    EXPECT_EQ(result.at("unknownCommand").at("status"), 4);
    EXPECT_EQ(result.at("unknownCommand").at("errors").at("errors")[0].at("command_error_message"),
              "60 is not the id of any command");
    EXPECT_EQ(result.at("wrongPath"),
              (json{{"code", "UNIMPLEMENTED"}, {"details", "no method POST /ptsl.PTSL/Nothing"}}));
}

TEST(DAWProgramTest, GrpcioReadsTheTrailersOnlyStatusWithItsPercentEncodedMessage) {
    DAWProgram daw({"--fault", "trailers-only@GetPTSLVersion:5:not found: 100% — gone"});
    EXPECT_EQ(grpcioCall(daw.port(), "version"),
              (json{{"code", "NOT_FOUND"}, {"details", "not found: 100% — gone"}}));
}

TEST(DAWProgramTest, AnswersNghttp) {
    TemporaryFolder folder;
    // GetPTSLVersion (id 55) with header version 5, framed as one uncompressed gRPC message.
    Support::writeFileAtomically(folder.path / "request.bin",
                                 std::string("\x00\x00\x00\x00\x06\x0a\x04\x10\x37\x18\x05", 11));
    DAWProgram daw({});
    const std::string base = "nghttp -v -d '" + (folder.path / "request.bin").string() +
                             "' -H 'content-type: application/grpc' -H 'te: trailers' http://127.0.0.1:" +
                             std::to_string(daw.port());
    int status = -1;
    const std::string answered = runCommand(base + "/ptsl.PTSL/SendGrpcRequest 2>&1", &status);
    EXPECT_EQ(status, 0) << answered;
    EXPECT_NE(answered.find(":status: 200"), std::string::npos) << answered;
    EXPECT_NE(answered.find("content-type: application/grpc"), std::string::npos);
    EXPECT_NE(answered.find(R"({"version":2025,"version_minor":10,"version_revision":0})"),
              std::string::npos);
    EXPECT_NE(answered.find("recv DATA frame <length=69"), std::string::npos) << answered;
    EXPECT_NE(answered.find("grpc-status: 0"), std::string::npos);
    EXPECT_NE(answered.find("; END_STREAM | END_HEADERS"), std::string::npos);

    const std::string refused = runCommand(base + "/ptsl.PTSL/Other 2>&1", &status);
    EXPECT_NE(refused.find("grpc-status: 12"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("recv DATA frame"), std::string::npos);
}

TEST(DAWProgramTest, EndsCleanlyOnSIGINTAndRefusesAPortInUse) {
    DAWProgram daw({});
    int status = -1;
    const std::string output = runCommand(
        std::string("'") + TESSALY_DAW + "' --port " + std::to_string(daw.port()) + " 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "tessaly-daw: cannot listen on 127.0.0.1:" + std::to_string(daw.port()) +
                          ": Address already in use\n");
    EXPECT_EQ(daw.stop(SIGINT), 0);
}

TEST(DAWProgramTest, RefusesABadCommandLine) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--port 70000", "tessaly-daw: '70000' is not a port"},
        {"--version 2025.10", "tessaly-daw: '2025.10' is not a version X.Y.Z"},
        {"--fault close-after:x", "tessaly-daw: fault 'close-after:x': 'x' is not a whole number"},
        {"--state", "tessaly-daw: --state needs a value"},
        {"--colour red", "tessaly-daw: unknown option '--colour'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        int status = -1;
        const std::string output =
            runCommand(std::string("'") + TESSALY_DAW + "' " + c.arguments + " 2>&1 >/dev/null", &status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(output.substr(0, output.find('\n')), c.message);
    }
    int status = -1;
    const std::string help = runCommand(std::string("'") + TESSALY_DAW + "' --help", &status);
    EXPECT_EQ(status, 0);
    for (const char* kind :
         {"fail@COMMAND:TYPE", "stuck-task", "user-input", "old-version", "http503", "trailers-only",
          "two-messages", "compressed", "truncated", "silent", "close-after:N"})
        EXPECT_NE(help.find(kind), std::string::npos) << kind;
}

// The real tessaly-daw program talking to HTTP/2 and gRPC clients that nobody here wrote.

#include "tools/tessaly-daw/tests/DAWProgram.hpp"

#include "support/files/AtomicFile.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using TessalyDAWTest::DAWProgram;
using Support::ChildProcess;
namespace fs = std::filesystem;

namespace {

const std::string script = std::string(TESSALY_SOURCE_DIR) + "/tools/tessaly-daw/tests/grpcio_call.py";
constexpr auto generous = std::chrono::seconds(60);

// Runs the grpcio script against the port and parses its standard output as JSON. Without a mode
// the result has one entry per situation tried; with "version" it is the outcome of that single
// call. Output that is not JSON makes json::parse throw, which ends the test.
json grpcioCall(int port, const std::string& mode = {}) {
    std::vector<std::string> arguments{"/usr/bin/python3", script, std::to_string(port)};
    if (!mode.empty()) arguments.push_back(mode);
    const auto result = ChildProcess::run(arguments, generous);
    EXPECT_EQ(result.exit, ChildProcess::Exit{}) << result.output << result.errors;
    return json::parse(result.output);
}

} // namespace

TEST(DAWProgramTest, AnswersPythonGrpcioWithWellFormedReplies) {
    DAWProgram daw({});
    EXPECT_EQ(daw.firstLine(), "listening on 127.0.0.1:" + std::to_string(daw.port()));
    const json result = grpcioCall(daw.port());

    EXPECT_EQ(result.at("register").at("command"), 70);
    EXPECT_EQ(result.at("register").at("status"), 3);
    // 36 characters is the length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(result.at("register").at("body").at("session_id").get<std::string>().size(), 36u);
    EXPECT_EQ(result.at("version").at("body"),
              (json{{"version", 2025}, {"version_minor", 10}, {"version_revision", 0}}));
    // A command that fails still gets an ordinary reply, with status 4 and an error list; only the
    // unknown path further down becomes a gRPC error with a code.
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
    // The fault reads as kind@command:code:message, and the message keeps its own colon. On the
    // wire it is percent-encoded, as not found: 100%25 %E2%80%94 gone, and grpcio has to get the
    // plain text back. Code 5 is NOT_FOUND.
    DAWProgram daw({"--fault", "trailers-only@GetPTSLVersion:5:not found: 100% — gone"});
    EXPECT_EQ(grpcioCall(daw.port(), "version"),
              (json{{"code", "NOT_FOUND"}, {"details", "not found: 100% — gone"}}));
}

TEST(DAWProgramTest, AnswersNghttp) {
    // The length 11 is passed explicitly because the frame starts with zero bytes, where a plain C
    // string would end: 5 bytes of gRPC prefix and 6 of message.
    SupportTest::ScratchFolder folder;
    // GetPTSLVersion (id 55) with header version 5, framed as one uncompressed gRPC message.
    folder.write("request.bin", std::string("\x00\x00\x00\x00\x06\x0a\x04\x10\x37\x18\x05", 11));
    DAWProgram daw({});
    // Posts the request file to the path and returns the exit status with all output joined. With
    // -v nghttp prints the frames, so the checks below see the wire format and not a decoded
    // reply.
    const auto nghttp = [&](const std::string& path) {
        const auto result = ChildProcess::run(
            {"nghttp", "-v", "-d", (folder.path() / "request.bin").string(), "-H", "content-type: application/grpc",
             "-H", "te: trailers", "http://127.0.0.1:" + std::to_string(daw.port()) + path},
            generous);
        return std::pair(result.exit, result.output + result.errors);
    };
    const auto [exit, answered] = nghttp("/ptsl.PTSL/SendGrpcRequest");
    EXPECT_EQ(exit, ChildProcess::Exit{}) << answered;
    EXPECT_NE(answered.find(":status: 200"), std::string::npos) << answered;
    EXPECT_NE(answered.find("content-type: application/grpc"), std::string::npos);
    EXPECT_NE(answered.find(R"({"version":2025,"version_minor":10,"version_revision":0})"),
              std::string::npos);
    // 69 is 5 bytes of gRPC prefix and a 64-byte message: the 56-character JSON takes 58 with its
    // protobuf tag and length, which leaves 6 for the reply's header.
    EXPECT_NE(answered.find("recv DATA frame <length=69"), std::string::npos) << answered;
    EXPECT_NE(answered.find("grpc-status: 0"), std::string::npos);
    // The request has a body, so its own HEADERS frame does not end the stream; this pair of flags
    // belongs to the trailers that close the reply.
    EXPECT_NE(answered.find("; END_STREAM | END_HEADERS"), std::string::npos);

    const std::string refused = nghttp("/ptsl.PTSL/Other").second;
    EXPECT_NE(refused.find("grpc-status: 12"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("recv DATA frame"), std::string::npos);
}

TEST(DAWProgramTest, EndsCleanlyOnSIGINTAndRefusesAPortInUse) {
    DAWProgram daw({});
    // The first program still holds the port, so this one must fail to bind and print no listening
    // line. The first may be stopped only afterwards.
    const auto refused = ChildProcess::run({TESSALY_DAW, "--port", std::to_string(daw.port())}, generous);
    EXPECT_EQ(refused.exit, (ChildProcess::Exit{1, 0}));
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.errors, "tessaly-daw: cannot listen on 127.0.0.1:" + std::to_string(daw.port()) +
                          ": Address already in use\n");
    EXPECT_EQ(daw.stop(SIGINT), 0);
}

TEST(DAWProgramTest, RefusesABadCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // 70000 is above the highest port, 65535, and 2025.10 lacks its third part. --state comes
    // last, so no argument is left to be its value.
    const Case cases[] = {
        {{"--port", "70000"}, "tessaly-daw: '70000' is not a port"},
        {{"--version", "2025.10"}, "tessaly-daw: '2025.10' is not a version X.Y.Z"},
        {{"--fault", "close-after:x"}, "tessaly-daw: fault 'close-after:x': 'x' is not a whole number"},
        {{"--state"}, "tessaly-daw: --state needs a value"},
        {{"--colour", "red"}, "tessaly-daw: unknown option '--colour'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments{TESSALY_DAW};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto refused = ChildProcess::run(arguments, generous);
        EXPECT_EQ(refused.exit, (ChildProcess::Exit{2, 0}));
        // Only the first line of the errors is compared, so more text may follow it; without a
        // line break find returns npos and substr takes the whole text.
        EXPECT_EQ(refused.errors.substr(0, refused.errors.find('\n')), c.message);
    }
    const auto help = ChildProcess::run({TESSALY_DAW, "--help"}, generous);
    EXPECT_EQ(help.exit, ChildProcess::Exit{});
    const std::string& text = help.output;
    for (const char* kind :
         {"fail@COMMAND:TYPE", "stuck-task", "user-input", "old-version", "http503", "trailers-only",
          "two-messages", "compressed", "truncated", "silent", "close-after:N"})
        EXPECT_NE(text.find(kind), std::string::npos) << kind;
}

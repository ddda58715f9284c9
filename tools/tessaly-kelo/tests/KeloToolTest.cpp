// tessaly-kelo as a user runs it, against the fake platform.

#include "platform/foundation/FileCredentialStore.hpp"
#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/MultipartFile.hpp"
#include "platform/testing/FakePlatformServer.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;
using KeloAPIKit::FileCredentialStore;
using KeloAPIKit::JSONValue;
using KeloAPIKit::KeloTokens;
using KeloAPIKitTest::FakeAnswer;
using KeloAPIKitTest::FakePlatformServer;
using KeloAPIKitTest::RecordedRequest;

// Runs the real tessaly-kelo program as a child process against a fake HTTP platform and checks
// what a user or the platform could observe: exit status, both output streams, the stored
// credentials and the recorded requests. A test builds a Machine, registers answers by method and
// path, starts the program, then reads the server's record and the credential file back. Answers
// must be registered before the run that needs them. The pair below is what a signed-in Machine
// stores, so "access-1" and "refresh-1" in later assertions come from here; its origin is filled
// in by issued(), once a server exists.
const KeloTokens signedIn{"access-1", "refresh-1", 1900000000};

/// A signed-in user's machine: a data folder with the stored pair and a fake platform.
struct Machine {
    // Both members are initialised before the constructor body runs, which needs them: the scratch
    // folder for the credential file, the server for the origin stored in it.
    SupportTest::ScratchFolder home{"tessaly-kelo"};
    FakePlatformServer server;

    // Passing false leaves the machine without a credential file, the state the sign-in tests
    // start from.
    explicit Machine(bool signedInAlready = true) {
        // The origin is stored along with the tokens because the program sends a pair only to the
        // server that issued it.
        if (signedInAlready) credentials().save(issued(signedIn));
    }

    // The path has to agree with environment(): XDG_DATA_HOME is the scratch folder's "data", and
    // the program keeps its file in "kelo/credentials.json" below that. The child is a separate
    // process, so this file is the only way a test sees what it saved or cleared.
    FileCredentialStore credentials() const { return FileCredentialStore(home.path() / "data/kelo/credentials.json"); }
    /// `tokens` as the fake platform issued them, kept with its origin.
    KeloTokens issued(KeloTokens tokens) const {
        // `tokens` is a copy, so the shared constant and the case tables stay without an origin
        // and can be used with any machine.
        tokens.origin = KeloAPIKit::URL::parse(server.baseURL())->origin();
        return tokens;
    }

    // `bytes` may hold NULs or line ends, as the upload test needs; mode 0600 lets only the owner
    // read and write the file.
    fs::path file(const std::string& name, const std::string& bytes) const {
        const fs::path path = home.path() / name;
        Support::writeFileAtomically(path, bytes, 0600);
        return path;
    }

    /// The program's environment: the platform at `baseURL`, the machine's own folders.
    std::map<std::string, std::string> environment(const std::string& baseURL) const {
        // Both folder variables point into the scratch folder, so a run works on the machine's
        // stored pair and not on that of the person running the tests.
        return {{"KELO_API_BASE_URL", baseURL},
                {"XDG_DATA_HOME", (home.path() / "data").string()},
                {"HOME", home.path().string()}};
    }

    /// Runs tessaly-kelo against `baseURL` (the machine's platform when empty), with `input` on
    /// its standard input.
    Support::ChildProcess::Result kelo(std::vector<std::string> arguments, std::string baseURL = {},
                                       std::optional<std::string> input = std::nullopt) const {
        // The program's path becomes the first element, so callers pass only what a user would
        // type after the program's name.
        arguments.insert(arguments.begin(), TESSALY_KELO);
        Support::ChildProcess::Options options;
        // An empty `baseURL` means the machine's own server, so the empty string itself can't be
        // tested as a base URL through this helper.
        options.environment = environment(baseURL.empty() ? server.baseURL() : baseURL);
        // nullopt stands for no input at all, which the program must tell apart from a password
        // line.
        options.input = std::move(input);
        return Support::ChildProcess::run(std::move(arguments), options, std::chrono::seconds(60));
    }
};

// Comparing parsed values instead of text keeps differences in whitespace from failing a body
// check.
JSONValue json(const std::string& text) { return JSONValue::parse(text); }

// Each row is a full round trip: the command line goes in, the fake platform gives a canned
// answer, and both the request it received and the line the program printed are compared exactly.
TEST(KeloToolTest, EachCommandSendsItsRequestAndPrintsTheRecordAsOneLine) {
    // `method` and `path` select the fake answer and the recorded request, while `target` is the
    // whole request target with its query. `body` is left as nullopt for requests whose body isn't
    // checked.
    struct Case {
        const char* name;
        std::vector<std::string> arguments; ///< "@FILE" stands for a file holding "# Spec\n"
        std::string method, path, answer;
        std::string target;
        std::optional<std::string> body;
        std::string printed;
    };
    // The rows also pin down how values are adapted. A limit of 99 is sent as 50, which is also
    // sent when none is given; "f 1" becomes "f%201"; and "d/1" becomes "d%2F1", so its slash
    // doesn't split the path. Unknown keys are dropped and missing ones such as "depth" or
    // "is_important" printed with defaults, but an absent "has_more" stays absent. For mkdir the
    // blanks around "Mixes" are trimmed, and name and parent are printed although the answer holds
    // only an id.
    const Case cases[] = {
        {"folders", {"folders"}, "GET", "/api/docs/folders",
         R"({"folders":[{"id":"f1","name":"Tessaly","unknown":1}]})", "/api/docs/folders", std::nullopt,
         R"([{"id":"f1","name":"Tessaly","depth":0,"doc_count":0,"is_system":false,"deck_count":0}])"},
        {"docs with every option", {"docs", "--folder", "f 1", "--limit", "99", "--sort", "opened", "--order", "oldest"},
         "GET", "/api/docs", R"({"docs":[{"id":"d1","title":"Spec"}],"has_more":false})",
         "/api/docs?limit=50&folder_id=f%201&sort=opened&order=oldest", std::nullopt,
         R"({"docs":[{"id":"d1","title":"Spec","is_important":false}],"has_more":false})"},
        {"docs with none", {"docs"}, "GET", "/api/docs", R"({"docs":[]})", "/api/docs?limit=50", std::nullopt,
         R"({"docs":[]})"},
        {"doc", {"doc", "d/1"}, "GET", "/api/docs/d%2F1", R"({"id":"d/1","title":"Spec","content":"# Spec\n"})",
         "/api/docs/d%2F1", std::nullopt,
         R"({"id":"d/1","title":"Spec","content":"# Spec\n","is_important":false})"},
        {"create", {"create", "--title", "Spec Sheet", "--type", "sheet", "--folder", "f1", "@spec.kelo"}, "POST",
         "/api/docs", R"({"id":"d2","title":"Spec Sheet","content":"# Spec\n","folder_id":"f1","doc_type":"sheet"})",
         "/api/docs", R"({"title":"Spec Sheet","content":"# Spec\n","folder_id":"f1","doc_type":"sheet"})",
         R"({"id":"d2","title":"Spec Sheet","content":"# Spec\n","folder_id":"f1","doc_type":"sheet","is_important":false})"},
        {"update", {"update", "d2", "@spec.kelo"}, "PUT", "/api/docs/d2", R"({"id":"d2","content":"# Spec\n"})",
         "/api/docs/d2", R"({"content":"# Spec\n"})", R"({"id":"d2","title":"","content":"# Spec\n","is_important":false})"},
        {"mkdir under a parent, the tree listed again", {"mkdir", " Mixes ", "--parent", "f1"}, "POST",
         "/api/docs/folders", R"({"id":"f2"})", "/api/docs/folders", R"({"name":"Mixes","parent_id":"f1"})",
         R"({"id":"f2","name":"Mixes","parent_id":"f1","depth":1,"doc_count":0,"icon":"folder","is_system":false,"deck_count":0})"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A new machine for each row starts with no recorded requests, which the count of exactly
        // one below depends on.
        Machine machine;
        // mkdir lists the tree again to describe the new folder.
        machine.server.answer("GET", "/api/docs/folders", FakeAnswer::json(200, R"({"folders":[]})"));
        // This has to come after the empty folder listing: the "folders" row uses the same method
        // and path, and its own answer must be the one that counts.
        machine.server.answer(row.method, row.path, FakeAnswer::json(200, row.answer));
        // The table is const, so the "@" placeholders are replaced in a copy: "@spec.kelo" becomes
        // the path of a "spec.kelo" in this machine's scratch folder.
        std::vector<std::string> arguments = row.arguments;
        for (std::string& argument : arguments)
            if (argument.starts_with("@")) argument = machine.file(argument.substr(1), "# Spec\n").string();

        const auto result = machine.kelo(arguments);
        EXPECT_EQ(result.exit.status, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, row.printed + "\n");
        // Filtering by method and path leaves mkdir's extra GET of the folder tree out of the
        // count.
        const auto requests = machine.server.requests(row.method, row.path);
        // A fatal check, because the lines below index the first request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, row.target);
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer access-1");
        if (row.body) {
            EXPECT_EQ(json(requests[0].body), json(*row.body));
        }
    }
}

// The four answers cover the ways a sign-in can end, and only the first may leave a pair in the
// credential file.
TEST(KeloToolTest, SignInKeepsThePairOrSaysWhatIsStillNeeded) {
    // Status 0 means signed in, 2 that the account needs a step this program can't do, and 1 an
    // ordinary failure.
    struct Case {
        const char* name;
        FakeAnswer answer;
        int status;
        std::string errors;
        std::optional<KeloTokens> kept;
    };
    // The claim answer holds only the path "/claim/u1"; the message must join it to the public web
    // address and not to the base URL the program was started with.
    const Case cases[] = {
        {"signed in", FakeAnswer::json(200, R"({"access_token":"a","refresh_token":"r","expires_at":1900000000})"), 0, "",
         KeloTokens{"a", "r", 1900000000}},
        {"a code is needed", FakeAnswer::json(200, R"({"mfa_required":true,"mfa_token":"m1"})"), 2,
         "this account asks for an authenticator code: sign in where one can be typed\n", std::nullopt},
        {"a claim is needed", FakeAnswer::json(200, R"({"must_claim":true,"redirect":"/claim/u1"})"), 2,
         "this account must first be claimed on the web: https://kelo.app/claim/u1\n", std::nullopt},
        {"a wrong password", FakeAnswer::error(401, "invalid_credentials"), 1,
         KeloAPIKit::KeloError::rejected(401, "invalid_credentials").description() + "\n", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Machine machine(false);
        machine.server.answer("POST", "/api/auth/login-simple", row.answer);
        const auto result = machine.kelo({"signin", "ann@example.test", "pa ss"});
        EXPECT_EQ(result.exit.status, row.status);
        EXPECT_EQ(result.errors, row.errors);
        EXPECT_EQ(result.output, "");
        // The expected pair gets its origin here and not in the table, because the table is built
        // before any row's server exists.
        EXPECT_EQ(machine.credentials().load(), row.kept ? std::optional(machine.issued(*row.kept)) : std::nullopt);
        const auto posts = machine.server.requests("POST", "/api/auth/login-simple");
        ASSERT_EQ(posts.size(), 1u); // a refused password is not a refused token: never renewed
        EXPECT_EQ(json(posts[0].body), json(R"({"email":"ann@example.test","password":"pa ss"})"));
        // Nothing is stored yet, so the sign-in request must go out without a token.
        EXPECT_EQ(posts[0].header("Authorization"), std::nullopt);
    }
}

// With only an address on the command line, the password is the first line of standard input.
TEST(KeloToolTest, ThePasswordIsReadFromStandardInputWhenTheLineHoldsNone) {
    struct Case {
        const char* name;
        std::optional<std::string> input;
        int status;
        std::string errors;
        std::size_t posts;
    };
    // The line end is removed whether it is "\n", "\r\n" or missing, while the blank inside "pa
    // ss" is kept. With no input the program must stop before it posts anything, hence the
    // expected count of 0.
    const Case cases[] = {
        {"a line", "pa ss\n", 0, "", 1},
        {"a line a terminal of another system ended", "pa ss\r\n", 0, "", 1},
        {"the last line without its end", "pa ss", 0, "", 1},
        {"nothing at all", std::nullopt, 1, "no password came on standard input\n", 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Machine machine(false);
        machine.server.answer("POST", "/api/auth/login-simple",
                              FakeAnswer::json(200, R"({"access_token":"a","refresh_token":"r","expires_at":1})"));
        // A blank pasted along with the address is no part of it.
        const auto result = machine.kelo({"signin", " ann@example.test "}, {}, row.input);
        EXPECT_EQ(result.exit.status, row.status);
        EXPECT_EQ(result.errors, row.errors);
        const auto posts = machine.server.requests("POST", "/api/auth/login-simple");
        ASSERT_EQ(posts.size(), row.posts);
        // The row without input expects no post, so there is no body to look at.
        if (row.posts) {
            EXPECT_EQ(json(posts[0].body), json(R"({"email":"ann@example.test","password":"pa ss"})"));
        }
    }
}

// The Python script starts the program on a pseudo-terminal, waits for "Password: " to appear and
// only then types, since a terminal echoes by default and earlier keystrokes could be shown before
// echo is turned off. It collects what the terminal shows until reading ends or 30 seconds pass,
// prints it, and exits with the program's own status.
TEST(KeloToolTest, APasswordTypedAtATerminalIsNotShown) {
    Machine machine(false);
    machine.server.answer("POST", "/api/auth/login-simple",
                          FakeAnswer::json(200, R"({"access_token":"a","refresh_token":"r","expires_at":1})"));
    // Python's pty gives the program a terminal of its own: what it shows is what a user sees.
    const std::string script = R"(
import os, pty, select, sys, time
pid, terminal = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "signin", "ann@example.test"])
shown, typed, deadline = b"", False, time.monotonic() + 30
while time.monotonic() < deadline:
    if not typed and b"Password: " in shown:
        os.write(terminal, b"se cret\n")
        typed = True
    ready, _, _ = select.select([terminal], [], [], 0.1)
    if ready:
        try:
            chunk = os.read(terminal, 1024)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.write(shown.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(status))
)";
    // kelo() would start the program directly, without a terminal, so the child is set up by hand
    // here; the script passes this environment on to the program.
    Support::ChildProcess::Options options;
    options.environment = machine.environment(machine.server.baseURL());
    // After "-c" and the script, the program's path arrives in Python as sys.argv[1]. The 60
    // seconds here outlast the script's own limit of 30.
    const auto result =
        Support::ChildProcess::run({"python3", "-c", script, TESSALY_KELO}, options, std::chrono::seconds(60));
    EXPECT_EQ(result.exit.status, 0) << result.output << result.errors;
    // Without the prompt the script never types, so this check tells a missing prompt from a
    // password that was refused.
    EXPECT_NE(result.output.find("Password: "), std::string::npos) << result.output;
    // With echo left on, the terminal would repeat the typed characters, and they would turn up in
    // the collected output.
    EXPECT_EQ(result.output.find("se cret"), std::string::npos) << result.output;
    const auto posts = machine.server.requests("POST", "/api/auth/login-simple");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(json(posts[0].body), json(R"({"email":"ann@example.test","password":"se cret"})"));
}

// Signs in at one server, then runs a command against another and checks that neither the access
// token nor the refresh token reaches it.
TEST(KeloToolTest, TheSignInGoesOnlyToTheServerThatIssuedIt) {
    Machine machine(false);
    machine.server.answer("POST", "/api/auth/login-simple",
                          FakeAnswer::json(200, R"({"access_token":"a","refresh_token":"r","expires_at":1900000000})"));
    ASSERT_EQ(machine.kelo({"signin", "ann@example.test"}, {}, "pw\n").exit.status, 0);
    // Kept for comparison at the end: the run against the other server must leave the stored pair
    // exactly as it is.
    const auto kept = machine.credentials().load();
    ASSERT_EQ(kept, machine.issued(KeloTokens{"a", "r", 1900000000}));

    // A staging server, or a mistyped base URL: it refuses what comes without a token.
    FakePlatformServer other;
    other.answer("GET", "/api/me", FakeAnswer::error(401, "token_expired"));
    // This answer would let a renewal succeed, so a program that wrongly sent its refresh token
    // here would be caught by the request count and by the changed pair.
    other.answer("POST", "/api/auth/refresh",
                 FakeAnswer::json(200, R"({"access_token":"a2","refresh_token":"r2","expires_at":1900000000})"));
    const auto result = machine.kelo({"me"}, other.baseURL());
    EXPECT_EQ(result.exit.status, 1);
    EXPECT_EQ(result.errors, KeloAPIKit::KeloError::unauthorized().description() + "\n");
    const auto requests = other.requests();
    // One request means that the 401 wasn't followed by a renewal or a second try.
    ASSERT_EQ(requests.size(), 1u) << "no refresh was asked for";
    EXPECT_EQ(requests[0].target, "/api/me");
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    // A 401 from a foreign server must not clear the pair, unlike a refused refresh at the server
    // that issued it.
    EXPECT_EQ(machine.credentials().load(), kept);

    // At home the pair still works.
    machine.server.answer("GET", "/api/me", FakeAnswer::json(200, R"({"user_id":"u1","email":"ann@example.test"})"));
    EXPECT_EQ(machine.kelo({"me"}).exit.status, 0);
    // This server recorded only its own requests, so the first one for "/api/me" belongs to the
    // run just above.
    EXPECT_EQ(machine.server.requests("GET", "/api/me").at(0).header("Authorization"), "Bearer a");
}

// No server stands behind this address; the program has to refuse by looking at the URL alone.
TEST(KeloToolTest, PlainHTTPToAnotherMachineIsRefusedBeforeAnythingIsSent) {
    Machine machine;
    const auto result = machine.kelo({"me"}, "http://api.example.test:8787");
    EXPECT_EQ(result.exit.status, 1);
    EXPECT_EQ(result.errors,
              KeloAPIKit::KeloError::transport(std::string(KeloAPIKit::KeloEnvironment::plainHTTPRefusal) +
                                               "; api.example.test needs https")
                      .description() +
                  "\n");
    EXPECT_EQ(machine.credentials().load(), machine.issued(signedIn));
}

// The output is built from known fields, not copied from the answer: "x" disappears, "email" comes
// before "user_id" whatever order was received, and a workspace without "is_personal" is printed
// with false.
TEST(KeloToolTest, TheUserAndTheWorkspacesArePrintedInTheirWireKeys) {
    Machine machine;
    machine.server.answer("GET", "/api/me",
                          FakeAnswer::json(200, R"({"user_id":"u1","email":"ann@example.test","team_id":"w1","x":1})"));
    machine.server.answer("GET", "/api/me/workspaces",
                          FakeAnswer::json(200, R"({"workspaces":[{"id":"w1","name":"Mixing","role":"owner"}]})"));
    const auto me = machine.kelo({"me"});
    EXPECT_EQ(me.exit.status, 0) << me.errors;
    EXPECT_EQ(me.output, R"({"email":"ann@example.test","user_id":"u1","team_id":"w1"})"
                         "\n");
    const auto workspaces = machine.kelo({"workspaces"});
    EXPECT_EQ(workspaces.exit.status, 0) << workspaces.errors;
    EXPECT_EQ(workspaces.output, R"([{"id":"w1","name":"Mixing","role":"owner","is_personal":false}])"
                                 "\n");
}

TEST(KeloToolTest, SignOutForgetsThePairWithoutAskingThePlatform) {
    Machine machine;
    const auto result = machine.kelo({"signout"});
    EXPECT_EQ(result.exit.status, 0) << result.errors;
    EXPECT_EQ(machine.credentials().load(), std::nullopt);
    // No answer was registered and none is needed, since signing out only touches the local file.
    EXPECT_TRUE(machine.server.requests().empty());
    const auto after = machine.kelo({"folders"});
    EXPECT_EQ(after.exit.status, 1);
    // The sign-out sent nothing, so the first recorded request is the one from "folders", and it
    // must carry no token.
    EXPECT_EQ(machine.server.requests().at(0).header("Authorization"), std::nullopt);
}

// Builds a server-sent event answer that is written by a callback while the connection is open.
// With `stayOpen` false the callback returns after the frames and the connection ends, which is
// how a test plays a drop.
FakeAnswer eventStream(std::string frames, bool stayOpen) {
    return FakeAnswer{.headers = {{"Content-Type", "text/event-stream"}},
                      .stream = [frames = std::move(frames), stayOpen](KeloAPIKitTest::FakeStream& out) {
                          // A failed write means nobody is reading any more, so there is no point
                          // in keeping the stream alive.
                          if (!out.write(frames) || !stayOpen) return;
                          // A line starting with a colon is a comment in an event stream, so it
                          // keeps the connection busy without producing an event. The loop ends as
                          // soon as the pause or the write reports false.
                          while (out.pause(std::chrono::milliseconds(20)) && out.write(": keep-alive\n")) {
                          }
                      }};
}

// Four printed events have to come from two connections, with the second resuming after the last
// sequence number seen on the first.
TEST(KeloToolTest, EventsFollowTheStreamAcrossADroppedConnection) {
    Machine machine;
    machine.server.answer("GET", "/api/me", FakeAnswer::json(200, R"({"user_id":"u1","email":"a@b.c","team_id":"w 1"})"));
    // The handler runs while the program is connected and captures the machine by reference; the
    // server is a member of that machine, so the reference stays valid for as long as the handler
    // can run.
    machine.server.on("GET", "/api/events/stream", [&machine](const RecordedRequest&) {
        // The first connection drops after two frames; the second stays.
        if (machine.server.count("GET", "/api/events/stream") == 1)
            return eventStream("event: hello\ndata: {\"seq\":5,\"workspace\":\"w 1\",\"unread_count\":2}\n\n"
                               "event: change\ndata: {\"seq\":6,\"kind\":\"updated\",\"entity\":\"doc\","
                               "\"id\":\"d1\",\"hint\":{\"title\":\"Spec\"}}\n\n"
                               "event: typing\ndata: {}\n\n",
                               false);
        // This stream stays open, so only the program's own count of events can end the run.
        return eventStream("event: resync\ndata: {\"reason\":\"gap\"}\n\n"
                           "event: notification\ndata: {\"seq\":7,\"kind\":\"new\",\"id\":\"n1\","
                           "\"unread_count\":3,\"by_workspace\":{\"w 1\":3}}\n\n",
                           true);
    });
    // The four are hello, change, resync and notification. The "typing" frame prints no line and
    // isn't counted.
    const auto result = machine.kelo({"events", "--count", "4"});
    EXPECT_EQ(result.exit.status, 0) << result.errors;
    // Fields a frame leaves out are filled in: hello gets an empty "by_workspace" and
    // "server_time", and resync is printed with "seq" 0.
    EXPECT_EQ(result.output,
              R"({"event":"hello","seq":5,"workspace":"w 1","unread_count":2,"by_workspace":{},"server_time":""})"
              "\n"
              R"({"event":"change","seq":6,"kind":"updated","entity":"doc","id":"d1","hint":{"title":"Spec"}})"
              "\n"
              R"({"event":"resync","reason":"gap","seq":0})"
              "\n"
              R"({"event":"notification","seq":7,"kind":"new","id":"n1","unread_count":3,"by_workspace":{"w 1":3}})"
              "\n");
    const auto connections = machine.server.requests("GET", "/api/events/stream");
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].target, "/api/events/stream?workspace=w%201");
    // The first connection delivered sequence numbers 5 and 6, so the reconnect asks for what came
    // after 6. The blank in the workspace id "w 1" is escaped in both targets.
    EXPECT_EQ(connections[1].target, "/api/events/stream?workspace=w%201&since=6");
    EXPECT_EQ(connections[1].header("Authorization"), "Bearer access-1");
    EXPECT_EQ(connections[1].header("Accept"), "text/event-stream");
}

// A stream that is refused from the start is reported twice, as an "unavailable" event on standard
// output and as a message on standard error, and the run fails although a line was printed.
TEST(KeloToolTest, EventsFailWhenTheStreamCannotBeReached) {
    Machine machine;
    machine.server.answer("GET", "/api/me", FakeAnswer::json(200, R"({"user_id":"u1","email":"a@b.c"})"));
    machine.server.answer("GET", "/api/events/stream", FakeAnswer::error(503, "maintenance"));
    const auto result = machine.kelo({"events", "--count", "1"});
    EXPECT_EQ(result.exit.status, 1);
    EXPECT_EQ(result.output, R"({"event":"unavailable"})"
                             "\n");
    EXPECT_EQ(result.errors, "the workspace's event stream could not be reached\n");
    // The user record has no "team_id", so the workspace parameter is sent empty instead of being
    // left out.
    EXPECT_EQ(machine.server.requests("GET", "/api/events/stream").at(0).target, "/api/events/stream?workspace=");
}

TEST(KeloToolTest, UploadSendsTheFileAsOneMultipartForm) {
    Machine machine;
    machine.server.answer("POST", "/api/files",
                          FakeAnswer::json(201, R"({"id":"u1","original_filename":"Mix v2.wav","size_bytes":14})"));
    // The length is given because the literal holds NULs, which would otherwise end the string
    // after "RIFF": 4 letters, 4 NULs, 4 letters and the final "\r\n" make 14 bytes. The line end
    // at the close checks that file bytes aren't confused with the one before the form's boundary.
    const std::string data("RIFF\0\0\0\0WAVE\r\n", 14);
    const auto result = machine.kelo({"upload", machine.file("Mix v2.wav", data).string(), "--type", "audio/wav"});
    EXPECT_EQ(result.exit.status, 0) << result.errors;
    EXPECT_EQ(result.output, R"({"id":"u1","public_path":"","original_filename":"Mix v2.wav","content_type":"",)"
                             R"("category":"","size_bytes":14,"created_at":""})"
                             "\n");

    const auto posts = machine.server.requests("POST", "/api/files");
    ASSERT_EQ(posts.size(), 1u);
    const RecordedRequest& post = posts[0];
    std::smatch boundary;
    // Kept in a named variable because the match results point into this string. A missing header
    // becomes an empty string and fails the match below.
    const std::string contentType = post.header("Content-Type").value_or("");
    ASSERT_TRUE(std::regex_match(contentType, boundary,
                                 std::regex("multipart/form-data; boundary=(keloapikit-[0-9A-F-]{36})")));
    // The server hands the form over parsed: the one part as sent, and a length that leaves
    // room for no byte besides the form itself.
    EXPECT_EQ(post.parts, (std::vector<KeloAPIKitTest::FormPart>{{"file", "Mix v2.wav", "audio/wav", data}}));
    // The boundary differs from run to run, so the expected form is rebuilt with the one the
    // program sent, and its size is compared with the announced length.
    const std::string form = KeloAPIKit::MultipartFile::formBody(boundary[1], {"file", "Mix v2.wav", "audio/wav", data});
    EXPECT_EQ(post.header("Content-Length"), std::to_string(form.size()));
}

TEST(KeloToolTest, UploadWithoutATypeIsAnnouncedAsBytes) {
    Machine machine;
    machine.server.answer("POST", "/api/files", FakeAnswer::json(201, R"({"id":"u1"})"));
    // The ".txt" ending must not lead to a guessed type: without --type the part is announced as
    // plain bytes.
    const auto result = machine.kelo({"upload", machine.file("notes.txt", "hi").string()});
    EXPECT_EQ(result.exit.status, 0) << result.errors;
    EXPECT_EQ(machine.server.requests().at(0).parts.at(0).contentType, "application/octet-stream");
}

// The expected sequence is a GET with "access-1" answered by 401, one refresh that sends
// "refresh-1", and the same GET again with "access-2".
TEST(KeloToolTest, AnExpiredTokenIsRefreshedExactlyOnceAndTheNewPairKept) {
    Machine machine;
    // The answer depends on the token, so only a retry that really uses the renewed one can
    // succeed.
    machine.server.on("GET", "/api/docs/d1", [](const RecordedRequest& request) {
        if (request.header("Authorization") != "Bearer access-2") return FakeAnswer::error(401, "token_expired");
        return FakeAnswer::json(200, R"({"id":"d1"})");
    });
    machine.server.answer("POST", "/api/auth/refresh",
                          FakeAnswer::json(200, R"({"access_token":"access-2","refresh_token":"refresh-2","expires_at":1900000100})"));
    const auto result = machine.kelo({"doc", "d1"});
    EXPECT_EQ(result.exit.status, 0) << result.errors;
    EXPECT_EQ(machine.server.count("POST", "/api/auth/refresh"), 1u);
    EXPECT_EQ(json(machine.server.requests("POST", "/api/auth/refresh").at(0).body),
              json(R"({"refresh_token":"refresh-1"})"));
    EXPECT_EQ(machine.server.count("GET", "/api/docs/d1"), 2u);
    // The new pair replaces the old one in the file and keeps the origin, without which the next
    // run couldn't use it.
    EXPECT_EQ(machine.credentials().load(), machine.issued(KeloTokens{"access-2", "refresh-2", 1900000100}));
}

// When the refresh is refused too, the stored pair is of no more use, so it is removed and the
// user is told of the missing authorisation, not of the refresh error.
TEST(KeloToolTest, ARefusedRefreshClearsTheStoredPairAndSaysSo) {
    Machine machine;
    machine.server.answer("GET", "/api/docs/folders", FakeAnswer::error(401, "token_expired"));
    machine.server.answer("POST", "/api/auth/refresh", FakeAnswer::error(401, "invalid_refresh_token"));
    const auto result = machine.kelo({"folders"});
    EXPECT_EQ(result.exit.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, KeloAPIKit::KeloError::unauthorized().description() + "\n");
    // The refused refresh must not be tried again.
    EXPECT_EQ(machine.server.count("POST", "/api/auth/refresh"), 1u);
    EXPECT_EQ(machine.credentials().load(), std::nullopt);
}

TEST(KeloToolTest, FailuresAreToldOnStandardErrorWithStatusOne) {
    // `requests` counts everything that reached the server; 0 marks failures the program must find
    // before sending anything.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        FakeAnswer answer;
        std::string errors;
        std::size_t requests;
    };
    // In the raw byte row, 20 characters come before 0x9B, so the parser stops at column 21. The
    // literals are split before "2J" because a hex escape takes in every hex digit that follows,
    // and "\x9B2" would be another escape. Control bytes and invalid UTF-8 must come out as
    // visible text such as "\x1B".
    const Case cases[] = {
        {"the platform refuses", {"doc", "d1"}, FakeAnswer::error(404, "not_found"),
         KeloAPIKit::KeloError::rejected(404, "not_found").description(), 1},
        {"an answer of the wrong shape", {"doc", "d1"}, FakeAnswer::json(200, R"({"id":"d1","title":7})"),
         KeloAPIKit::KeloError::decoding("title is not String").description(), 1},
        {"a name the service refuses", {"mkdir", "   "}, FakeAnswer::json(200, "{}"),
         KeloAPIKit::KeloError::rejected(400, "invalid_name").description(), 0},
        {"a missing file", {"update", "d1", "/nonexistent/spec.kelo"}, FakeAnswer::json(200, "{}"),
         "cannot read '/nonexistent/spec.kelo': No such file or directory", 0},
        {"a bad command line", {"docs", "--sort", "title"}, FakeAnswer::json(200, "{}"),
         "--sort takes opened or agent_reads, not 'title'", 0},
        // A JSON reader names the byte it stopped at, as it was sent: 0x9B, a command to a
        // terminal that reads bytes.
        {"an answer with a raw CSI", {"doc", "d1"},
         FakeAnswer::json(200, "{\"id\":\"d1\",\"title\":\"\x9B"
                               "2J\"}"),
         KeloAPIKit::KeloError::decoding("invalid JSON: [json.exception.parse_error.101] parse error at line 1, "
                                         "column 21: syntax error while parsing value - invalid string: "
                                         "ill-formed UTF-8 byte; last read: '\"\\x9B'")
             .description(),
         1},
        {"a file named with bytes a terminal obeys",
         {"update", "d1",
          "/nonexistent/\x1B]0;x\x07\x9B"
          "2J\xC0\xAF.kelo"},
         FakeAnswer::json(200, "{}"),
         "cannot read '/nonexistent/\\x1B]0;x\\x07\\x9B2J\\xC0\\xAF.kelo': No such file or directory", 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Machine machine;
        // Registered for every row, though only the "doc" rows ask for it; the others have to fail
        // without reaching it.
        machine.server.answer("GET", "/api/docs/d1", row.answer);
        const auto result = machine.kelo(row.arguments);
        EXPECT_EQ(result.exit.status, 1);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, row.errors + "\n");
        // Counts requests of any method and path, so an unexpected call such as a token refresh
        // would show as well.
        EXPECT_EQ(machine.server.requests().size(), row.requests);
    }
}

TEST(KeloToolTest, HelpListsTheCommandsAndSucceeds) {
    Machine machine;
    const auto result = machine.kelo({"--help"});
    EXPECT_EQ(result.exit.status, 0);
    EXPECT_NE(result.output.find("tessaly-kelo upload [--type VALUE] FILE\n"), std::string::npos);
    // Even with a stored pair, asking for help must not contact the platform.
    EXPECT_TRUE(machine.server.requests().empty());
}

} // namespace

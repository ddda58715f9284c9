/*
 * Checks how command-line arguments become a LaunchRequest and how that request survives being
 * sent to a running app as text. Tables of cases go through parse, and accepted requests then go
 * through encode and decode, which must give back an equal request apart from three flags that are
 * not sent. Refusals are checked by catching AppError and comparing its kind and full text. The
 * expectations are non-fatal, so one failing row does not hide the rows after it, and the scoped
 * trace says which row failed.
 */
#include "Tessaly/app/launch/LaunchRequest.hpp"

#include "Tessaly/app/shell/AppError.hpp"

#include <gtest/gtest.h>

namespace {

using TessalyApp::AppError;
using TessalyApp::LaunchRequest;
using Kind = LaunchRequest::Kind;

TEST(LaunchRequest, ReadsEveryCommandLineTheProgramTakes) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Members a row leaves out keep the defaults of LaunchRequest, so a row names just what
        // its arguments change. With no arguments the parsed request must equal a default one.
        LaunchRequest expected;
    };
    const Case cases[] = {
        {"nothing opens the window", {}, {}},
        {"a URL of the app",
         {"tessaly://print?versions=master,instrumental"},
         {.kind = Kind::url, .url = "tessaly://print?versions=master,instrumental"}},
        {"a URL of another scheme is still a URL",
         {"https://example.org/x"},
         {.kind = Kind::url, .url = "https://example.org/x"}},
        {"palette", {"--toggle-palette"}, {.kind = Kind::togglePalette}},
        {"build without a folder", {"intent", "build-session"}, {.kind = Kind::buildSession}},
        {"build from a folder with spaces",
         {"intent", "build-session", "--folder", "/home/a/Stems/Song 7"},
         {.kind = Kind::buildSession, .folder = "/home/a/Stems/Song 7"}},
        {"print all", {"intent", "print"}, {.kind = Kind::print}},
        {"print two",
         {"intent", "print", "--versions", "master,instrumental"},
         {.kind = Kind::print, .versions = "master,instrumental"}},
        {"print an empty list", {"intent", "print", "--versions", ""}, {.kind = Kind::print, .versions = ""}},
        {"deliver", {"intent", "deliver"}, {.kind = Kind::deliver}},
        {"spec", {"intent", "open-spec"}, {.kind = Kind::openSpec}},
        {"only a hand-off", {"--if-running"}, {.onlyIfRunning = true}},
        {"the usage", {"--help"}, {.showUsage = true}},
        {"the usage, short", {"-h"}, {.showUsage = true}},
        {"the version", {"--version"}, {.showVersion = true}},
        {"only a hand-off of an intent",
         {"--if-running", "intent", "print", "--versions", "master"},
         {.kind = Kind::print, .versions = "master", .onlyIfRunning = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No working folder is passed here, and no row depends on one: the one folder given is
        // absolute and no URL is a build link.
        const auto request = LaunchRequest::parse(c.arguments);
        EXPECT_EQ(request, c.expected);
        // Whether the start may become the app is its own affair; the running app gets the rest.
        auto sent = request;
        // These three flags do not travel, so they are cleared in the expected copy before
        // comparing. For example, "--if-running intent print --versions master" parses with
        // onlyIfRunning set, but decodes to a plain print of "master" with it false. For rows
        // without flags the clearing changes nothing.
        sent.onlyIfRunning = false;
        sent.showUsage = false;
        sent.showVersion = false;
        EXPECT_EQ(LaunchRequest::decode(request.encode()), sent) << request.encode();
    }
}

// The text is split at commas, each piece is trimmed at both ends and pieces left empty are
// dropped, with the order kept. " master, ,instrumental " has three pieces, and the middle one
// vanishes. Space inside a name stays, as in "TV Mix", while the no-break and ideographic spaces
// around names go, which an ASCII-only trim would leave behind.
TEST(LaunchRequest, VersionNamesAreTrimmedOfUnicodeSpace) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {" master, ,instrumental ", {"master", "instrumental"}},
        {"master,\u00A0instrumental\u3000", {"master", "instrumental"}},
        {"\u2003TV Mix\t,\u202F", {"TV Mix"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LaunchRequest::versionNames(c.text), c.names);
    }
}

// Both repairs happen in parse, before encoding: bytes that are not UTF-8 become U+FFFD, and a
// relative folder is joined to the working folder. The encoded request therefore means the same to
// a process started in another folder.
TEST(LaunchRequest, TakesBytesThatAreNotUTF8AndFoldersRelativeToWhereItStarted) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Passed to parse as its second argument. It may hold stray bytes itself, and these are
        // replaced in the joined path too.
        std::string workingFolder;
        LaunchRequest expected;
    };
    // A hex escape takes in as many hex digits as follow it, so a new row with a letter from a to
    // f or a digit right after the byte must split the literal. In the climbing link, "../b%26c"
    // from /home/a/x becomes /home/a/b%26c; the ampersand must stay escaped, or it would end the
    // path value.
    const Case cases[] = {
        {"a URL with a stray byte",
         {"tessaly://build?path=/a/Mix\xff"},
         "/home/a",
         {.kind = Kind::url, .url = "tessaly://build?path=/a/Mix\uFFFD"}},
        {"a folder cut inside a character",
         {"intent", "build-session", "--folder", "/home/a/Caf\xc3"},
         "/home/a",
         {.kind = Kind::buildSession, .folder = "/home/a/Caf\uFFFD"}},
        {"versions in Latin-1",
         {"intent", "print", "--versions", "master,d\xe9mo"},
         "/home/a",
         {.kind = Kind::print, .versions = "master,d\uFFFDmo"}},
        {"a relative folder",
         {"intent", "build-session", "--folder", "Stems/Song 7"},
         "/home/a",
         {.kind = Kind::buildSession, .folder = "/home/a/Stems/Song 7"}},
        {"a relative folder in a starting folder that is not UTF-8",
         {"intent", "build-session", "--folder", "stems"},
         "/home/\xfe",
         {.kind = Kind::buildSession, .folder = "/home/\uFFFD/stems"}},
        {"an absolute folder stays", {"intent", "build-session", "--folder", "/srv/stems"}, "/home/a",
         {.kind = Kind::buildSession, .folder = "/srv/stems"}},
        // A link's relative folder is read where the link was opened, as the intent's is.
        {"a build URL with a relative folder",
         {"tessaly://build?path=Stems/Song%207"},
         "/home/a",
         {.kind = Kind::url, .url = "tessaly://build?path=/home/a/Stems/Song%207"}},
        {"a build URL with a folder that climbs",
         {"tessaly:build?path=../b%26c"},
         "/home/a/x",
         {.kind = Kind::url, .url = "tessaly://build?path=/home/a/b%26c"}},
        {"a build URL with an absolute folder stays",
         {"tessaly://build?path=/srv/stems"},
         "/home/a",
         {.kind = Kind::url, .url = "tessaly://build?path=/srv/stems"}},
        {"a build URL without a folder stays", {"tessaly://build"}, "/home/a",
         {.kind = Kind::url, .url = "tessaly://build"}},
        {"another verb stays", {"tessaly://print?versions=a/b"}, "/home/a",
         {.kind = Kind::url, .url = "tessaly://print?versions=a/b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = LaunchRequest::parse(c.arguments, c.workingFolder);
        EXPECT_EQ(request, c.expected);
        // The request is compared whole, without clearing flags, because no row here sets one that
        // is left out of the encoding.
        EXPECT_EQ(LaunchRequest::decode(request.encode()), request);
    }
}

TEST(LaunchRequest, RefusesWhatItDoesNotKnowWithTheUsage) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Just the part before the usage text, which the check below appends.
        std::string firstLine;
    };
    const Case cases[] = {
        {"a word", {"print"}, "unknown argument 'print'"},
        {"a path", {"/home/a/Stems"}, "unknown argument '/home/a/Stems'"},
        {"two URLs", {"tessaly://deliver", "tessaly://spec"}, "too many arguments"},
        {"no intent", {"intent"}, "'intent' needs one of build-session, print, deliver, open-spec"},
        {"unknown intent", {"intent", "mute"}, "unknown intent 'mute'"},
        {"option of another intent",
         {"intent", "print", "--folder", "x"},
         "'intent print' takes only --versions VALUE"},
        {"option without value",
         {"intent", "build-session", "--folder"},
         "'intent build-session' takes only --folder VALUE"},
        {"deliver takes nothing", {"intent", "deliver", "now"}, "'intent deliver' takes no arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The result is dropped because a return at all is the failure. An exception of
            // another type is not caught here, so GoogleTest reports it and ends the test.
            LaunchRequest::parse(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const AppError& error) {
            EXPECT_EQ(error.kind(), AppError::Kind::usage);
            // Exact equality fixes the layout as well: the complaint, one newline, then the usage
            // with nothing after it.
            EXPECT_EQ(error.description(), c.firstLine + "\n" + TessalyApp::launchUsage);
        }
    }
}

// Text that is not JSON, JSON that is not an object, an unknown kind and members of the wrong type
// all end in the same handOff error. Its message carries no usage, unlike a refusal by parse.
TEST(LaunchRequest, AGarbledLineIsNoRequest) {
    for (const char* line :
         {"", "not json", "[]", R"({"kind":"mute"})", R"({"kind":1})", R"({"kind":"url","url":3})"}) {
        SCOPED_TRACE(line);
        try {
            LaunchRequest::decode(line);
            ADD_FAILURE() << "decoded";
        } catch (const AppError& error) {
            EXPECT_EQ(error.kind(), AppError::Kind::handOff);
            EXPECT_EQ(error.description(), "the running Tessaly received a garbled request");
        }
    }
}

} // namespace

/*
 * Checks the installed launcher entry from two sides: the standard validator judges its syntax,
 * and the program's own argument parser must understand the command lines it offers.
 */
#include "Tessaly/app/launch/LaunchRequest.hpp"

#include "support/process/ChildProcess.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using TessalyApp::LaunchRequest;

/// The .desktop file's groups, each a map of its keys.
std::map<std::string, std::map<std::string, std::string>> groups(const std::string& path) {
    std::map<std::string, std::map<std::string, std::string>> result;
    std::ifstream in(path);
    std::string line, group;
    while (std::getline(in, line)) {
        // A header loses its first and last character, so "[Desktop Entry]" (15 characters)
        // becomes the 13 of "Desktop Entry"; other lines split at their first "=", so a value may
        // contain more of them, and a repeated key keeps its last value.
        if (line.starts_with("["))
            group = line.substr(1, line.size() - 2);
        else if (const auto equals = line.find('='); equals != std::string::npos)
            result[group][line.substr(0, equals)] = line.substr(equals + 1);
    }
    return result;
}

// Splits on whitespace alone and knows no quoting: "tessaly %u" gives two words.
std::vector<std::string> words(const std::string& exec) {
    std::istringstream in(exec);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

TEST(DesktopFile, PassesTheValidator) {
    const auto result = Support::ChildProcess::run({"desktop-file-validate", TESSALY_DESKTOP_FILE}, 60s);
    EXPECT_TRUE(result.exit.succeeded()) << result.output << result.errors;
    // A hint printed on a successful run fails the test too.
    EXPECT_EQ(result.output, "");
}

TEST(DesktopFile, HandlesTheSchemeAndOffersTheFourIntentsAsCommandLinesTheProgramTakes) {
    auto file = groups(TESSALY_DESKTOP_FILE);
    // A missing group is inserted empty here, so the `at` calls below throw and fail the test. The
    // reference outlasts the insertions in the loop, as std::map never moves its elements.
    const auto& entry = file["Desktop Entry"];
    EXPECT_EQ(entry.at("MimeType"), "x-scheme-handler/tessaly;");
    EXPECT_EQ(words(entry.at("Exec")), (std::vector<std::string>{"tessaly", "%u"}));
    EXPECT_EQ(LaunchRequest::parse({"tessaly://deliver"}).kind, LaunchRequest::Kind::url);
    EXPECT_EQ(entry.at("Actions"), "build-session;print;deliver;open-spec;");

    // These keys repeat the Actions list above, so a new action has to be added in both places.
    const std::map<std::string, LaunchRequest::Kind> intents{
        {"build-session", LaunchRequest::Kind::buildSession},
        {"print", LaunchRequest::Kind::print},
        {"deliver", LaunchRequest::Kind::deliver},
        {"open-spec", LaunchRequest::Kind::openSpec}};
    for (const auto& [action, kind] : intents) {
        SCOPED_TRACE(action);
        auto exec = words(file["Desktop Action " + action].at("Exec"));
        ASSERT_EQ(exec.front(), "tessaly");
        // The parser takes the arguments without the program's name.
        exec.erase(exec.begin());
        EXPECT_EQ(LaunchRequest::parse(exec), LaunchRequest{.kind = kind});
    }
}

} // namespace

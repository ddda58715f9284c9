// The whole road on a desktop of its own: the program over the stand-in DAW and the in-memory
// workspace, driven as an engineer would, by URL, intent, keys and the palette, with a
// screenshot of every face and window under the build folder.

#include "Tessaly/app/testing/ShortFolder.hpp"
#include "Tessaly/app/testing/XvfbDesktop.hpp"
#include "Tessaly/model/testing/ModelFixtures.hpp"

#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using TessalyTest::XvfbDesktop;
namespace fs = std::filesystem;

Support::ChildProcess::Options options(std::map<std::string, std::string> environment) {
    Support::ChildProcess::Options result;
    result.environment = std::move(environment);
    result.grace = 10000ms;
    return result;
}

/// Every file below `folder` whose name ends in `suffix`.
std::vector<fs::path> filesEndingIn(const fs::path& folder, const std::string& suffix) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file() && it->path().filename().string().ends_with(suffix))
            found.push_back(it->path());
    return found;
}

struct Road {
    XvfbDesktop desktop{fs::path(TESSALY_BINARY_DIR) / "screenshots"};
    TessalyTest::ShortFolder home;
    fs::path stems = home.path() / "stems";
    TessalyModelTest::StandInDAW daw{home.path() / "daw"};
    std::map<std::string, std::string> environment;

    Road() {
        TessalyModelTest::writeBandStems(stems);
        environment = home.asHome(desktop.environment());
        environment["HOME"] = home.path().string();
        environment["TESSALY_PTSL"] = "fake";
        environment["TESSALY_PTSL_PORT"] = std::to_string(daw.port());
        environment["TESSALY_BACKEND"] = "memory";
        environment["TESSALY_STORE"] = (home.path() / "store").string();
        fs::create_directories(home.path() / "config" / "Tessaly");
        std::ofstream(home.path() / "config" / "Tessaly" / "Tessaly.conf")
            << "[General]\ndefaultStemsFolder=\"" << stems.string() << "\"\ndefaultDeliveryRoot=\""
            << (home.path() / "prints").string() << "\"\n";
    }

    /// A second start of the program with `arguments`; it hands them over and ends.
    void again(const std::vector<std::string>& arguments) {
        std::vector<std::string> words{TESSALY_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const auto result = Support::ChildProcess::run(words, options(environment), 60s);
        ASSERT_TRUE(result.exit.succeeded()) << result.errors;
    }

    void shoot(const std::string& name) { desktop.screenshot(name); }

    /// Waits for the project window of the started app and its first connect to the DAW.
    std::string projectWindow(const Support::ChildProcess& app) {
        const auto project = desktop.waitForWindow("Tessaly");
        EXPECT_TRUE(project) << app.errors();
        // Connected once the DAW has been asked for its buses.
        EXPECT_TRUE(SupportTest::eventually([&] { return !daw.requests("GetExportMixSourceList").empty(); }));
        return project.value_or("");
    }

    /// Scans the stems by URL (done before the second start ends) and presses Return, which is
    /// Build; waits for the DAW to be read again after the build.
    void build(const std::string& project) {
        again({"tessaly://build?path=" + stems.string()});
        desktop.activate(project);
        desktop.xdotool({"key", "Return"});
        EXPECT_TRUE(
            SupportTest::eventually([&] { return daw.requests("GetExportMixSourceList").size() >= 2; }));
    }
};

TEST(RoadOnDesktop, BuildPrintDeliverAndThePaletteOverTheStandInDAW) {
    if (!XvfbDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, trayer, xdotool or import is missing";
    Road road;
    Support::ChildProcess app({TESSALY_PROGRAM}, options(road.environment));
    const auto project = road.projectWindow(app);
    ASSERT_FALSE(::testing::Test::HasFailure());
    road.shoot("session-face");

    road.build(project);
    ASSERT_FALSE(::testing::Test::HasFailure()) << app.errors();
    EXPECT_EQ(road.daw.requests("Import").size(), 1u);
    road.shoot("session-face-built");

    road.again({"intent", "print", "--versions", "master,instrumental"});
    const auto runs = road.home.path() / "store" / "runs";
    ASSERT_TRUE(SupportTest::eventually([&] { return !filesEndingIn(runs, ".json").empty(); }, 120s))
        << app.errors();
    // The first shipped print list is selected: "master" names its two versions.
    const auto prints = filesEndingIn(road.home.path() / "prints", ".wav");
    EXPECT_EQ(prints.size(), 2u);
    EXPECT_EQ(filesEndingIn(road.home.path() / "prints", ".receipt.kelo").size(), prints.size());
    EXPECT_EQ(filesEndingIn(road.home.path() / "prints", "delivery.kelo").size(), 1u);
    EXPECT_EQ(road.daw.requests("ExportMix").size(), prints.size());
    road.shoot("print-face");

    road.again({"intent", "deliver"});
    road.desktop.activate(project);
    road.desktop.xdotool({"key", "Return"}); // Deliver, the face's default button
    const auto delivered = road.home.path() / "Music" / "Tessaly";
    ASSERT_TRUE(SupportTest::eventually([&] { return !filesEndingIn(delivered, "delivery.kelo").empty(); }))
        << app.errors();
    EXPECT_FALSE(filesEndingIn(delivered, ".wav").empty());
    road.shoot("deliver-face");

    road.again({"intent", "open-spec"});
    ASSERT_TRUE(road.desktop.waitForWindow("Spec Sheet"));
    road.shoot("spec-sheet-window");

    road.desktop.activate(project);
    road.desktop.xdotool({"key", "ctrl+comma"});
    ASSERT_TRUE(road.desktop.waitForWindow("Tessaly Settings"));
    road.shoot("settings-window");

    road.desktop.activate(project);
    ASSERT_TRUE(SupportTest::eventually([&] {
        road.desktop.xdotool({"key", "alt+space"});
        return road.desktop.hasWindow("Tessaly Palette");
    }));
    road.desktop.activate(*road.desktop.waitForWindow("Tessaly Palette"));
    road.desktop.xdotool({"type", "--delay", "20", "mute kick"});
    road.shoot("palette");
    road.desktop.xdotool({"key", "Return"});
    ASSERT_TRUE(SupportTest::eventually([&] { return !road.daw.requests("SetTrackMuteState").empty(); }))
        << app.errors();
    EXPECT_TRUE(SupportTest::eventually([&] { return !road.desktop.hasWindow("Tessaly Palette"); }));
    road.shoot("palette-toast");

    // Back on the Deliver face, long after the delivery ended: its run is marked delivered.
    road.again({"intent", "deliver"});
    road.desktop.activate(project);
    road.shoot("deliver-face-history");

    EXPECT_EQ(app.ended(0ms), std::nullopt) << app.errors();
}

TEST(RoadOnDesktop, QuittingWhileAPrintRunsEndsTheProgramCleanly) {
    if (!XvfbDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, trayer, xdotool or import is missing";
    Road road;
    Support::ChildProcess app({TESSALY_PROGRAM}, options(road.environment));
    const auto project = road.projectWindow(app);
    road.build(project);
    ASSERT_FALSE(::testing::Test::HasFailure()) << app.errors();

    road.again({"intent", "print"});
    ASSERT_TRUE(SupportTest::eventually([&] { return !road.daw.requests("ExportMix").empty(); }))
        << app.errors();
    road.desktop.activate(project);
    road.desktop.xdotool({"key", "ctrl+q"});
    const auto ended =
        app.ended(std::chrono::duration_cast<std::chrono::milliseconds>(SupportTest::generousDeadline));
    ASSERT_TRUE(ended) << "still running after Quit";
    EXPECT_TRUE(ended->succeeded()) << ended->description() << app.errors();
}

TEST(RoadOnDesktop, WithoutATrayClosingTheLastWindowEndsTheProgram) {
    if (!XvfbDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, trayer, xdotool or import is missing";
    XvfbDesktop desktop(fs::path(TESSALY_BINARY_DIR) / "screenshots", {.trayHost = false});
    TessalyTest::ShortFolder home;
    auto environment = home.asHome(desktop.environment());
    environment["TESSALY_BACKEND"] = "memory";
    environment["TESSALY_PTSL_PORT"] = "1"; // nothing listens: the connect fails at once
    environment["TESSALY_PTSL"] = "fake";
    environment["TESSALY_STORE"] = (home.path() / "store").string();
    Support::ChildProcess app({TESSALY_PROGRAM}, options(environment));
    const auto project = desktop.waitForWindow("Tessaly");
    ASSERT_TRUE(project) << app.errors();
    desktop.activate(*project);
    desktop.xdotool({"key", "alt+F4"});
    const auto ended =
        app.ended(std::chrono::duration_cast<std::chrono::milliseconds>(SupportTest::generousDeadline));
    ASSERT_TRUE(ended) << "an unreachable process was left behind";
    EXPECT_TRUE(ended->succeeded()) << ended->description() << app.errors();
}

} // namespace

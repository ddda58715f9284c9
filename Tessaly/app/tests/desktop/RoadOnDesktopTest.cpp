// The whole road on a desktop of its own: the program over the stand-in DAW and the in-memory
// workspace, driven as an engineer would, by URL, intent, keys and the palette, with a
// screenshot of every face and window under the build folder.

#include "Tessaly/app/testing/ShortFolder.hpp"
#include "Tessaly/app/testing/XvfbDesktop.hpp"
#include "Tessaly/model/testing/ModelFixtures.hpp"

#include "support/process/ChildProcess.hpp"
#include "support/testing/Eventually.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>

namespace RoadOnDesktopTests {

using namespace std::chrono_literals;
using TessalyTest::XvfbDesktop;
namespace fs = std::filesystem;

Support::ChildProcess::Options options(std::map<std::string, std::string> environment) {
    Support::ChildProcess::Options result;
    result.environment = std::move(environment);
    result.grace = 10000ms;
    return result;
}

/// Every file below `folder` whose name ends in `suffix`, past hidden folders: a delivery under
/// way is built in one and renamed into place while the walk goes on.
std::vector<fs::path> filesEndingIn(const fs::path& folder, const std::string& suffix) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(".")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().filename().string().ends_with(suffix))
            found.push_back(it->path());
    }
    return found;
}

struct Road {
    XvfbDesktop desktop;
    TessalyTest::ShortFolder home;
    fs::path stems = home.path() / "stems";
    TessalyModelTest::StandInDAW daw{home.path() / "daw"};
    std::map<std::string, std::string> environment;

    explicit Road(XvfbDesktop::Options options = {})
        : desktop(fs::path(TESSALY_BINARY_DIR) / "screenshots", options) {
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

    /// Scans the stems by URL and presses Return, which is Build, until the build reads the
    /// session's tracks, its first request (the scan ends on the app's worker, and Return does
    /// nothing before its plan is in, nor while a build runs); waits for the DAW to be read
    /// again after the build.
    void build(const std::string& project) {
        const auto reads = daw.requests("GetTrackList").size();
        again({"tessaly://build?path=" + stems.string()});
        EXPECT_TRUE(SupportTest::eventually([&] {
            if (daw.requests("GetTrackList").size() > reads) return true;
            desktop.activate(project);
            desktop.xdotool({"key", "Return"});
            return SupportTest::eventually([&] { return daw.requests("GetTrackList").size() > reads; }, 1s);
        }));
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

TEST(RoadOnDesktop, TheMenuKeysReachEveryWindowAndAPaletteKeyTheDesktopKeepsIsNamed) {
    if (!XvfbDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, trayer, xdotool or import is missing";
    // As on most desktops, Alt+Space opens the window menu: the program cannot grab it.
    Road road({.windowMenuOnAltSpace = true});
    Support::ChildProcess app({TESSALY_PROGRAM}, options(road.environment));
    const auto project = road.projectWindow(app);
    road.build(project);
    ASSERT_FALSE(::testing::Test::HasFailure()) << app.errors();
    EXPECT_NE(app.errors().find("Alt+Space is taken by another program"), std::string::npos) << app.errors();

    road.desktop.activate(project);
    road.desktop.xdotool({"key", "ctrl+comma"});
    const auto settings = road.desktop.waitForWindow("Tessaly Settings");
    ASSERT_TRUE(settings);
    road.desktop.activate(*settings);
    road.desktop.xdotool({"mousemove", "--window", *settings, "266", "14", "click", "1"}); // the Palette tab
    road.shoot("settings-palette-tab");

    // Ctrl+Shift+P in the Spec Sheet window prints the current list, "Single": two versions.
    road.again({"intent", "open-spec"});
    const auto spec = road.desktop.waitForWindow("Spec Sheet");
    ASSERT_TRUE(spec);
    road.desktop.activate(*spec);
    road.desktop.xdotool({"key", "ctrl+shift+p"});
    const auto runs = road.home.path() / "store" / "runs";
    ASSERT_TRUE(SupportTest::eventually([&] { return filesEndingIn(runs, ".json").size() == 1; }, 120s))
        << app.errors();
    EXPECT_EQ(road.daw.requests("ExportMix").size(), 2u);

    // Return in the Print face's list chooser picks the next list and starts no print: the
    // print asked for next finds none running and prints the one version of the picked list.
    road.desktop.activate(project);
    const auto shownWindows = [&] {
        const auto ids = road.desktop.xdotool({"search", "--onlyvisible", "--classname", "tessaly"}).output;
        return std::count(ids.begin(), ids.end(), '\n');
    };
    const auto before = shownWindows();
    road.desktop.xdotool({"mousemove", "--window", project, "195", "83", "click", "1"}); // the chooser
    ASSERT_TRUE(SupportTest::eventually([&] { return shownWindows() > before; })) << "the chooser's list opens";
    road.desktop.xdotool({"key", "--delay", "200", "Down", "Return"});
    ASSERT_TRUE(SupportTest::eventually([&] { return shownWindows() == before; })) << "Return closes it";
    // The pick is kept in the settings as it is made; the first print may end meanwhile.
    const auto kept = road.home.path() / "config" / "Tessaly" / "Tessaly.conf";
    ASSERT_TRUE(SupportTest::eventually([&] {
        std::ifstream file(kept);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        return text.find("Sync / licensing pair") != std::string::npos;
    })) << "the next list is picked";
    // The first print saves its run before it reads the DAW again, and a print asked for until
    // that read is over is ignored without a word: asked again while no export has begun, a
    // print either starts or meets the one already started.
    const auto exported = road.daw.requests("ExportMix").size();
    ASSERT_TRUE(SupportTest::eventually(
        [&] {
            if (road.daw.requests("ExportMix").size() > exported) return true;
            road.again({"intent", "print", "--versions", "Instrumental"});
            return SupportTest::eventually([&] { return road.daw.requests("ExportMix").size() > exported; }, 5s);
        },
        120s))
        << app.errors();
    ASSERT_TRUE(SupportTest::eventually([&] { return filesEndingIn(runs, ".json").size() >= 2; }, 120s))
        << app.errors();
    EXPECT_EQ(filesEndingIn(runs, ".json").size(), 2u);
    EXPECT_EQ(road.daw.requests("ExportMix").size(), 3u);
    EXPECT_EQ(filesEndingIn(road.home.path() / "prints", "Instrumental - 48k24.wav").size(), 1u);

    // "Command Palette" of the main menu opens the palette.
    road.desktop.activate(project);
    road.desktop.xdotool({"mousemove", "--window", project, "30", "9", "click", "1"}); // the "Tessaly" menu
    road.desktop.xdotool({"key", "--delay", "100", "Down", "Down", "Down", "Down", "Down", "Return"});
    const auto palette = road.desktop.waitForWindow("Tessaly Palette");
    ASSERT_TRUE(palette) << app.errors();
    road.desktop.xdotool({"key", "Escape"});

    // A failure stays over the project window.
    road.again({"tessaly://build?path=" + (road.home.path() / "no-such-stems").string()});
    road.desktop.activate(project);
    road.shoot("failure-toast");
    EXPECT_EQ(app.ended(0ms), std::nullopt) << app.errors();
}

TEST(RoadOnDesktop, QuittingWhileAPrintRunsAsksAndCancelAndQuitEndsTheProgramCleanly) {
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
    const auto question = road.desktop.waitForWindow("Quit Tessaly");
    ASSERT_TRUE(question) << app.errors();
    road.shoot("quit-while-printing");
    EXPECT_EQ(app.ended(0ms), std::nullopt) << "nothing ends before the answer";
    // "Keep Printing" has the focus; the button before it is "Cancel and Quit".
    road.desktop.activate(*question);
    road.desktop.xdotool({"key", "shift+Tab", "space"});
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

} // namespace RoadOnDesktopTests

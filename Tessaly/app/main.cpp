// The program `tessaly`: one instance per user. A later start hands its command line to the
// running one and exits; the first builds the desktop shell and runs until it is told to quit.

#include "Tessaly/app/hotkey/X11Hotkey.hpp"
#include "Tessaly/app/launch/InstanceChannel.hpp"
#include "Tessaly/app/shell/AppError.hpp"
#include "Tessaly/app/shell/DesktopShell.hpp"
#include "Tessaly/app/shell/NumberText.hpp"
#include "Tessaly/app/shell/QtAppSettings.hpp"
#include "Tessaly/app/shell/WorkerThreads.hpp"
#include "Tessaly/model/AppComposition.hpp"
#include "support/process/ProgramVersion.hpp"
#include "support/text/Text.hpp"

#include <QApplication>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

/// The folder the program was started in; empty when it is gone (a relative --folder then
/// stays relative).
std::filesystem::path startingFolder() {
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    return error ? std::filesystem::path() : folder;
}

/// One complaint on standard error. What it names came from outside (an argument, a folder from
/// the environment, a system's error) and is shown escaped; the usage that ends a usage error is
/// the program's own and keeps its lines.
void complain(const std::string& text) {
    const std::string usage = std::string("\n") + TessalyApp::launchUsage;
    const bool endsInUsage = text.ends_with(usage) && text.size() > usage.size();
    const std::string_view said(text.data(), text.size() - (endsInUsage ? usage.size() : 0));
    std::fprintf(stderr, "%s%s\n", Support::Text::shown(said).c_str(), endsInUsage ? usage.c_str() : "");
}

int run(int argc, char** argv) {
    using namespace TessalyApp;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    LaunchRequest request;
    try {
        request = LaunchRequest::parse(arguments, startingFolder());
    } catch (const AppError& error) {
        complain(error.description());
        return 2;
    }
    if (request.showUsage) {
        std::printf("%s\n", launchUsage);
        return 0;
    }
    if (request.showVersion) {
        std::printf("%s\n", Support::ProgramVersion::line("tessaly").c_str());
        return 0;
    }

    // The hand-off happens before Qt starts, so it works without a display (from a terminal,
    // or a desktop action while the app runs).
    std::filesystem::path folder;
    try {
        folder = InstanceChannel::defaultFolder();
    } catch (const AppError& error) {
        complain("tessaly: " + error.description());
        return 1;
    }
    InstanceChannel channel(folder);
    if (request.onlyIfRunning) {
        try {
            return InstanceChannel::forward(channel.socketPath(), request, std::chrono::seconds(20))
                       ? 0
                       : noInstanceStatus;
        } catch (const AppError& error) {
            complain("tessaly: " + error.description());
            return 1;
        }
    }
    try {
        if (channel.claimOrForward(request, std::chrono::seconds(20)) == InstanceChannel::Role::forwarded) {
            // The running instance shows what became of it; the terminal learns where it went.
            std::printf("tessaly: handed to the running Tessaly, which shows the outcome in its window\n");
            return 0;
        }
    } catch (const AppError& error) {
        complain("tessaly: " + error.description());
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName("Tessaly");
    QApplication::setOrganizationName("Tessaly");
    QApplication::setDesktopFileName("tessaly");
    keepCNumbers();
    try {
        channel.listen();
    } catch (const AppError& error) {
        complain("tessaly: " + error.description());
        return 1;
    }
    channel.enqueue(request);

    WorkerThreads workers;
    auto executor = std::make_shared<QtMainExecutor>();
    auto settings = std::make_shared<QtAppSettings>();
    const auto environment = TessalyModel::AppModel::processEnvironment();
    TessalyModel::AppModel::Seams seams{executor, settings, TessalyModel::AppComposition::store(environment)};
    seams.backend = TessalyModel::AppComposition::backend(environment, *settings);
    seams.environment = environment;
    seams.worker = [&workers](std::function<void()> work) { workers.run(std::move(work)); };
    auto model = TessalyModel::AppModel::make(std::move(seams));

    int status = 0;
    {
        DesktopShell shell({executor, settings, model, std::make_unique<X11Hotkey>(),
                            [] { return QSystemTrayIcon::isSystemTrayAvailable(); }});
        shell.start(channel);
        status = QApplication::exec();
        // A print still running stops after its current step, giving up on a DAW shown not to
        // answer; what it posts back is dropped.
        model->cancelPrintToQuit();
        shell.stop();
    }
    // Work that does not end soon would run into the program's statics being torn down: then
    // the process ends without tearing them down.
    if (!workers.waitIdle(std::chrono::seconds(5))) std::quick_exit(status);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Whatever else goes wrong ends the program with a message and a status, not an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        complain(std::string("tessaly: ") + error.what());
    } catch (...) {
        std::fprintf(stderr, "tessaly: stopped by an unexpected error\n");
    }
    return 1;
}

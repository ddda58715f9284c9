// The program `tessaly`: one instance per user. A later start hands its command line to the
// running one and exits; the first builds the desktop shell and runs until it is told to quit.

#include "Tessaly/app/launch/InstanceChannel.hpp"
#include "Tessaly/app/shell/AppError.hpp"
#include "Tessaly/app/shell/DesktopShell.hpp"
#include "Tessaly/app/shell/NumberText.hpp"

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace TessalyApp;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    LaunchRequest request;
    try {
        request = LaunchRequest::parse(arguments);
    } catch (const AppError& error) {
        std::fprintf(stderr, "%s\n", error.description().c_str());
        return 2;
    }

    // The hand-off happens before Qt starts, so it works without a display (from a terminal
    // or a desktop action while the app runs on another seat's session).
    InstanceChannel channel(InstanceChannel::defaultFolder());
    try {
        if (channel.claimOrForward(request, std::chrono::seconds(20)) == InstanceChannel::Role::forwarded) return 0;
    } catch (const AppError& error) {
        std::fprintf(stderr, "tessaly: %s\n", error.description().c_str());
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
        std::fprintf(stderr, "tessaly: %s\n", error.description().c_str());
        return 1;
    }
    channel.enqueue(request);

    DesktopShell shell;
    shell.start(channel);
    const int status = QApplication::exec();
    shell.stop();
    return status;
}

#pragma once

#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"
#include "support/testing/UnusedPort.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace KeloAPIKitTest {

/// A real sshd on 127.0.0.1 for one test, with a throwaway host key and user key, admitting
/// only that key for the current user. `sshPath()` is a client wrapper that trusts exactly this
/// host key, offers exactly this user key and reads no ssh configuration of the machine or
/// user. The server is stopped (by its pid) and its folder removed when the object goes.
class SSHPeer {
public:
    static constexpr const char* sshd = "/usr/sbin/sshd";
    static constexpr const char* ssh = "/usr/bin/ssh";
    static bool available() { return ::access(sshd, X_OK) == 0 && ::access(ssh, X_OK) == 0; }

    SSHPeer() : folder_("sshd") {
        const std::string dir = folder_.path().string();
        for (const char* key : {"host_key", "user_key"})
            run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", dir + "/" + key});
        std::filesystem::copy_file(dir + "/user_key.pub", dir + "/authorized_keys");
        port_ = SupportTest::unusedPort();
        write("sshd_config", "ListenAddress 127.0.0.1:" + std::to_string(port_) + "\nHostKey " + dir +
                                 "/host_key\nAuthorizedKeysFile " + dir +
                                 "/authorized_keys\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                 "StrictModes no\nUsePAM no\nPidFile none\nPermitRootLogin prohibit-password\n");
        write("known_hosts", "[127.0.0.1]:" + std::to_string(port_) + " " + firstTwoWords(dir + "/host_key.pub") + "\n");
        write("ssh", "#!/bin/sh\nexec " + std::string(ssh) + " -F /dev/null -i '" + dir + "/user_key' -o IdentitiesOnly=yes" +
                         " -o UserKnownHostsFile='" + dir + "/known_hosts' -o StrictHostKeyChecking=yes" +
                         " -o LogLevel=ERROR \"$@\"\n");
        std::filesystem::permissions(dir + "/ssh", std::filesystem::perms::owner_all);
        // Privilege separation wants its empty folder when the server runs as root.
        if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);
        server_ = std::make_unique<Support::ChildProcess>(std::vector<std::string>{
            "/bin/sh", "-c", "exec " + std::string(sshd) + " -D -e -f '" + dir + "/sshd_config' 2>&1"});
        listening_ = server_->firstLine(std::chrono::seconds(30)).value_or("");
        // sshd ends its log lines with CR LF.
        if (listening_.ends_with('\r')) listening_.pop_back();
    }

    /// sshd's first words: "Server listening on 127.0.0.1 port N." once it accepts connections.
    const std::string& listening() const { return listening_; }
    int port() const { return port_; }
    std::string sshPath() const { return (folder_.path() / "ssh").string(); }
    static std::string user() {
        const passwd* entry = ::getpwuid(::getuid());
        return entry ? entry->pw_name : "";
    }

private:
    static void run(std::vector<std::string> arguments) {
        const auto result = Support::ChildProcess::run(std::move(arguments), std::chrono::seconds(60));
        if (!result.exit.succeeded()) ADD_FAILURE() << result.errors;
    }
    static std::string firstTwoWords(const std::string& path) {
        std::ifstream file(path);
        std::string type, key;
        file >> type >> key;
        return type + " " + key;
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(folder_.path() / name) << text;
    }

    SupportTest::ScratchFolder folder_;
    int port_ = 0;
    std::unique_ptr<Support::ChildProcess> server_;
    std::string listening_;
};

} // namespace KeloAPIKitTest

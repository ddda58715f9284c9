/*
 * Works out the machine's name on first use and keeps it for the life of the process.
 */
#include "support/ids/MachineID.hpp"

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace Support {

namespace {

// A file that cannot be opened gives an empty line, which sends here() on to its next choice.
std::string firstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return c <= ' '; }), line.end());
    return line;
}

} // namespace

const std::string& MachineID::here() {
    static const std::string id = [] {
        for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
            if (auto line = firstLine(file); !line.empty()) return line;
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        // The blank keeps this apart from file ids, which have theirs stripped.
        return "host " + std::string(host);
    }();
    return id;
}

} // namespace Support

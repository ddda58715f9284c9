#pragma once

#include <string>

namespace KeloAPIKit {

/// What one command on a device shell gave back. Equality compares the five reported fields;
/// `truncated` only tells the caller that `output` is not all the command printed.
struct ShellResult {
    /// What the command printed, without the working-directory trailer.
    std::string output;
    /// The command's exit status; -1 when it timed out, could not start or had no tool to run it.
    int exitCode = 0;
    /// The directory the command ended in (or the shell's fallback directory).
    std::string cwd;
    bool timedOut = false;
    /// What the transport (ssh, the workspace tool) said on standard error, trimmed.
    std::string transportNotes;
    /// The output passed the window the runner keeps: `output` starts with its notice and
    /// holds only the newest bytes.
    bool truncated = false;

    bool operator==(const ShellResult& other) const {
        return output == other.output && exitCode == other.exitCode && cwd == other.cwd &&
               timedOut == other.timedOut && transportNotes == other.transportNotes;
    }
};

} // namespace KeloAPIKit

#pragma once

#include <csignal>

namespace Support {

/// SIGTERM and SIGINT taken by a thread that waits for them, never by a handler that would run
/// on whichever thread the kernel picks. Made first thing in a program's main, before any
/// thread starts: it blocks both signals in the calling thread and so in every thread started
/// later. Nothing is unblocked again; the program ends after wait().
class TerminationSignals {
public:
    TerminationSignals();
    /// Blocks until SIGTERM or SIGINT arrives and answers which.
    int wait() const;

private:
    sigset_t signals_;
};

} // namespace Support

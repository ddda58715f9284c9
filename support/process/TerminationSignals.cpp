/*
 * Keeps SIGTERM and SIGINT blocked, hence pending, until sigwait takes one.
 */
#include "support/process/TerminationSignals.hpp"

#include <pthread.h>

namespace Support {

TerminationSignals::TerminationSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
}

int TerminationSignals::wait() const {
    int received = 0;
    // Requires both signals blocked; unblocked, their default action could end the process.
    sigwait(&signals_, &received);
    return received;
}

} // namespace Support

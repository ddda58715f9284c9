/*
 * Turns a call off the main thread into an immediate abort, after printing the caller's file, line
 * and function to stderr.
 */
#include "support/concurrency/MainExecutor.hpp"

#include <cstdio>
#include <cstdlib>

namespace Support {

void MainExecutor::assertMain(std::source_location where) const {
    if (isMainThread()) return;
    std::fprintf(stderr, "%s:%u: %s must run on the main thread\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name());
    std::abort();
}

} // namespace Support

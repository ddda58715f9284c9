#include "support/concurrency/MainExecutor.hpp"

#include <cstdio>
#include <cstdlib>

namespace Support {

void MainExecutor::assertMain(const char* function, const char* file, int line) const {
    if (isMainThread()) return;
    std::fprintf(stderr, "%s:%d: %s must run on the main thread\n", file, line, function);
    std::abort();
}

} // namespace Support

// The next day without touching the machine's clock: preloaded into the road by
// scripts/check-remount, it reads the wall clock a day on, so that the road's rerun delivers into
// a new day's place beside the interrupted one. Built with gcc -shared -fPIC, linked with -ldl.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>

int clock_gettime(clockid_t clock, struct timespec* at) {
    static int (*real)(clockid_t, struct timespec*);
    if (!real) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    const int result = real(clock, at);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) at->tv_sec += 86400;
    return result;
}

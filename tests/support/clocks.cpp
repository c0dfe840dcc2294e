// Clocks for the tests and benchmarks that time script calls.
#include "clocks.h"

#include <chrono>
#include <thread>

int64_t clockNs(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    // The LL constant makes the product 64-bit even where tv_sec is 32 bits; 2 s and 5 ns give
    // 2000000005.
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

static double clockMs(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    // The fraction stays in the result: 1 s and 500000 ns give 1000.5 ms.
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double wallClockMs(void)
{
    return clockMs(CLOCK_MONOTONIC);
}

double threadCpuMs(void)
{
    return clockMs(CLOCK_THREAD_CPUTIME_ID);
}

void burnCpuMs(double ms)
{
    // Only this thread's CPU time counts, so time spent descheduled does not end the spin; ms of
    // zero or less returns after one check.
    for (double start = threadCpuMs(); threadCpuMs() - start < ms;)
    {
    }
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

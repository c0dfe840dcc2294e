// Clocks for the tests and benchmarks that time script calls: the wall clock,
// the calling thread's CPU time, and native work or waits of a given length.
// It needs nothing but the C library, so the benchmarks build it in too.
#pragma once
#include <stdint.h>
#include <time.h>

// Nanoseconds on that clock.
int64_t clockNs(clockid_t clock);
// Milliseconds of the monotonic clock and of the calling thread's CPU time.
double wallClockMs(void);
double threadCpuMs(void);
// Spins until the calling thread has used ms milliseconds of CPU time.
void burnCpuMs(double ms);
// Waits at least ms milliseconds, whatever signals come in between.
void sleepMs(int ms);

// vorn-threadclock: what the system tells of a thread's time and state, for
// the script guard, which source/pc/pc-threadclock.cpp implements for Linux:
// the clocks, how long a thread has waited for a core, whether it is stopped
// or held by a debugger, and the guard's timed wait. The guard reads them
// through its table of reads, which a test may feed with its own.
#pragma once
#include <pthread.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

// The clock's time in nanoseconds, -1 when it cannot be read (a thread's CPU
// clock after the thread ended).
int64_t ThreadClock_Ns(clockid_t clock);
int64_t ThreadClock_MonotonicNs(void);
pid_t ThreadClock_OwnId(void);
// The calling thread's CPU clock, 0 when it cannot be looked up.
clockid_t ThreadClock_OwnCpuClock(void);
// The thread whose CPU clock that is (as pthread_getcpuclockid gives it).
pid_t ThreadClock_ThreadOf(clockid_t cpuClock);

// The scheduler's count of the calling thread, kept open: -1 where the
// system keeps none.
int ThreadClock_OpenOwnSchedstat(void);
// Closes a file opened here; -1 is none.
void ThreadClock_CloseFile(int file);
// Its time on a core and its time waiting for one; false when the text is
// not the kernel's.
bool ThreadClock_ParseSchedstat(const char* text, int64_t* onCpuNs, int64_t* waitedNs);
// The time waited for a core, read from the open count; -1 when there is none.
int64_t ThreadClock_RunDelayNs(int schedstat);
// Both times, read from an open count; false when there is none.
bool ThreadClock_ReadSchedstat(int schedstat, int64_t* onCpuNs, int64_t* waitedNs);

// A file of a thread of this process in /proc ("stat", "schedstat"), kept
// open by the caller so that each read is one system call; -1 when it
// cannot be opened.
int ThreadClock_OpenThreadFile(pid_t thread, const char* name);

// The state letter the kernel gives a thread of this process ('R', 'S',
// 'D', 'T' stopped, 't' held by a tracer), 0 when it cannot be read.
char ThreadClock_State(pid_t thread);
// The same, read from the thread's open stat file.
char ThreadClock_ReadState(int statFile);
// Stopped by a signal or held by a debugger: not running, and not waiting
// on anything of its own.
bool ThreadClock_IsHeld(char state);

// Waits on wake, which is timed by the monotonic clock, until untilNs by
// that clock or until quit is set under lock: false then.
bool ThreadClock_WaitUntil(pthread_mutex_t* lock, pthread_cond_t* wake, const bool* quit, int64_t untilNs);

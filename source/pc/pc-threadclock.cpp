// pc-threadclock: the clocks, a thread's scheduler count and its state, from
// clock_gettime and the files of /proc, and the guard's timed wait.
#include "cross/vorn-threadclock.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

int64_t ThreadClock_Ns(clockid_t clock)
{
    timespec now;
    if (clock_gettime(clock, &now) != 0)
        return -1;
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

int64_t ThreadClock_MonotonicNs(void)
{
    return ThreadClock_Ns(CLOCK_MONOTONIC);
}

pid_t ThreadClock_OwnId(void)
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

clockid_t ThreadClock_OwnCpuClock(void)
{
    clockid_t clock = 0;
    pthread_getcpuclockid(pthread_self(), &clock);
    return clock;
}

// The kernel keeps the thread's id in the clock's id, inverted, above its
// three bits of kind.
pid_t ThreadClock_ThreadOf(clockid_t cpuClock)
{
    return static_cast<pid_t>(~(cpuClock >> 3));
}

int ThreadClock_OpenOwnSchedstat(void)
{
    return open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
}

void ThreadClock_CloseSchedstat(int schedstat)
{
    if (schedstat >= 0)
        close(schedstat);
}

bool ThreadClock_ParseSchedstat(const char* text, int64_t* onCpuNs, int64_t* waitedNs)
{
    unsigned long long onCpu = 0, waited = 0;
    if (sscanf(text, "%llu %llu", &onCpu, &waited) != 2)
        return false;
    *onCpuNs = static_cast<int64_t>(onCpu);
    *waitedNs = static_cast<int64_t>(waited);
    return true;
}

int64_t ThreadClock_RunDelayNs(int schedstat)
{
    char text[128];
    ssize_t length = schedstat >= 0 ? pread(schedstat, text, sizeof(text) - 1, 0) : -1;
    if (length <= 0)
        return -1;
    text[length] = '\0';
    int64_t onCpuNs = 0, waitedNs = 0;
    return ThreadClock_ParseSchedstat(text, &onCpuNs, &waitedNs) ? waitedNs : -1;
}

char ThreadClock_State(pid_t thread)
{
    char path[64], text[512];
    snprintf(path, sizeof(path), "/proc/self/task/%d/stat", static_cast<int>(thread));
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    ssize_t length = read(file, text, sizeof(text) - 1);
    close(file);
    if (length <= 0)
        return 0;
    text[length] = '\0';
    // The thread's name, in parentheses, may hold any character: the state
    // follows its last one.
    const char* nameEnd = strrchr(text, ')');
    return nameEnd != nullptr && nameEnd[1] == ' ' ? nameEnd[2] : 0;
}

bool ThreadClock_IsHeld(char state)
{
    return state == 'T' || state == 't';
}

bool ThreadClock_WaitUntil(pthread_mutex_t* lock, pthread_cond_t* wake, const bool* quit, int64_t untilNs)
{
    timespec until = {static_cast<time_t>(untilNs / 1000000000LL), static_cast<long>(untilNs % 1000000000LL)};
    pthread_mutex_lock(lock);
    if (!*quit)
        pthread_cond_timedwait(wake, lock, &until);
    bool more = !*quit;
    pthread_mutex_unlock(lock);
    return more;
}

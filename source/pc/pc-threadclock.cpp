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

void ThreadClock_CloseFile(int file)
{
    if (file >= 0)
        close(file);
}

// A count in decimal at text, with the spaces before it; the text after
// it, or null when there is none. Read by hand: the guard reads one at
// every look, and a scanf costs ten times as much.
static const char* readCount(const char* text, int64_t* count)
{
    while (*text == ' ')
        text++;
    if (*text < '0' || *text > '9')
        return nullptr;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        value = value * 10 + static_cast<uint64_t>(*text - '0');
    *count = static_cast<int64_t>(value);
    return text;
}

bool ThreadClock_ParseSchedstat(const char* text, int64_t* onCpuNs, int64_t* waitedNs)
{
    int64_t onCpu = 0, waited = 0;
    text = readCount(text, &onCpu);
    if (text == nullptr || *text != ' ' || readCount(text, &waited) == nullptr)
        return false;
    *onCpuNs = onCpu;
    *waitedNs = waited;
    return true;
}

// Reads the whole of a small open file of /proc from its start.
static bool readFile(int file, char* text, size_t size)
{
    ssize_t length = file >= 0 ? pread(file, text, size - 1, 0) : -1;
    if (length <= 0)
        return false;
    text[length] = '\0';
    return true;
}

bool ThreadClock_ReadSchedstat(int schedstat, int64_t* onCpuNs, int64_t* waitedNs)
{
    char text[128];
    return readFile(schedstat, text, sizeof(text)) && ThreadClock_ParseSchedstat(text, onCpuNs, waitedNs);
}

int64_t ThreadClock_RunDelayNs(int schedstat)
{
    int64_t onCpuNs = 0, waitedNs = 0;
    return ThreadClock_ReadSchedstat(schedstat, &onCpuNs, &waitedNs) ? waitedNs : -1;
}

int ThreadClock_OpenThreadFile(pid_t thread, const char* name)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%d/%s", static_cast<int>(thread), name);
    return open(path, O_RDONLY | O_CLOEXEC);
}

char ThreadClock_ReadState(int statFile)
{
    char text[512];
    if (!readFile(statFile, text, sizeof(text)))
        return 0;
    // The thread's name, in parentheses, may hold any character: the state
    // follows its last one.
    const char* nameEnd = strrchr(text, ')');
    return nameEnd != nullptr && nameEnd[1] == ' ' ? nameEnd[2] : 0;
}

char ThreadClock_State(pid_t thread)
{
    int file = ThreadClock_OpenThreadFile(thread, "stat");
    char state = ThreadClock_ReadState(file);
    if (file >= 0)
        close(file);
    return state;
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

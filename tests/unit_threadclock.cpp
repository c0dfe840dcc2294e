// What the kernel tells of a thread, read as the script guard reads it: its
// scheduler count is its own, not the main thread's, and the run delay is
// the count's second figure; its state tells a thread asleep from one a
// debugger holds.
#include "cross/vorn-threadclock.h"
#include "clocks.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <errno.h>

#include <atomic>
#include <thread>

// The raw text of an open schedstat file, parsed.
static void readSchedstat(int file, int64_t* onCpuNs, int64_t* waitedNs)
{
    char text[128];
    ssize_t length = pread(file, text, sizeof(text) - 1, 0);
    ASSERT_GT(length, 0);
    text[length] = '\0';
    ASSERT_TRUE(ThreadClock_ParseSchedstat(text, onCpuNs, waitedNs)) << text;
}

TEST(ThreadClock, RunDelayIsTheCallingThreadsOwnSecondFigure)
{
    // The main thread has used far more CPU time than the one below.
    burnCpuMs(150);
    std::thread(
        []
        {
            burnCpuMs(20);
            int file = ThreadClock_OpenOwnSchedstat();
            ASSERT_GE(file, 0);
            int64_t cpuBeforeNs = ThreadClock_Ns(CLOCK_THREAD_CPUTIME_ID);
            int64_t onCpuNs = 0, waitedBeforeNs = 0, waitedAfterNs = 0, unused = 0;
            readSchedstat(file, &onCpuNs, &waitedBeforeNs);
            int64_t runDelayNs = ThreadClock_RunDelayNs(file);
            readSchedstat(file, &unused, &waitedAfterNs);
            int64_t cpuAfterNs = ThreadClock_Ns(CLOCK_THREAD_CPUTIME_ID);
            close(file);
            // The first figure is this thread's time on a core, as its own CPU
            // clock counts it.
            EXPECT_GE(onCpuNs, cpuBeforeNs - 1000000);
            EXPECT_LE(onCpuNs, cpuAfterNs);
            EXPECT_GE(runDelayNs, waitedBeforeNs);
            EXPECT_LE(runDelayNs, waitedAfterNs);
        })
        .join();
    EXPECT_EQ(ThreadClock_RunDelayNs(-1), -1);
    int64_t onCpuNs = 0, waitedNs = 0;
    EXPECT_FALSE(ThreadClock_ParseSchedstat("", &onCpuNs, &waitedNs));
}

// Whether the thread's state becomes that letter within the given seconds.
static bool stateWithin(pid_t thread, char state, int seconds)
{
    for (int waitedMs = 0; waitedMs < seconds * 1000; waitedMs++)
    {
        if (ThreadClock_State(thread) == state)
            return true;
        usleep(1000);
    }
    return false;
}

TEST(ThreadClock, StateTellsAThreadAsleepFromOneADebuggerHolds)
{
    EXPECT_EQ(ThreadClock_State(ThreadClock_OwnId()), 'R');
    clockid_t ownClock;
    ASSERT_EQ(pthread_getcpuclockid(pthread_self(), &ownClock), 0);
    EXPECT_EQ(ThreadClock_ThreadOf(ownClock), ThreadClock_OwnId());
    // Asleep in a read until the pipe has a byte. Its name holds a ')' of
    // its own, as a game's may: the state follows the name's last one.
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    std::atomic<pid_t> sleeper{0};
    std::thread thread(
        [&]
        {
            pthread_setname_np(pthread_self(), "game (1) x");
            sleeper = ThreadClock_OwnId();
            char byte;
            while (read(wake[0], &byte, 1) != 1 && errno == EINTR)
            {
            }
        });
    while (sleeper == 0)
        usleep(1000);
    // A loaded machine may take long to run the thread up to its read.
    EXPECT_TRUE(stateWithin(sleeper, 'S', 30)) << "state " << ThreadClock_State(sleeper);
    EXPECT_FALSE(ThreadClock_IsHeld('S'));
    EXPECT_FALSE(ThreadClock_IsHeld('D'));

    // A child holds the thread as a debugger in non-stop mode does at a
    // breakpoint, until this end of the pipe closes.
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    // Where the system lets only a debugger hold its own children.
    ASSERT_TRUE(prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0) == 0 || errno == EINVAL);
    pid_t holder = ForkTiedToParent();
    ASSERT_GE(holder, 0);
    if (holder == 0)
    {
        pid_t tid = sleeper;
        char ok = ptrace(PTRACE_SEIZE, tid, 0, 0) == 0 && ptrace(PTRACE_INTERRUPT, tid, 0, 0) == 0 &&
                          waitpid(tid, nullptr, __WALL) == tid
                      ? 'y'
                      : 'n';
        (void)!write(held[1], &ok, 1);
        (void)!read(release[0], &ok, 1);
        ptrace(PTRACE_DETACH, tid, 0, 0);
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(held[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y') << "the child could not hold the thread";
    char state = ThreadClock_State(sleeper);
    EXPECT_EQ(state, 't');
    EXPECT_TRUE(ThreadClock_IsHeld(state));
    EXPECT_TRUE(ThreadClock_IsHeld('T'));
    ASSERT_EQ(write(release[1], &ok, 1), 1);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    ASSERT_EQ(write(wake[1], &ok, 1), 1);
    thread.join();
    EXPECT_EQ(ThreadClock_State(sleeper), 0) << "a thread that has ended has no state";
    for (int file : {held[0], held[1], release[0], release[1], wake[0], wake[1]})
        close(file);
}

// The guard keeps another thread's files open and reads them at each look:
// each read is of that thread as it is now, and of nothing once it ends.
TEST(ThreadClock, AnotherThreadsFilesKeptOpenReadItAsItIsNow)
{
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    std::atomic<pid_t> sleeper{0};
    std::atomic<bool> burnt{false};
    std::thread thread(
        [&]
        {
            sleeper = ThreadClock_OwnId();
            burnCpuMs(60);
            burnt = true;
            char byte;
            while (read(wake[0], &byte, 1) != 1 && errno == EINTR)
            {
            }
        });
    while (sleeper == 0)
        usleep(1000);
    int stat = ThreadClock_OpenThreadFile(sleeper, "stat");
    int schedstat = ThreadClock_OpenThreadFile(sleeper, "schedstat");
    ASSERT_GE(stat, 0);
    ASSERT_GE(schedstat, 0);
    EXPECT_EQ(ThreadClock_ReadState(stat), 'R') << "burning its CPU time";
    while (!burnt)
        usleep(1000);
    char state = 0;
    for (int i = 0; i < 2000 && state != 'S'; i++, usleep(1000))
        state = ThreadClock_ReadState(stat);
    EXPECT_EQ(state, 'S');
    // Its own time on a core, not the reader's: this thread has used less.
    int64_t onCpuNs = 0, waitedNs = 0;
    ASSERT_TRUE(ThreadClock_ReadSchedstat(schedstat, &onCpuNs, &waitedNs));
    EXPECT_GE(onCpuNs, 55 * 1000000LL);
    EXPECT_GE(waitedNs, 0);
    char byte = 1;
    ASSERT_EQ(write(wake[1], &byte, 1), 1);
    thread.join();
    // The kernel lets a joined thread go a moment later, as 'X'.
    state = ThreadClock_ReadState(stat);
    for (int i = 0; i < 2000 && state != 0; i++, usleep(1000))
        state = ThreadClock_ReadState(stat);
    EXPECT_EQ(state, 0) << "a thread that has ended has no state";
    EXPECT_FALSE(ThreadClock_ReadSchedstat(schedstat, &onCpuNs, &waitedNs));
    EXPECT_EQ(ThreadClock_OpenThreadFile(sleeper, "stat"), -1);
    for (int file : {stat, schedstat, wake[0], wake[1]})
        close(file);
}

TEST(ThreadClock, SchedstatIsReadOnlyAsTheKernelWritesIt)
{
    const struct
    {
        const char* text;
        bool read;
        int64_t onCpuNs, waitedNs;
    } rows[] = {
        {"9223372036854775807 35 12\n", true, INT64_MAX, 35},
        {"0 0 0\n", true, 0, 0},
        {"  4 5", true, 4, 5},
        {"", false, 0, 0},
        {"17", false, 0, 0},
        {"17\n5 6", false, 0, 0},
        {"x 5 6", false, 0, 0},
        {"5 x 6", false, 0, 0},
        {"-5 6 7", false, 0, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text);
        int64_t onCpuNs = -1, waitedNs = -1;
        EXPECT_EQ(ThreadClock_ParseSchedstat(row.text, &onCpuNs, &waitedNs), row.read);
        EXPECT_EQ(onCpuNs, row.read ? row.onCpuNs : -1);
        EXPECT_EQ(waitedNs, row.read ? row.waitedNs : -1);
    }
}
